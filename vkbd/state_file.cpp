#include "vkbd/state_file.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace vkbd {
namespace {

constexpr std::array<uint8_t, 8> kMagic = {'Q', 'D', 'V', 'V',
                                           'K', 'B', 'D', 0x1A};
constexpr size_t kFieldsOffset = 16;
constexpr size_t kRowsOffset = 24;
constexpr size_t kMemoryOffset =
    kRowsOffset + CustomerDisplay::kRows * CustomerDisplay::kColumns;
constexpr size_t kCrcOffset = kMemoryOffset + kMemorySize;
static_assert(kMemoryOffset == 152);
static_assert(kCrcOffset + 4 == kStateFileSize);
constexpr uint32_t kFieldsLength = kCrcOffset - kFieldsOffset;
constexpr uint8_t kAllReaders = 0x3F;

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

void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* at) {
  return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

std::string Describe(const std::string& path, const char* step) {
  return path + ": " + step + ": " + strerror(errno);
}

// Reads at most `limit` bytes; a file of more is reported by a size above
// `limit - 1` (the caller asks for one byte more than it accepts).
bool ReadBounded(const std::string& path, size_t limit,
                 std::vector<uint8_t>* bytes, bool* missing) {
  *missing = false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT || errno == ENOTDIR;
    return false;
  }
  bytes->assign(limit, 0);
  size_t got = 0;
  while (got < limit) {
    ssize_t n = read(fd, bytes->data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      close(fd);
      errno = error;
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  bytes->resize(got);
  return true;
}

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return true;
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 &&
      !MakeFolders(folder.substr(0, slash))) {
    return false;
  }
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

KeyboardState KeyboardState::Factory(uint16_t firmware_id) {
  KeyboardState state;
  KeyboardMemory memory(firmware_id);
  std::copy(memory.bytes().begin(), memory.bytes().end(), state.memory.begin());
  state.PowerOn();
  return state;
}

KeyboardState KeyboardState::Of(const Firmware& firmware) {
  KeyboardState state;
  std::copy(firmware.memory().bytes().begin(), firmware.memory().bytes().end(),
            state.memory.begin());
  // The configured mode: on the serial line the firmware works in classic
  // mode whatever it keeps for PS/2 and USB.
  state.mode = firmware.config().mode;
  const CustomerDisplay& display = firmware.display();
  state.display_control = display.control();
  state.cursor_row = static_cast<uint8_t>(display.cursor_row());
  state.cursor_column = static_cast<uint8_t>(display.cursor_column());
  for (int r = 0; r < CustomerDisplay::kRows; ++r) {
    std::string_view row = display.Row(r);
    std::copy_n(row.begin(), std::min(row.size(), state.display_rows[r].size()),
                state.display_rows[r].begin());
  }
  state.automatic_input = 0;
  for (uint8_t t = 1; t <= kPeripheralDataTypes; ++t) {
    if (firmware.peripherals().automatic_input(static_cast<PeripheralData>(t)))
      state.automatic_input |= static_cast<uint8_t>(1u << (t - 1));
  }
  state.indicators = firmware.indicators();
  return state;
}

void KeyboardState::PowerOn() {
  CustomerDisplay display;
  display_control = display.control();
  cursor_row = static_cast<uint8_t>(display.cursor_row());
  cursor_column = static_cast<uint8_t>(display.cursor_column());
  for (int r = 0; r < CustomerDisplay::kRows; ++r)
    std::copy_n(display.Row(r).begin(), display_rows[r].size(),
                display_rows[r].begin());
  automatic_input = kAllReaders;
  indicators = 0;
}

void KeyboardState::SetFirmwareId(uint16_t id) {
  memory[0] = static_cast<uint8_t>(id >> 8);
  memory[1] = static_cast<uint8_t>(id);
}

std::vector<uint8_t> EncodeState(const KeyboardState& state) {
  std::vector<uint8_t> out(kStateFileSize, 0);
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  PutU32(&out[8], kStateFormatVersion);
  PutU32(&out[12], kFieldsLength);
  out[16] = state.mode == TransferMode::kNew ? 1 : 0;
  out[17] = state.display_control;
  out[18] = state.cursor_row;
  out[19] = state.cursor_column;
  out[20] = state.automatic_input;
  out[21] = state.indicators;
  for (int r = 0; r < CustomerDisplay::kRows; ++r)
    std::copy(state.display_rows[r].begin(), state.display_rows[r].end(),
              out.begin() + kRowsOffset + r * CustomerDisplay::kColumns);
  std::copy(state.memory.begin(), state.memory.end(),
            out.begin() + kMemoryOffset);
  PutU32(&out[kCrcOffset],
         Crc32(std::span<const uint8_t>(out).first(kCrcOffset)));
  return out;
}

bool DecodeState(std::span<const uint8_t> bytes, KeyboardState* state,
                 std::string* why) {
  auto fail = [why](std::string text) {
    *why = std::move(text);
    return false;
  };
  // A file cut inside the magic is still ours, only truncated.
  size_t magic_seen = std::min(bytes.size(), kMagic.size());
  if (!std::equal(kMagic.begin(), kMagic.begin() + magic_seen, bytes.begin()))
    return fail("not a virtual keyboard state file");
  if (bytes.size() < kFieldsOffset) return fail("truncated");
  uint32_t version = GetU32(&bytes[8]);
  if (version != kStateFormatVersion)
    return fail("unsupported format version " + std::to_string(version));
  if (GetU32(&bytes[12]) != kFieldsLength) return fail("wrong field length");
  if (bytes.size() < kStateFileSize) return fail("truncated");
  if (bytes.size() > kStateFileSize) return fail("longer than its format");
  if (Crc32(bytes.first(kCrcOffset)) != GetU32(&bytes[kCrcOffset]))
    return fail("checksum mismatch");
  if (bytes[16] > 1) return fail("bad mode");
  if (bytes[18] >= CustomerDisplay::kRows ||
      bytes[19] >= CustomerDisplay::kColumns)
    return fail("cursor outside the display");
  if (bytes[20] & ~kAllReaders) return fail("bad reader bits");
  if (bytes[22] != 0 || bytes[23] != 0) return fail("reserved bytes not 0");

  state->mode = bytes[16] ? TransferMode::kNew : TransferMode::kClassic;
  state->display_control = bytes[17];
  state->cursor_row = bytes[18];
  state->cursor_column = bytes[19];
  state->automatic_input = bytes[20];
  state->indicators = bytes[21];
  for (int r = 0; r < CustomerDisplay::kRows; ++r)
    std::copy_n(bytes.begin() + kRowsOffset + r * CustomerDisplay::kColumns,
                CustomerDisplay::kColumns, state->display_rows[r].begin());
  std::copy_n(bytes.begin() + kMemoryOffset, kMemorySize,
              state->memory.begin());
  return true;
}

StateLoad LoadState(const std::string& path, KeyboardState* state) {
  std::vector<uint8_t> bytes;
  bool missing = false;
  std::string why;
  if (!ReadBounded(path, kStateFileSize + 1, &bytes, &missing)) {
    if (missing) {
      *state = KeyboardState::Factory();
      return StateLoad::kMissing;
    }
    why = std::string("cannot read: ") + strerror(errno);
  } else if (DecodeState(bytes, state, &why)) {
    return StateLoad::kLoaded;
  }
  fprintf(stderr, "qdv-vkbd: warning: %s: %s; using the factory state\n",
          path.c_str(), why.c_str());
  *state = KeyboardState::Factory();
  return StateLoad::kReset;
}

bool SaveState(const std::string& path, const KeyboardState& state,
               std::string* error) {
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  if (folder.empty()) folder = "/";
  if (!MakeFolders(folder)) {
    *error = Describe(folder, "cannot make the folder");
    return false;
  }
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) {
    *error = Describe(temp, "cannot create");
    return false;
  }
  std::vector<uint8_t> bytes = EncodeState(state);
  bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
  const char* step = "cannot write";
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    step = "cannot rename over the state file";
  }
  if (!ok) {
    *error = Describe(temp, step);
    unlink(temp.c_str());
    return false;
  }
  // The rename is durable only once the folder is on disk too.
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

std::string DefaultStatePath() {
  const char* xdg = getenv("XDG_STATE_HOME");
  if (xdg != nullptr && xdg[0] == '/')
    return std::string(xdg) + "/qdv/vkbd.state";
  const char* home = getenv("HOME");
  std::string base;
  if (home != nullptr && home[0] != '\0') {
    base = home;
  } else if (const passwd* pw = getpwuid(getuid())) {
    base = pw->pw_dir;
  }
  return base + "/.local/state/qdv/vkbd.state";
}

}  // namespace vkbd
