# Download, refresh, upload, header read, and their exports.
set(QDVI32_TRANSFER_SOURCES
)
set(QDVI32_TRANSFER_EXPORTS
  transfer_exports.cpp
)
set(QDVI32_TRANSFER_TESTS
)
