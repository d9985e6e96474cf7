# Download, refresh, upload, header read, and their exports.
set(QDVI32_TRANSFER_SOURCES
  block_sender.cpp
  keytable_download.cpp
  keytable_upload.cpp
  text_format.cpp
)
set(QDVI32_TRANSFER_EXPORTS
  transfer_exports.cpp
)
set(QDVI32_TRANSFER_TESTS
  block_sender_test.cpp
  keytable_download_test.cpp
  keytable_upload_test.cpp
)
