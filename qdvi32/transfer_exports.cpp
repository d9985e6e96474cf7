// The exports of the transfers: download, refresh, upload and header read.
// Each is a thin shell over the internal operation; nothing is thrown
// across them: an exception inside (an allocation failure, a throwing
// progress callback) abandons the operation, closing what it opened, and
// the export fails with its own failure code.
#include "common/qdvi32.h"
#include "qdvi32/interface_selection.h"
#include "qdvi32/keytable_download.h"
#include "qdvi32/keytable_upload.h"

using qdvi32::GuardedOperation;

extern "C" {

QDV_EXPORT int32_t QDV_STDCALL qdv_refresh(const char* path, char* record,
                                           int32_t refresh_end,
                                           uint32_t fill_byte,
                                           ProgressProc progress) {
  return GuardedOperation<int32_t>(QDVI32_TRANSFER_FAILED, [&] {
    return qdvi32::RefreshKeytable(path, record, refresh_end,
                                   static_cast<uint8_t>(fill_byte), progress);
  });
}

QDV_EXPORT int32_t QDV_STDCALL qdv_download(const char* path, char* record,
                                            ProgressProc progress) {
  return GuardedOperation<int32_t>(QDVI32_TRANSFER_FAILED, [&] {
    return qdvi32::RefreshKeytable(path, record, 0, 0, progress);
  });
}

QDV_EXPORT int32_t QDV_STDCALL qdv_upload(const char* path, char* record,
                                          ProgressProc progress) {
  return GuardedOperation<int32_t>(0, [&] {
    return qdvi32::UploadKeytable(path, record, progress);
  });
}

QDV_EXPORT int32_t QDV_STDCALL get_qdv_header(uint8_t* header, char* record) {
  return GuardedOperation<int32_t>(
      1, [&] { return qdvi32::ReadHeaderRecord(header, record); });
}

}  // extern "C"
