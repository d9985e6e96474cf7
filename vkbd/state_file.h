// The virtual keyboard's state file: the keyboard kept between processes and
// shared by every process that attaches it (shared_state.h maps it), so a
// keytable downloaded by one program is what every other reads.
//
// What is kept: the 8192 bytes of memory, the transfer mode, and a picture
// of the customer display, the readers' input modes and the indicators as
// the last process that changed them left them (for `qdv-vkbd show`; every
// process's firmware starts those over at power-on).
//
// The file, version 2, 8344 bytes, numbers little-endian:
//
//   offset  size  field
//        0     8  magic "QDVVKBD" followed by 0x1A
//        8     4  format version, 2
//       12     4  length of the fields from offset 16 to the end: 8328
//       16     1  mode: 0 classic, 1 new
//       17     1  display control byte (customer_display.h)
//       18     1  cursor row (0-1)
//       19     1  cursor column (0-63)
//       20     1  readers in automatic input: bit t-1 for data type t (1-6)
//       21     1  indicators (the last LED value)
//       22     2  reserved, 0
//       24   128  display rows 1 and 2, 64 cells each
//      152  8192  keyboard memory
//
// Version 2 is changed in place by the processes that map it, under the
// file's lock (LockStateFile), so it carries no checksum of its own: its
// memory is the keyboard's memory, whatever bytes it holds. Version 1 (the
// same fields followed by a CRC-32 of bytes 0-8343, 8348 bytes, written
// whole at every change) is still read, and is taken over as version 2 by
// the first process that maps it (shared_state.h).
//
// Promises:
//   - SaveState writes a whole file through platform::WriteFileAtomically:
//     a reader finds the old file or the new one, never a mix; the file is
//     made with mode 0600 (the state is the user's own, like everything
//     under ~/.local/state), missing folders on the way with 0700; a
//     symbolic link at the path is followed only when it is the user's own.
//   - Loading reads at most one byte more than a version-1 file, under the
//     file's read lock, and checks every field before it uses it; only a
//     regular file is read, and a FIFO never blocks the open. A missing
//     file gives the factory state silently; an unreadable, truncated,
//     corrupt or foreign file, or one of another version, gives the factory
//     state and one warning on stderr ("qdv-vkbd: warning: <path>: <why>;
//     using the factory state").
//
// Errors are returned; nothing throws. No shared state: the functions may be
// called from any thread.
#ifndef QDV_VKBD_STATE_FILE_H_
#define QDV_VKBD_STATE_FILE_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/calling_convention.h"
#include "vkbd/display_model.h"
#include "vkbd/firmware.h"
#include "vkbd/keyboard_memory.h"

namespace vkbd {

constexpr uint32_t kStateFormatVersion = 2;
constexpr size_t kStateFileSize = 8344;
constexpr size_t kStateFileSizeVersion1 = 8348;
// Where the fields lie in the file (both versions).
constexpr size_t kStatePictureOffset = 16;  // mode first, then the picture
constexpr size_t kStateMemoryOffset = 152;

// What the keyboard showed, beyond its memory.
struct QDV_EXPORT KeyboardPicture {
  using Rows = std::array<std::array<char, DisplayModel::kColumns>,
                          DisplayModel::kRows>;

  uint8_t display_control = DisplayModel::kPowerOnControl;
  uint8_t cursor_row = 0;
  uint8_t cursor_column = 0;
  uint8_t automatic_input = 0x3F;  // bit t-1: data type t in automatic input
  uint8_t indicators = 0;
  Rows display_rows{};

  // A keyboard just powered on.
  static KeyboardPicture PowerOn();
  // What `firmware` shows now.
  static KeyboardPicture Of(const Firmware& firmware);

  friend bool operator==(const KeyboardPicture&,
                         const KeyboardPicture&) = default;
};

struct QDV_EXPORT KeyboardState {
  MemoryImage memory{};
  TransferMode mode = TransferMode::kNew;
  KeyboardPicture picture;

