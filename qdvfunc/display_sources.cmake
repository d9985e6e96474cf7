# Customer display, device commands, and their exports.
set(QDVFUNC_DISPLAY_SOURCES
)
set(QDVFUNC_DISPLAY_EXPORTS
  display_exports.cpp
)
set(QDVFUNC_DISPLAY_TESTS
)
