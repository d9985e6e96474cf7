# Lifecycle, binding of qdvi32, keyboard hook and capture, peripheral data
# API, language exports, and their exports.
set(QDVFUNC_HOOK_SOURCES
)
set(QDVFUNC_HOOK_EXPORTS
  hook_exports.cpp
)
set(QDVFUNC_HOOK_TESTS
)
