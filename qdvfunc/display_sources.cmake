# Customer display, device commands, and their exports.
set(QDVFUNC_DISPLAY_SOURCES
  customer_display.cpp
  display_block.cpp
  display_words.cpp
  device_commands.cpp
)
set(QDVFUNC_DISPLAY_EXPORTS
  display_exports.cpp
  device_command_exports.cpp
)
set(QDVFUNC_DISPLAY_TESTS
  display_block_test.cpp
  display_words_test.cpp
)
