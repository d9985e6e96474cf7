# Selection, log, command channel, serial, device service binding, USB
# binding, detection, vdd_ requests, and their exports.
set(QDVI32_CHANNEL_SOURCES
  library_state.cpp
)
set(QDVI32_CHANNEL_EXPORTS
  channel_exports.cpp
)
set(QDVI32_CHANNEL_TESTS
)
