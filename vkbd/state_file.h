// The virtual keyboard's state file: what the keyboard keeps between
// processes, so a keytable downloaded by one program can be uploaded or
// shown by the next one.
//
// What is kept: the 8192 bytes of memory, the transfer mode, and a picture
// of the customer display, the readers' input modes and the indicators as
// they were at the last save. A new process is a power-on: it takes the
// memory and the mode back into its firmware, while display, readers and
// indicators start over; their picture is there for `qdv-vkbd show`.
//
// The file, version 1, 8348 bytes, numbers little-endian:
//
//   offset  size  field
//        0     8  magic "QDVVKBD" followed by 0x1A
//        8     4  format version, 1
//       12     4  length of the fields from offset 16 to the CRC: 8328
//       16     1  mode: 0 classic, 1 new
//       17     1  display control byte (customer_display.h)
//       18     1  cursor row (0-1)
//       19     1  cursor column (0-63)
//       20     1  readers in automatic input: bit t-1 for data type t (1-6)
//       21     1  indicators (the last LED value)
//       22     2  reserved, 0
//       24   128  display rows 1 and 2, 64 cells each
//      152  8192  keyboard memory
//     8344     4  CRC-32 (the zlib/IEEE one) of bytes 0-8343
//
// Promises:
//   - Saving writes a temporary file in the same folder (mode 0600: the
//     state is the user's own, like everything under ~/.local/state) and
//     renames it over the old one, so a reader always finds the old state
//     or the new one, never a mix; concurrent savers: the last rename wins.
//     Missing folders on the way are made (mode 0700).
//   - Loading reads at most one byte more than a version-1 file and checks
//     every field before it uses it. A missing file gives the factory state
//     silently; an unreadable, truncated, corrupt or foreign file, or one of
//     another version, gives the factory state and one warning on stderr
//     ("qdv-vkbd: warning: <path>: <why>; using the factory state").
//
// Errors are returned; nothing throws. No shared state: the functions may be
// called from any thread.
#ifndef QDV_VKBD_STATE_FILE_H_
#define QDV_VKBD_STATE_FILE_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <span>
#include <string>
#include <vector>

#include "common/calling_convention.h"
#include "vkbd/customer_display.h"
#include "vkbd/firmware.h"
#include "vkbd/keyboard_memory.h"

namespace vkbd {

constexpr uint32_t kStateFormatVersion = 1;
constexpr size_t kStateFileSize = 8348;

struct QDV_EXPORT KeyboardState {
  std::array<uint8_t, kMemorySize> memory{};
  TransferMode mode = TransferMode::kNew;
  uint8_t display_control = CustomerDisplay::kPowerOnControl;
  uint8_t cursor_row = 0;
  uint8_t cursor_column = 0;
  uint8_t automatic_input = 0x3F;  // bit t-1: data type t in automatic input
  uint8_t indicators = 0;
  std::array<std::array<char, CustomerDisplay::kColumns>,
             CustomerDisplay::kRows>
      display_rows{};

  // The state of a keyboard as it leaves the factory.
  static KeyboardState Factory(uint16_t firmware_id = kDefaultFirmwareId);
  // What `firmware` holds now.
  static KeyboardState Of(const Firmware& firmware);

  // Everything but the memory back to its power-on value.
  void PowerOn();

  uint16_t FirmwareId() const { return memory[0] << 8 | memory[1]; }
  void SetFirmwareId(uint16_t id);

  friend bool operator==(const KeyboardState&, const KeyboardState&) = default;
};

// The file's bytes for `state`.
QDV_EXPORT std::vector<uint8_t> EncodeState(const KeyboardState& state);
// Checks and decodes a whole file. False, with `why` saying what is wrong,
// for anything but a good version-1 file; `state` is then untouched.
QDV_EXPORT bool DecodeState(std::span<const uint8_t> bytes,
                            KeyboardState* state, std::string* why);

enum class StateLoad {
  kLoaded,   // the file's state
  kMissing,  // no file: the factory state
  kReset,    // a bad file: the factory state, and the warning was printed
};

// Reads the state file at `path` into `state` (see above).
QDV_EXPORT StateLoad LoadState(const std::string& path, KeyboardState* state);

// Replaces the state file at `path` atomically. False, with `error` naming
// the path and the failed step, when it cannot; the old file is then left as
// it was.
QDV_EXPORT bool SaveState(const std::string& path, const KeyboardState& state,
                          std::string* error);

// $XDG_STATE_HOME/qdv/vkbd.state when XDG_STATE_HOME is an absolute path,
// else ~/.local/state/qdv/vkbd.state.
QDV_EXPORT std::string DefaultStatePath();

// The CRC-32 the file carries (polynomial 0xEDB88320, reflected, as zlib).
QDV_EXPORT uint32_t Crc32(std::span<const uint8_t> bytes);

}  // namespace vkbd

#endif  // QDV_VKBD_STATE_FILE_H_
