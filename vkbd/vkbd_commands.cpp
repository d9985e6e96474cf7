#include "vkbd/vkbd_commands.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "common/keyboard_language.h"
#include "common/keytable_format.h"
#include "vkbd/control_channel.h"
#include "vkbd/firmware_access.h"
#include "vkbd/ps2_pty_keyboard.h"
#include "vkbd/pty_keyboard.h"
#include "vkbd/shared_state.h"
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

// The language's name, "?" for a nibble that names none.
std::string NameOfLanguage(unsigned language) {
  const std::string_view name = qdv::LanguageName(language);
  return name.empty() ? "?" : std::string(name);
}

// A display row in double quotes, trailing blanks dropped, bytes outside
// printable ASCII as \xNN.
std::string QuotedRow(const std::array<char, DisplayModel::kColumns>& row) {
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
  KeyboardState state;
  LoadState(config.state_path, &state);  // read only: nothing is made
  config.ApplyTo(&state);
  qdv::HeaderRecord record;
  std::copy_n(state.memory.begin(), record.size(), record.begin());
  const qdv::HeaderFields header = qdv::DecodeHeaderRecord(record);
  const unsigned language = qdv::LanguageNibble(header.language_byte);
  const KeyboardPicture& picture = state.picture;
  fprintf(out, "state file: %s\n", config.state_path.c_str());
  fprintf(out, "firmware ID: %04X\n", header.firmware_id);
  fprintf(out, "checksum: %04X (computed %04X)\n", header.checksum,
          MemoryChecksum(state.memory));
  fprintf(out, "language: %u (%s)\n", language,
          NameOfLanguage(language).c_str());
  fprintf(out, "keytable length: %u\n", header.length);
  fprintf(out, "mode: %s\n",
          state.mode == TransferMode::kNew ? "new" : "classic");
  fprintf(out, "display: %s, cursor %s, blink %s, cursor at row %d column %d\n",
          OnOff(picture.display_control & 0x04),
          OnOff(picture.display_control & 0x02),
          OnOff(picture.display_control & 0x01), picture.cursor_row + 1,
          picture.cursor_column + 1);
  for (int r = 0; r < DisplayModel::kRows; ++r)
    fprintf(out, "display row %d: %s\n", r + 1,
            QuotedRow(picture.display_rows[r]).c_str());
  for (const ReaderName& reader : kReaderNames) {
    bool automatic =
        picture.automatic_input & (1u << (static_cast<int>(reader.type) - 1));
    fprintf(out, "%s: %s\n", reader.name,
            automatic ? "automatic input" : "on request");
  }
  fprintf(out, "indicators: %02X\n", picture.indicators);
  return kExitOk;
}

int ResetCommand(const VkbdConfig& config, bool factory) {
  std::shared_ptr<SharedState> kept = SharedState::Open(config.state_path);
  if (!kept || !kept->shared()) return kExitFailed;  // the warning said why
  kept->Change([&](KeyboardState* state) {
    config.ApplyTo(state);
    state->PowerOn();
    if (factory) state->memory = FactoryMemory(state->FirmwareId());
  });
  return kExitOk;
}

namespace {

// The kept keyboard's state with what the settings fix written into it (it
// holds for every process).
KeyboardState SettledState(const VkbdConfig& config, SharedState* kept) {
  KeyboardState state;
  kept->Change([&](KeyboardState* now) {
    config.ApplyTo(now);
    state = *now;
  });
  return state;
}

// A served keyboard's firmware for the control channel's thread: the serve
// loop works on it under the same lock.
template <class Keyboard>
class ServedFirmware final : public FirmwareAccess {
 public:
  explicit ServedFirmware(Keyboard* keyboard) : keyboard_(keyboard) {}
  void WithFirmware(const std::function<void(Firmware&)>& fn) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (keyboard_ != nullptr) fn(keyboard_->firmware());
  }
  std::mutex& mutex() { return mutex_; }
  // The keyboard is about to go: later requests find nothing to work on.
  void Retire() {
    std::lock_guard<std::mutex> lock(mutex_);
    keyboard_ = nullptr;
  }

 private:
  Keyboard* keyboard_;
  std::mutex mutex_;
};

// Runs a keyboard on a pseudo-terminal (PtyKeyboard, Ps2PtyKeyboard) until
// SIGINT or SIGTERM, driven from outside through its control channel as a
// program's keyboard is (`qdv-vkbd swipe --pid`, `scan`, ...).
template <class Keyboard>
int Serve(Keyboard& keyboard, const std::shared_ptr<SharedState>& kept,
          const VkbdConfig& config, const std::string& link, FILE* out) {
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
  // The file shows this power-on even if nothing changes.
  PicturePublisher publisher(kept, keyboard.firmware());
  publisher.PublishNow(keyboard.firmware());
  if (!link.empty() && !PointLink(link, keyboard.slave_path())) {
    fprintf(stderr, "qdv-vkbd: cannot make the link %s: %s\n", link.c_str(),
            strerror(errno));
    close(stop);
    return kExitFailed;
  }
  // The channel's thread may outlive this function only at the process's
  // end; it reaches the keyboard through this object, kept alive by it.
  auto served = std::make_shared<ServedFirmware<Keyboard>>(&keyboard);
  StartControlChannel(served, config);
  fprintf(out, "%s\n", keyboard.slave_path().c_str());
  fflush(out);

  int status = kExitOk;
  while (true) {
    std::array<pollfd, 2> waits = {
        {{stop, POLLIN, 0}, {keyboard.fd(), POLLIN, 0}}};
    if (poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR) continue;
      status = kExitFailed;
      break;
    }
    if (waits[0].revents) break;
    std::lock_guard<std::mutex> lock(served->mutex());
    if (!keyboard.Pump(0)) {
      fprintf(stderr, "qdv-vkbd: the pseudo-terminal failed\n");
      status = kExitFailed;
      break;
    }
    publisher.Publish(keyboard.firmware());
  }
  served->Retire();
  if (!link.empty()) RemoveLink(link, keyboard.slave_path());
  close(stop);
  return status;
}

}  // namespace

int ServeCommand(const VkbdConfig& config, const std::string& link, FILE* out) {
  std::shared_ptr<SharedState> kept = SharedState::Open(config.state_path);
  if (!kept) return kExitFailed;  // the error said why
  const KeyboardState state = SettledState(config, kept.get());
  PtyKeyboard keyboard(config.FirmwareFor(Attachment::kSerial, state),
                       config.serial_line, kept);
  return Serve(keyboard, kept, config, link, out);
}

int ServePs2Command(const VkbdConfig& config, const std::string& link,
                    platform::ScancodeSet scancodes, FILE* out) {
  std::shared_ptr<SharedState> kept = SharedState::Open(config.state_path);
  if (!kept) return kExitFailed;  // the error said why
  const KeyboardState state = SettledState(config, kept.get());
  Ps2PtyKeyboard keyboard(config.FirmwareFor(Attachment::kPs2, state),
                          scancodes, kept);
  return Serve(keyboard, kept, config, link, out);
}

}  // namespace vkbd
