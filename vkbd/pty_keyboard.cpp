#include "vkbd/pty_keyboard.h"

#include <termios.h>

#include <iterator>
#include <utility>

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

}  // namespace

PtyKeyboard::PtyKeyboard(const FirmwareConfig& firmware,
                         const SerialLineRule& rule,
                         std::shared_ptr<MemoryStore> memory)
    : firmware_(firmware, this,
                memory ? std::move(memory)
                       : PrivateMemoryStore(firmware.firmware_id)),
      rule_(rule) {}

// Raw from the start: a cooked slave would echo the keyboard's answers back
// into it before the host has set the line up.
bool PtyKeyboard::Open(std::string* error) { return pty_.Open(error, B9600); }

bool PtyKeyboard::LineHeard() const {
  termios t;
  // The master's view of the settings is the slave's, as the host set them.
  if (tcgetattr(pty_.fd(), &t) != 0) return false;
  platform::LineSettings line;
  line.baud_rate = RateOf(cfgetospeed(&t));
  return rule_.Hears(line, /*baud_only=*/true);
}

bool PtyKeyboard::Pump(int timeout_ms) {
  return pty_.Drain(timeout_ms, [this](std::span<const uint8_t> got) {
    if (LineHeard()) {
      firmware_.Receive(got);
    } else {
      bytes_lost_ += static_cast<uint32_t>(got.size());
    }
  });
}

void PtyKeyboard::Answer(uint8_t byte) { pty_.Write(std::span(&byte, 1)); }

void PtyKeyboard::Type(std::span<const uint8_t> scancodes) {
  keystrokes_dropped_ += static_cast<uint32_t>(scancodes.size());
}

void PtyKeyboard::SendSerial(std::span<const uint8_t> bytes) {
  pty_.Write(bytes);
}

void PtyKeyboard::SendUsb(std::span<const UsbKeyEvent>) {}

}  // namespace vkbd
