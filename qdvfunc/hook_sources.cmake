# Lifecycle, binding of qdvi32, keyboard hook and capture, peripheral data
# API, language exports, and their exports.
set(QDVFUNC_HOOK_SOURCES
  qdvi32_binding.cpp
  data_capture.cpp
  keyboard_hook.cpp
  service_lifecycle.cpp
  peripheral_data.cpp
  event_dispatch.cpp
)
set(QDVFUNC_HOOK_EXPORTS
  hook_exports.cpp
)
set(QDVFUNC_HOOK_TESTS
  data_capture_test.cpp
  qdvi32_binding_test.cpp
)
