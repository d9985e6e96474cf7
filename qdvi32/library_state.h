// The interface library's one state: what every export works on, from the
// load of the library to its unload (a reload starts from these initial
// values again). Single-threaded by contract: every export runs on the
// caller's thread and no two operations overlap, so nothing here is locked.
#ifndef QDV_QDVI32_LIBRARY_STATE_H_
#define QDV_QDVI32_LIBRARY_STATE_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>

#include "common/qdvc32.h"  // ProgressProc
#include "platform/log.h"

namespace qdvi32 {

// The keyboard memory as an upload reads it; index = keyboard address.
inline constexpr size_t kMemoryImageSize = 9000;

struct LibraryState {
  // Which path bytes take (qdv_set_interface, the interface string).
  uint32_t w95 = 0;    // interface 1: controller ports
  uint32_t nt4 = 0;    // interface 2: "\\.\KEYBOARD"
  uint32_t w2000 = 0;  // interface 3: "\\.\ZarnQdvDrv"
  uint32_t usb = 0;    // interface 4, or an interface string "USB..."
  uint32_t selection_made = 0;
  uint32_t serial = 0;  // a "COM..." string opened a port; never cleared

  uint32_t probe_pending = 1;  // run the mode probe before the next download
  uint32_t new_mode = 0;       // the keyboard answered '1' or ','
  uint32_t hid_usb_download_mode = 0;  // bHIDUSBDownloadMode

  uint16_t expected_checksum = 0;  // of the keytable being downloaded
  uint8_t block_counter = 0;       // every new-mode block sent; never reset

  char* record = nullptr;  // the caller's record of the running operation
  ProgressProc download_progress = nullptr;
  ProgressProc upload_progress = nullptr;
  platform::LogFile log;  // "qdvi32.log" beside the last downloaded file
  std::string result_text;

  uintptr_t timer = 0;  // the one wait timer; 0 = none running

  // The controller-port tunnel: EC sets it, EF and a sent 00 clear it.
  uint32_t display_flag = 0;

  // The capture wait: set by the capture callback.
  uint8_t data_received = 0;
  int32_t captured_count = 0;
  uint32_t wait_length_ms = 0;

  std::array<uint8_t, kMemoryImageSize> memory_image{};
};

// Made when the library loads, before any export can run (a plain object,
// not one made at first use: every byte a transfer sends asks for it).
extern LibraryState g_library_state;
inline LibraryState& State() { return g_library_state; }

// Copies the result text into the caller's record (NUL-terminated, cut to
// the record's 256 bytes); nothing when there is no record.
void CopyResultToRecord();

}  // namespace qdvi32

#endif  // QDV_QDVI32_LIBRARY_STATE_H_
