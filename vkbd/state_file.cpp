/*
 * Converts a keyboard's memory, mode and picture to a fixed binary layout and back, and moves that
 * image to and from disk. Loading runs from ReadBounded, which reads under the file's lock, to
 * DecodeState, which checks header, size and checksum before DecodeFields checks the single
 * fields; a failure on that path ends in the factory state. Saving makes the folders, encodes a
 * complete image and hands it to the atomic writer. System errors travel in errno, so it has to be
 * kept across calls such as close.
 */
#include "vkbd/state_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/virtual/keyboard_state_path.h"

namespace vkbd {
namespace {

constexpr std::array<uint8_t, 8> kMagic = {'Q', 'D', 'V', 'V',
                                           'K', 'B', 'D', 0x1A};
constexpr size_t kVersionOffset = 8;
constexpr size_t kFieldsLengthOffset = 12;
// The fields from offset 16 on, by offset.
constexpr size_t kModeOffset = 16;
constexpr size_t kControlOffset = 17;
constexpr size_t kCursorRowOffset = 18;
constexpr size_t kCursorColumnOffset = 19;
constexpr size_t kReadersOffset = 20;
constexpr size_t kIndicatorsOffset = 21;
constexpr size_t kReservedOffset = 22;
constexpr size_t kRowsOffset = 24;
// The header publishes these offsets and sizes separately, so the assertions tie both sets
// together: 24 + 2 * 64 = 152, 152 + 8192 = 8344, 8344 + 4 = 8348. A changed size or offset that
// breaks a sum stops the build.
static_assert(kStatePictureOffset == kModeOffset);
static_assert(kRowsOffset + DisplayModel::kRows * DisplayModel::kColumns ==
              kStateMemoryOffset);
static_assert(kStateMemoryOffset + kMemorySize == kStateFileSize);
// Version 1 ends in a CRC-32 of everything before it.
constexpr size_t kCrcOffset = kStateFileSize;
static_assert(kCrcOffset + 4 == kStateFileSizeVersion1);
// 8344 - 16 = 8328. Version 1 names the same length, because its checksum is not counted.
constexpr uint32_t kFieldsLength = kStateFileSize - kModeOffset;
constexpr uint8_t kAllReaders = 0x3F;
// What ReadBounded leaves in errno for a path that is no regular file.
constexpr int kNotRegularFile = EINVAL;

// Each entry is what the CRC register becomes after the eight bits of one byte have gone through
// it, lowest bit first. For i = 0x80 seven shifts bring the bit down to 1, and the eighth leaves
// 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Lowest byte first, whatever the machine's own byte order: 8328 (0x2088) is stored as 88 20 00
// 00.
void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The top byte is widened to unsigned before its shift; as a promoted int, a value of 0x80 or more
// would be shifted into the sign bit.
uint32_t GetU32(const uint8_t* at) {
  return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Reads at most `limit` bytes under the file's read lock; a file of more is
// reported by a size above `limit - 1` (the caller asks for one byte more
// than it accepts).
bool ReadBounded(const std::string& path, size_t limit,
                 std::vector<uint8_t>* bytes, bool* missing) {
  *missing = false;
  // Without blocking: a FIFO at the path must not wait for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // ENOTDIR counts as missing too: when a parent in the path is a plain file, there can be no
  // state file below it.
  if (fd < 0) {
    *missing = errno == ENOENT || errno == ENOTDIR;
    return false;
  }
  struct stat info;
  // The open descriptor is examined, not the path, so the file that is checked is the file that is
  // read.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    // Set after close, which may change errno itself. A successful fstat of a folder or FIFO
    // leaves no error of its own for LoadState to tell apart.
    errno = kNotRegularFile;
    return false;
  }
  // A file system without locks, or a lock held past its bound (by a
  // process stopped while it held it), is read unlocked: at worst a block
  // that is being written shows half old, half new.
  LockStateFile(fd, F_RDLCK);
  bytes->assign(limit, 0);
  size_t got = 0;
  bool ok = true;
  // A single read may return fewer bytes than asked for, so the loop goes on until the limit or
  // the end of the file. An interrupted read is repeated with `got` unchanged.
  while (got < limit) {
    ssize_t n = read(fd, bytes->data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // LoadState prints the error of the failed read, which close could overwrite.
  const int error = errno;
  close(fd);  // drops the lock
  errno = error;
  bytes->resize(got);
  return ok;
}

}  // namespace

// The register starts with all bits set, so leading zero bytes change the result, and it is
// inverted at the end. Empty input gives 0.
uint32_t Crc32(std::span<const uint8_t> bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

KeyboardPicture KeyboardPicture::PowerOn() {
  KeyboardPicture picture;
  const DisplayModel display;
  picture.display_control = display.control();
  picture.cursor_row = static_cast<uint8_t>(display.cursor_row());
  picture.cursor_column = static_cast<uint8_t>(display.cursor_column());
  for (int r = 0; r < DisplayModel::kRows; ++r)
    std::copy_n(display.Row(r).begin(), picture.display_rows[r].size(),
                picture.display_rows[r].begin());
  picture.automatic_input = kAllReaders;
  picture.indicators = 0;
  return picture;
}

KeyboardPicture KeyboardPicture::Of(const Firmware& firmware) {
  KeyboardPicture picture;
  const DisplayModel& display = firmware.display();
  picture.display_control = display.control();
  picture.cursor_row = static_cast<uint8_t>(display.cursor_row());
  picture.cursor_column = static_cast<uint8_t>(display.cursor_column());
  for (int r = 0; r < DisplayModel::kRows; ++r) {
    std::string_view row = display.Row(r);
    // The shorter length wins; if the model's row is shorter than the picture's, the remaining
    // cells keep their initial zero bytes.
    std::copy_n(row.begin(),
                std::min(row.size(), picture.display_rows[r].size()),
                picture.display_rows[r].begin());
  }
  // The member starts as 0x3F, so it has to be cleared first: the loop can only add bits. Types 4,
  // 5 and 6 in automatic input give 0x08 | 0x10 | 0x20 = 0x38.
  picture.automatic_input = 0;
  for (uint8_t t = 1; t <= kPeripheralDataTypes; ++t) {
    if (firmware.peripherals().automatic_input(static_cast<PeripheralData>(t)))
      picture.automatic_input |= static_cast<uint8_t>(1u << (t - 1));
  }
  picture.indicators = firmware.indicators();
  return picture;
}

// Only the memory depends on the id; the mode keeps its member default, kNew.
KeyboardState KeyboardState::Factory(uint16_t firmware_id) {
  KeyboardState state;
  state.memory = FactoryMemory(firmware_id);
  state.PowerOn();
  return state;
}

KeyboardState KeyboardState::Of(const Firmware& firmware) {
  KeyboardState state;
  state.memory = firmware.memory().Snapshot();
  state.mode = firmware.config().mode;
  state.picture = KeyboardPicture::Of(firmware);
  return state;
}

// The id has no field of its own in the file: it lies inside the memory, high byte first, unlike
// the little-endian numbers of the header.
uint16_t KeyboardState::FirmwareId() const {
  return qdv::ReadBigEndian16(memory, qdv::kFirmwareIdOffset);
}

void KeyboardState::SetFirmwareId(uint16_t id) {
  qdv::WriteBigEndian16(memory, qdv::kFirmwareIdOffset, id);
}

// Offsets count from the start of the file, so `bytes` must begin at byte 0 of the image and reach
// at least offset 152. The header and the memory are left alone.
void EncodeFields(const KeyboardState& state, std::span<uint8_t> bytes) {
  const KeyboardPicture& p = state.picture;
  bytes[kModeOffset] = state.mode == TransferMode::kNew ? 1 : 0;
  bytes[kControlOffset] = p.display_control;
  bytes[kCursorRowOffset] = p.cursor_row;
  bytes[kCursorColumnOffset] = p.cursor_column;
  bytes[kReadersOffset] = p.automatic_input;
  bytes[kIndicatorsOffset] = p.indicators;
  // Written each time because the caller's buffer may hold other bytes, and DecodeFields refuses
  // anything but 0 here.
  bytes[kReservedOffset] = 0;
  bytes[kReservedOffset + 1] = 0;
  for (int r = 0; r < DisplayModel::kRows; ++r)
    std::copy(p.display_rows[r].begin(), p.display_rows[r].end(),
              bytes.begin() + kRowsOffset + r * DisplayModel::kColumns);
}

bool DecodeFields(std::span<const uint8_t> bytes, KeyboardState* state,
                  std::string* why) {
  auto fail = [why](const char* text) {
    *why = text;
    return false;
  };
  // Every check comes before the first assignment, so a refused image leaves `state` as it was.
  if (bytes[kModeOffset] > 1) return fail("bad mode");
  if (bytes[kCursorRowOffset] >= DisplayModel::kRows ||
      bytes[kCursorColumnOffset] >= DisplayModel::kColumns)
    return fail("cursor outside the display");
  // Bits 6 and 7 stand for no data type: 0x3F passes, 0x40 is refused.
  if (bytes[kReadersOffset] & ~kAllReaders) return fail("bad reader bits");
  if (bytes[kReservedOffset] != 0 || bytes[kReservedOffset + 1] != 0)
    return fail("reserved bytes not 0");

  KeyboardPicture& p = state->picture;
  state->mode = bytes[kModeOffset] ? TransferMode::kNew : TransferMode::kClassic;
  p.display_control = bytes[kControlOffset];
  p.cursor_row = bytes[kCursorRowOffset];
  p.cursor_column = bytes[kCursorColumnOffset];
  p.automatic_input = bytes[kReadersOffset];
  p.indicators = bytes[kIndicatorsOffset];
  for (int r = 0; r < DisplayModel::kRows; ++r)
    std::copy_n(bytes.begin() + kRowsOffset + r * DisplayModel::kColumns,
                DisplayModel::kColumns, p.display_rows[r].begin());
  return true;
}

// The version written is the current one, also for a state that was decoded from a version-1 file.
std::vector<uint8_t> EncodeState(const KeyboardState& state) {
  std::vector<uint8_t> out(kStateFileSize, 0);
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  PutU32(&out[kVersionOffset], kStateFormatVersion);
  PutU32(&out[kFieldsLengthOffset], kFieldsLength);
  EncodeFields(state, out);
  std::copy(state.memory.begin(), state.memory.end(),
            out.begin() + kStateMemoryOffset);
  return out;
}

bool DecodeState(std::span<const uint8_t> bytes, KeyboardState* state,
                 std::string* why, uint32_t* version) {
  auto fail = [why](std::string text) {
    *why = std::move(text);
    return false;
  };
  if (version != nullptr) *version = 0;
  // A file cut inside the magic is still ours, only truncated.
  size_t magic_seen = std::min(bytes.size(), kMagic.size());
  // Only the bytes that exist are compared. An empty file therefore matches and is reported as
  // truncated below, while a short file with a wrong first byte is called foreign.
  if (!std::equal(kMagic.begin(), kMagic.begin() + magic_seen, bytes.begin()))
    return fail("not a virtual keyboard state file");
  // Makes the two header numbers at offsets 8 and 12 readable. `version` stays 0 for a file this
  // short.
  if (bytes.size() < kModeOffset) return fail("truncated");
  const uint32_t named = GetU32(&bytes[kVersionOffset]);
  // Reported before it is judged, so a caller also learns the number of a version that is refused.
  if (version != nullptr) *version = named;
  if (named != 1 && named != kStateFormatVersion)
    return fail("unsupported format version " + std::to_string(named));
  if (GetU32(&bytes[kFieldsLengthOffset]) != kFieldsLength)
    return fail("wrong field length");
  // The named version decides the exact size, so a version-2 file of 8348 bytes is too long, not a
  // version-1 file.
  const size_t size = named == 1 ? kStateFileSizeVersion1 : kStateFileSize;
  if (bytes.size() < size) return fail("truncated");
  if (bytes.size() > size) return fail("longer than its format");
  // The size check has made sure that the four checksum bytes are there. The sum covers the header
  // as well as the fields and memory.
  if (named == 1 && Crc32(bytes.first(kCrcOffset)) != GetU32(&bytes[kCrcOffset]))
    return fail("checksum mismatch");

  // Decoded into a local first, so the caller's state changes only when everything has passed.
  KeyboardState decoded;
  if (!DecodeFields(bytes, &decoded, why)) return false;
  std::copy_n(bytes.begin() + kStateMemoryOffset, kMemorySize,
              decoded.memory.begin());
  *state = decoded;
  return true;
}

StateLoad LoadState(const std::string& path, KeyboardState* state) {
  std::vector<uint8_t> bytes;
  bool missing = false;
  std::string why;
  // The limit is 8349, so a version-1 file with extra bytes shows up as too long instead of being
  // cut to a valid size.
  if (!ReadBounded(path, kStateFileSizeVersion1 + 1, &bytes, &missing)) {
    if (missing) {
      *state = KeyboardState::Factory();
      return StateLoad::kMissing;
    }
    why = errno == kNotRegularFile ? std::string("not a regular file")
                                      : std::string("cannot read: ") + strerror(errno);
  } else if (DecodeState(bytes, state, &why)) {
    return StateLoad::kLoaded;
  }
  fprintf(stderr, "qdv-vkbd: warning: %s: %s; using the factory state\n",
          path.c_str(), why.c_str());
  *state = KeyboardState::Factory();
  return StateLoad::kReset;
}

// Works from the top down by recursion: for "/a/b/c" with only "/a" present, it makes "/a/b" and
// then "/a/b/c". An empty name needs nothing, and the root is never split further.
bool MakeStateFolders(const std::string& folder) {
  if (folder.empty()) return true;
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 &&
      !MakeStateFolders(folder.substr(0, slash))) {
    return false;
  }
  // EEXIST is success, since another process may make the same folder between the stat and the
  // mkdir.
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool SaveState(const std::string& path, const KeyboardState& state,
               std::string* error) {
  // A bare name such as "vkbd.state" lies in ".", and "/vkbd.state" leaves an empty folder, which
  // means the root.
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  if (folder.empty()) folder = "/";
  if (!MakeStateFolders(folder)) {
    *error = folder + ": cannot make the folder: " + strerror(errno);
    return false;
  }
  const std::vector<uint8_t> bytes = EncodeState(state);
  return platform::WriteFileAtomically(path, bytes, S_IRUSR | S_IWUSR, error,
                                       nullptr,
                                       platform::FollowLinks::kOwnOnly);
}

// The type is spelled out so that both arguments convert to one duration. A scale that turns 10 s
// into 1 s still gives 3 s.
std::chrono::steady_clock::duration StateLockWait() {
  return std::max<std::chrono::steady_clock::duration>(
      platform::ScaledDuration(kStateLockWaitMs),
      std::chrono::milliseconds(kLeastStateLockWaitMs));
}

bool WaitForLock(const std::function<bool()>& try_once) {
  const auto end = std::chrono::steady_clock::now() + StateLockWait();
  // Short at first: a holder keeps the lock for one byte's work.
  auto pause = std::chrono::microseconds(50);
  // The attempt comes before the clock is looked at, so a free lock is taken even when the time is
  // up. errno must come straight from `try_once`; nothing may run between the two.
  while (!try_once()) {
    if (errno != EAGAIN && errno != EACCES && errno != EWOULDBLOCK &&
        errno != EINTR)
      return false;
    if (std::chrono::steady_clock::now() >= end) {
      errno = ETIMEDOUT;
      return false;
    }
    std::this_thread::sleep_for(pause);
    // The pauses run 50, 100, 200 up to 6400 microseconds, then stay at 10 ms, so a long wait
    // costs little processor time.
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
  }
  return true;
}

bool LockStateFile(int fd, short type) {
  // Zeroed as a whole because open file description locks require l_pid to be 0.
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  // F_OFD_SETLK returns at once when the lock is held, which leaves the time bound to WaitForLock.
  // The lock belongs to the open description, so two opens within one process exclude each other
  // too.
  return WaitForLock([&] { return fcntl(fd, F_OFD_SETLK, &lock) == 0; });
}

std::string DefaultStatePath() {
  return platform::DefaultVirtualKeyboardStatePath();
}

}  // namespace vkbd
