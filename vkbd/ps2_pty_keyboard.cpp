#include "vkbd/ps2_pty_keyboard.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <utility>
#include <vector>

namespace vkbd {
namespace {

std::string Failure(const char* step) {
  return std::string(step) + ": " + strerror(errno);
}

FirmwareConfig OnPs2(FirmwareConfig config) {
  config.attachment = Attachment::kPs2;
  return config;
}

}  // namespace

Ps2PtyKeyboard::Ps2PtyKeyboard(FirmwareConfig firmware,
                               platform::ScancodeSet scancodes,
                               std::shared_ptr<MemoryStore> memory)
    : firmware_(OnPs2(firmware), this,
                memory ? std::move(memory)
                       : PrivateMemoryStore(firmware.firmware_id)),
      scancodes_(scancodes) {}

Ps2PtyKeyboard::~Ps2PtyKeyboard() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool Ps2PtyKeyboard::Open(std::string* error) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_ < 0) {
    *error = Failure("cannot make a pseudo-terminal");
    return false;
  }
  char name[128];
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    *error = Failure("cannot unlock the pseudo-terminal");
    return false;
  }
  slave_path_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    *error = Failure(("cannot open " + slave_path_).c_str());
    return false;
  }
  // A raw device passes every byte as it is: no echo, no line editing, no
  // translation of CR or of the bytes a terminal would take as signals.
  termios t;
  if (tcgetattr(slave_, &t) != 0) {
    *error = Failure("cannot read the line settings");
    return false;
  }
  cfmakeraw(&t);
  if (tcsetattr(slave_, TCSANOW, &t) != 0) {
    *error = Failure("cannot set the line to raw");
    return false;
  }
  return true;
}

bool Ps2PtyKeyboard::Pump(int timeout_ms) {
  pollfd p = {master_, POLLIN, 0};
  const int ready = poll(&p, 1, timeout_ms);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  if (p.revents & (POLLERR | POLLNVAL)) return false;
  std::array<uint8_t, 512> buffer;
  while (true) {
    const ssize_t n = read(master_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;  // EIO: no slave open; ours is, so it failed
    firmware_.Receive(std::span<const uint8_t>(buffer.data(),
                                               static_cast<size_t>(n)));
  }
}

void Ps2PtyKeyboard::Send(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes = bytes.subspan(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p = {master_, POLLOUT, 0};
      if (poll(&p, 1, kWriteWaitMs) == 1) continue;
    }
    return;  // nobody reads the line: the rest is lost
  }
}

void Ps2PtyKeyboard::Answer(uint8_t byte) { Send(std::span(&byte, 1)); }

void Ps2PtyKeyboard::Type(std::span<const uint8_t> scancodes) {
  if (scancodes_ == platform::ScancodeSet::kSet1) {
    Send(scancodes);
    return;
  }
  std::vector<uint8_t> set2;
  platform::Set1ToSet2(scancodes, &set2);
  Send(set2);
}

// A PS/2 keyboard has no serial line and no USB service: nothing goes there.
void Ps2PtyKeyboard::SendSerial(std::span<const uint8_t>) {}

void Ps2PtyKeyboard::SendUsb(std::span<const UsbKeyEvent>) {}

}  // namespace vkbd