  // The state of a keyboard as it leaves the factory.
  static KeyboardState Factory(uint16_t firmware_id = kDefaultFirmwareId);
  // What `firmware` holds now, with its configured mode (on the serial line
  // the firmware works in classic mode whatever it keeps for PS/2 and USB).
  static KeyboardState Of(const Firmware& firmware);

  // Everything but the memory and the mode back to its power-on value.
  void PowerOn() { picture = KeyboardPicture::PowerOn(); }

  uint16_t FirmwareId() const;
  void SetFirmwareId(uint16_t id);

  friend bool operator==(const KeyboardState&, const KeyboardState&) = default;
};

// The file's bytes for `state` (version 2).
QDV_EXPORT std::vector<uint8_t> EncodeState(const KeyboardState& state);
// Checks and decodes a whole file of version 1 or 2. False, with `why`
// saying what is wrong, for anything else; `state` is then untouched.
// `version` (may be null) gets the format version the file names, or 0 when
// it is not a state file at all.
QDV_EXPORT bool DecodeState(std::span<const uint8_t> bytes,
                            KeyboardState* state, std::string* why,
                            uint32_t* version = nullptr);

// The mode and picture fields of a version-2 image (offsets 16-151), checked
// as DecodeState checks them. False with `why` when one is out of range.
QDV_EXPORT bool DecodeFields(std::span<const uint8_t> bytes,
                             KeyboardState* state, std::string* why);
// Writes the mode and picture of `state` into those fields.
QDV_EXPORT void EncodeFields(const KeyboardState& state,
                             std::span<uint8_t> bytes);

enum class StateLoad {
  kLoaded,   // the file's state
  kMissing,  // no file: the factory state
  kReset,    // a bad file: the factory state, and the warning was printed
};

// Reads the state file at `path` into `state` (see above).
QDV_EXPORT StateLoad LoadState(const std::string& path, KeyboardState* state);

// Writes a whole state file at `path` (version 2, see above). False, with
// `error` naming the path and the failed step, when it cannot; the old file
// is then left as it was. Never to a file other processes have mapped: they
// would keep the old one (shared_state.h changes a mapped file in place).
QDV_EXPORT bool SaveState(const std::string& path, const KeyboardState& state,
                          std::string* error);

// How long a lock of a state file or of its folder is waited for: 10 s,
// scaled by QDV_TIME_SCALE but never less than 3 s of real time (a holder
// keeps it for one block or one look at the file, also on a loaded
// machine). A longer wait means a holder that does not go on: a process
// stopped while it held it (Ctrl-Z), or another user holding the folder's.
constexpr uint32_t kStateLockWaitMs = 10000;
constexpr uint32_t kLeastStateLockWaitMs = 3000;
QDV_EXPORT std::chrono::steady_clock::duration StateLockWait();

// Calls `try_once` (a lock attempt that does not wait, false with errno
// EAGAIN, EACCES or EWOULDBLOCK while the lock is held elsewhere) until it
// succeeds or StateLockWait() has passed: false then, with errno ETIMEDOUT;
// false at once for any other errno.
QDV_EXPORT bool WaitForLock(const std::function<bool()>& try_once);

// The lock every user of a state file takes around a read or a change of
// it: an open file description lock (F_OFD_SETLK) on the file's first
// byte, `type` F_RDLCK, F_WRLCK or F_UNLCK, waited for as WaitForLock
// says. The kernel drops it when the description is closed, so a process
// that dies holding it blocks nobody. False when the file system refuses
// locks, or with errno ETIMEDOUT when its holder kept it past the bound.
QDV_EXPORT bool LockStateFile(int fd, short type);

// Makes the missing folders of `folder` (mode 0700). False with errno set.
QDV_EXPORT bool MakeStateFolders(const std::string& folder);

// $XDG_STATE_HOME/qdv/vkbd.state when XDG_STATE_HOME is an absolute path,
// else ~/.local/state/qdv/vkbd.state.
QDV_EXPORT std::string DefaultStatePath();

// The CRC-32 a version-1 file carries (polynomial 0xEDB88320, reflected, as
// zlib).
QDV_EXPORT uint32_t Crc32(std::span<const uint8_t> bytes);

}  // namespace vkbd

#endif  // QDV_VKBD_STATE_FILE_H_
