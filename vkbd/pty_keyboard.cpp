#include "vkbd/pty_keyboard.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <array>

namespace vkbd {
namespace {

struct BaudCode {
  speed_t code;
  uint32_t rate;
};

constexpr BaudCode kBaudCodes[] = {
    {B50, 50},           {B75, 75},           {B110, 110},
    {B134, 134},         {B150, 150},         {B200, 200},
    {B300, 300},         {B600, 600},         {B1200, 1200},
    {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
    {B9600, 9600},       {B19200, 19200},     {B38400, 38400},
    {B57600, 57600},     {B115200, 115200},   {B230400, 230400},
    {B460800, 460800},   {B500000, 500000},   {B576000, 576000},
    {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
    {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000},
    {B3000000, 3000000}, {B3500000, 3500000}, {B4000000, 4000000},
};
static_assert(std::size(kBaudCodes) == 30);

uint32_t RateOf(speed_t code) {
  for (const BaudCode& b : kBaudCodes)
    if (b.code == code) return b.rate;
  return 0;
}

std::string Failure(const char* step) {
  return std::string(step) + ": " + strerror(errno);
}

}  // namespace

PtyKeyboard::PtyKeyboard(const FirmwareConfig& firmware,
                         const SerialLineRule& rule,
                         std::shared_ptr<MemoryStore> memory)
    : firmware_(firmware, this,
                memory ? std::move(memory)
                       : PrivateMemoryStore(firmware.firmware_id)),
      rule_(rule) {}

PtyKeyboard::~PtyKeyboard() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool PtyKeyboard::Open(std::string* error) {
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
  // Raw from the start: a cooked slave would echo the keyboard's answers
  // back into it before the host has set the line up.
  termios t;
  if (tcgetattr(slave_, &t) != 0) {
    *error = Failure("cannot read the line settings");
    return false;
  }
  cfmakeraw(&t);
  cfsetspeed(&t, B9600);
  if (tcsetattr(slave_, TCSANOW, &t) != 0) {
    *error = Failure("cannot set the line to raw");
    return false;
  }
  return true;
}

bool PtyKeyboard::LineHeard() const {
  termios t;
  // The master's view of the settings is the slave's, as the host set them.
  if (tcgetattr(master_, &t) != 0) return false;
  platform::LineSettings line;
  line.baud_rate = RateOf(cfgetospeed(&t));
  return rule_.Hears(line, /*baud_only=*/true);
}

bool PtyKeyboard::Pump(int timeout_ms) {
  pollfd p = {master_, POLLIN, 0};
  int ready = poll(&p, 1, timeout_ms);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  if (p.revents & (POLLERR | POLLNVAL)) return false;
  std::array<uint8_t, 512> buffer;
  while (true) {
    ssize_t n = read(master_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // EIO: no slave open; ours is, so this is a real failure.
    if (n <= 0) return false;
    std::span<const uint8_t> got(buffer.data(), static_cast<size_t>(n));
    if (LineHeard()) {
      firmware_.Receive(got);
    } else {
      bytes_lost_ += static_cast<uint32_t>(n);
    }
  }
}

void PtyKeyboard::Send(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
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

void PtyKeyboard::Answer(uint8_t byte) { Send(std::span(&byte, 1)); }

void PtyKeyboard::Type(std::span<const uint8_t> scancodes) {
  keystrokes_dropped_ += static_cast<uint32_t>(scancodes.size());
}

void PtyKeyboard::SendSerial(std::span<const uint8_t> bytes) { Send(bytes); }

void PtyKeyboard::SendUsb(std::span<const UsbKeyEvent>) {}

}  // namespace vkbd
