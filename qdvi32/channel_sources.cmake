# Selection, log, command channel, serial, device service binding, USB
# binding, detection, vdd_ requests, and their exports.
set(QDVI32_CHANNEL_SOURCES
  library_state.cpp
  interface_string.cpp
  interface_selection.cpp
  controller_path.cpp
  nt4_device.cpp
  nt4_path.cpp
  filter_driver_path.cpp
  command_channel.cpp
  serial_parameters.cpp
  serial_transport.cpp
  service_binding.cpp
  usb_binding.cpp
  keyboard_detection.cpp
  command_sender.cpp
)
set(QDVI32_CHANNEL_EXPORTS
  channel_exports.cpp
)
set(QDVI32_CHANNEL_TESTS
  interface_string_test.cpp
  serial_parameters_test.cpp
  serial_transport_test.cpp
)
