#include "vkbd/vkbd_commands.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "vkbd/pty_keyboard.h"
#include "vkbd/state_file.h"

namespace vkbd {
namespace {

struct ReaderName {
  PeripheralData type;
  const char* name;
};
constexpr ReaderName kReaderNames[] = {
    {PeripheralData::kTrack1, "track 1"},
    {PeripheralData::kTrack2, "track 2"},
    {PeripheralData::kTrack3, "track 3"},
    {PeripheralData::kBarcode, "barcode"},
    {PeripheralData::kKeyLock, "key lock"},
    {PeripheralData::kFunctionCard, "function card"},
};
static_assert(std::size(kReaderNames) == kPeripheralDataTypes);

// The state the keyboard starts from: the file's, with what the
// configuration fixes applied.
KeyboardState StartingState(const VkbdConfig& config) {
  KeyboardState state;
  LoadState(config.state_path, &state);
  config.ApplyTo(&state);
  return state;
}

bool Save(const VkbdConfig& config, const KeyboardState& state) {
  std::string error;
  if (SaveState(config.state_path, state, &error)) return true;
  fprintf(stderr, "qdv-vkbd: %s\n", error.c_str());
  return false;
}

// A display row in double quotes, trailing blanks dropped, bytes outside
// printable ASCII as \xNN.
std::string QuotedRow(const std::array<char, CustomerDisplay::kColumns>& row) {
  size_t length = row.size();
  while (length > 0 && row[length - 1] == ' ') --length;
  std::string text = "\"";
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(row[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text + "\"";
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

// Makes `link` point at `target`, replacing what was there in one rename.
bool PointLink(const std::string& link, const std::string& target) {
  std::string temp = link + ".tmp" + std::to_string(getpid());
  unlink(temp.c_str());
  if (symlink(target.c_str(), temp.c_str()) != 0) return false;
  if (rename(temp.c_str(), link.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

// Removes `link` if it still points at `target` (a newer server may have
// taken it over).
void RemoveLink(const std::string& link, const std::string& target) {
  std::array<char, PATH_MAX> buffer;
  ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  if (n >= 0 &&
      std::string_view(buffer.data(), static_cast<size_t>(n)) == target)
    unlink(link.c_str());
}

int StopSignalFd() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  return signalfd(-1, &stop, SFD_CLOEXEC);
}

}  // namespace

int ShowCommand(const VkbdConfig& config, FILE* out) {
  KeyboardState state = StartingState(config);
  KeyboardMemory memory;
  memory.Write(0, state.memory);
  unsigned language = state.memory[kKeytableStart] >> 4;
  fprintf(out, "state file: %s\n", config.state_path.c_str());
  fprintf(out, "firmware ID: %04X\n", memory.FirmwareId());
  fprintf(out, "checksum: %04X (computed %04X)\n", memory.StoredChecksum(),
          memory.ComputeChecksum());
  fprintf(out, "language: %u (%s)\n", language, LanguageName(language));
  fprintf(out, "keytable length: %u\n", memory.KeytableLength());
  fprintf(out, "mode: %s\n",
          state.mode == TransferMode::kNew ? "new" : "classic");
  fprintf(out, "display: %s, cursor %s, blink %s, cursor at row %d column %d\n",
          OnOff(state.display_control & 0x04),
          OnOff(state.display_control & 0x02),
          OnOff(state.display_control & 0x01), state.cursor_row + 1,
          state.cursor_column + 1);
  for (int r = 0; r < CustomerDisplay::kRows; ++r)
    fprintf(out, "display row %d: %s\n", r + 1,
            QuotedRow(state.display_rows[r]).c_str());
  for (const ReaderName& reader : kReaderNames) {
    bool automatic =
        state.automatic_input & (1u << (static_cast<int>(reader.type) - 1));
    fprintf(out, "%s: %s\n", reader.name,
            automatic ? "automatic input" : "on request");
  }
  fprintf(out, "indicators: %02X\n", state.indicators);
  return kExitOk;
}

int ResetCommand(const VkbdConfig& config, bool factory) {
  KeyboardState state = StartingState(config);
  state.PowerOn();
  if (factory) state.memory = KeyboardState::Factory(state.FirmwareId()).memory;
  return Save(config, state) ? kExitOk : kExitFailed;
}

int ServeCommand(const VkbdConfig& config, const std::string& link, FILE* out) {
  KeyboardState state = StartingState(config);
  PtyKeyboard keyboard(config.FirmwareFor(Attachment::kSerial, state),
                       config.serial_line);
  keyboard.firmware().memory().Write(0, state.memory);

  std::string error;
  if (!keyboard.Open(&error)) {
    fprintf(stderr, "qdv-vkbd: %s\n", error.c_str());
    return kExitFailed;
  }
  int stop = StopSignalFd();
  if (stop < 0) {
    fprintf(stderr, "qdv-vkbd: cannot watch for signals: %s\n",
            strerror(errno));
    return kExitFailed;
  }
  KeyboardState saved = KeyboardState::Of(keyboard.firmware());
  // Saved at once, so the file shows this power-on even if nothing changes.
  if (!Save(config, saved)) {
    close(stop);
    return kExitFailed;
  }
  if (!link.empty() && !PointLink(link, keyboard.slave_path())) {
    fprintf(stderr, "qdv-vkbd: cannot make the link %s: %s\n", link.c_str(),
            strerror(errno));
    close(stop);
    return kExitFailed;
  }
  fprintf(out, "%s\n", keyboard.slave_path().c_str());
  fflush(out);

  int status = kExitOk;
  bool save_failed = false;
  while (true) {
    std::array<pollfd, 2> waits = {
        {{stop, POLLIN, 0}, {keyboard.fd(), POLLIN, 0}}};
    if (poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR) continue;
      status = kExitFailed;
      break;
    }
    if (waits[0].revents) break;
    if (!keyboard.Pump(0)) {
      fprintf(stderr, "qdv-vkbd: the pseudo-terminal failed\n");
      status = kExitFailed;
      break;
    }
    KeyboardState now = KeyboardState::Of(keyboard.firmware());
    if (now == saved) continue;
    // One message per run of failures, not one per byte.
    bool ok = save_failed ? SaveState(config.state_path, now, &error)
                          : Save(config, now);
    save_failed = !ok;
    if (ok) saved = now;
  }
  if (save_failed && !Save(config, KeyboardState::Of(keyboard.firmware())))
    status = kExitFailed;
  if (!link.empty()) RemoveLink(link, keyboard.slave_path());
  close(stop);
  return status;
}

}  // namespace vkbd
