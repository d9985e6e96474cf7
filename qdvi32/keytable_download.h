// Writing a binary keytable into the keyboard: qdv_download and
// qdv_refresh. The file is read and checked, its bytes from address 4 on are
// written block by block to the same keyboard addresses (a refresh first
// fills memory up to its end address with a fill byte, the file's bytes
// taking precedence), the keyboard is told to recompute its checksum (EF
// 12) and, in new mode on every path but NT 4.0, the checksum is read back
// through the header read and compared with the file's.
//
// Results are the codes of common/qdvi32.h: the end reached (>= 302) on
// success, else -1, -5, -6, -7 or an interface set-up code; the result text
// is copied into the caller's record. Memory already written stays written.
//
// Runs on the caller's thread, which must pump messages (the acknowledgement
// waits dispatch them); the progress callback is called from the loop.
#ifndef QDV_QDVI32_KEYTABLE_DOWNLOAD_H_
#define QDV_QDVI32_KEYTABLE_DOWNLOAD_H_

#include <stddef.h>
#include <stdint.h>

#include <span>
#include <vector>

#include "common/keytable_format.h"
#include "common/qdvc32.h"  // ProgressProc

namespace qdvi32 {

// A keytable file is at least the fixed part of the format long, and at
// most the keyboard's memory: a larger file cannot be a keytable of this
// keyboard and is refused as an invalid file before anything is sent.
inline constexpr size_t kMinKeytableSize = qdv::kMinKeytableSize;
inline constexpr size_t kMaxKeytableSize = qdv::kKeyboardMemorySize;
// A refresh end beyond this is cut to it: block addresses are 16 bits, and
// an address that wrapped would overwrite the keytable from its start.
inline constexpr int32_t kMaxRefreshEnd = 0x10000;

// The file as the transfer needs it: all L bytes at their own offsets.
struct KeytableFile {
  std::vector<uint8_t> bytes;
  uint16_t checksum = 0;  // of bytes 4 to L - 1
};

// Reads and checks the file. 0, or -7 ("qdv file not found") or -6 ("qdv
// fileformat invalid") with the result text set.
int32_t ReadKeytableFile(const char* path, KeytableFile* file);

// The transfer engine, between OpenInterface and CloseInterface: the end
// reached on success, 0 on failure (the result text says why).
int32_t TransferKeytable(const char* path, const KeytableFile& file,
                         int32_t refresh_end, uint8_t fill_byte);

// qdv_refresh; qdv_download is this with end 0 and fill byte 0.
int32_t RefreshKeytable(const char* path, char* record, int32_t refresh_end,
                        uint8_t fill_byte, ProgressProc progress);

}  // namespace qdvi32

#endif  // QDV_QDVI32_KEYTABLE_DOWNLOAD_H_
