// The exports of the transfers: download, refresh, upload and header read.
// Each is a thin shell over the internal operation; nothing is thrown
// across them (the operations report by code and result text only).
#include "common/qdvi32.h"
#include "qdvi32/keytable_download.h"
#include "qdvi32/keytable_upload.h"

extern "C" {

QDV_EXPORT int32_t QDV_STDCALL qdv_refresh(const char* path, char* record,
                                           int32_t refresh_end,
                                           uint32_t fill_byte,
                                           ProgressProc progress) {
  return qdvi32::RefreshKeytable(path, record, refresh_end,
                                 static_cast<uint8_t>(fill_byte), progress);
}

QDV_EXPORT int32_t QDV_STDCALL qdv_download(const char* path, char* record,
                                            ProgressProc progress) {
  return qdvi32::RefreshKeytable(path, record, 0, 0, progress);
}

QDV_EXPORT int32_t QDV_STDCALL qdv_upload(const char* path, char* record,
                                          ProgressProc progress) {
  return qdvi32::UploadKeytable(path, record, progress);
}

QDV_EXPORT int32_t QDV_STDCALL get_qdv_header(uint8_t* header, char* record) {
  return qdvi32::ReadHeaderRecord(header, record);
}

}  // extern "C"
