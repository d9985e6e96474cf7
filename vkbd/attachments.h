// The attachments: what makes the process's virtual keyboard the hardware
// behind the host layer (platform/virtual_hardware.h).
//
//   - ControllerPorts (attach_ports.cpp): the PS/2 keyboard controller
//     behind ports 0x60 and 0x64.
//   - KeyboardDevices (attach_devices.cpp): the keyboard filter driver
//     behind "\\.\ZarnQdvDrv" and the NT 4.0 keyboard driver behind
//     "\\.\KEYBOARD".
//   - SerialAttachment (attach_serial.cpp): the far end of the in-process
//     serial line.
// Each feeds the bytes the host sends to the keyboard on its own Path and
// hands the keyboard's answers back the way its hardware or driver would.
//
// Attach registers all of them and returns them, and makes the keyboard the
// process keyboard (process_keyboard.h: the USB keyboard-hook service uses
// it too); Detach unregisters them (only these objects: a successor
// registered meanwhile stays) and forgets the process keyboard if it is
// still this one. Call Detach before the code of this library is unloaded;
// a device or line the host still holds open keeps its object alive until
// it is closed.
//
// Thread: the objects guard their own state and may be reached from any
// thread; Attach and Detach may be called from any thread.
#ifndef QDV_VKBD_ATTACHMENTS_H_
#define QDV_VKBD_ATTACHMENTS_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "common/calling_convention.h"
#include "platform/serial.h"
#include "platform/virtual/virtual_hardware.h"
#include "vkbd/virtual_keyboard.h"

namespace vkbd {

// Private control codes of the NT 4.0 keyboard driver.
inline constexpr uint32_t kIoctlTranslateOn = 0x000B1000;
inline constexpr uint32_t kIoctlTranslateOff = 0x000B2000;
inline constexpr uint32_t kIoctlCapture = 0x000B400C;
inline constexpr uint32_t kIoctlRelease = 0x000B4010;
inline constexpr uint32_t kIoctlClear = 0x000B4014;
inline constexpr uint32_t kIoctlReplyAvailable = 0x000B0400;
inline constexpr uint32_t kIoctlGetReply = 0x000B0800;
inline constexpr uint32_t kIoctlSendByte = 0x000B4000;

// The unit id in a set-indicators request that makes the filter driver
// send the indicator word's low byte to the keyboard as it is.
inline constexpr uint16_t kRawByteUnitId = 0x00EF;

// A small bounded FIFO of bytes; the newest byte is dropped when full.
template <size_t N>
class ByteQueue {
 public:
  bool Push(uint8_t byte) {
    if (size_ == N) return false;
    bytes_[(head_ + size_++) % N] = byte;
    return true;
  }
  bool Pop(uint8_t* byte) {
    if (size_ == 0) return false;
    *byte = bytes_[head_];
    head_ = (head_ + 1) % N;
    --size_;
    return true;
  }
  void Clear() { head_ = size_ = 0; }
  size_t size() const { return size_; }

 private:
  std::array<uint8_t, N> bytes_{};
  size_t head_ = 0;
  size_t size_ = 0;
};

// An 8042-style controller with the keyboard behind it. Status bits: 0
// output buffer full, 1 input buffer full (never: the keyboard takes a
// byte at once), 2 system flag, 3 last write was a command, 4 keyboard not
// inhibited. Controller commands on 0x64: 20 read / 60 write the command
// byte, AA self-test (55), AB interface test (00), AD / AE keyboard
// interface off / on; others are ignored. A byte written to 0x60 that is
// not a command's data goes to the keyboard, whose answer waits in the
// output buffer (queued behind it: the keyboard's own buffer) until read.
// Bit 0 of the command byte is the keyboard interrupt: while it is clear,
// keystrokes the keyboard types are held and come when it is set again.
class QDV_EXPORT ControllerPorts final : public platform::PortProvider,
                                         private PathEnd {
 public:
  static constexpr uint8_t kPowerOnCommandByte = 0x45;

  explicit ControllerPorts(std::shared_ptr<VirtualKeyboard> keyboard);

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

 private:
  void Answer(uint8_t byte) override;
  void Command(uint8_t command);
  void SetCommandByte(uint8_t value);

  std::shared_ptr<VirtualKeyboard> keyboard_;
  std::mutex mutex_;  // taken before the keyboard's
  ByteQueue<16> output_;
  uint8_t last_output_ = 0;  // what 0x60 reads when nothing is waiting
  uint8_t command_byte_ = kPowerOnCommandByte;
  bool command_pending_ = false;  // 60 written to 0x64: data comes next
  bool last_was_command_ = false;
};

// The two named devices. ZarnQdvDrv: IOCTL_KEYBOARD_SET_INDICATORS with a
// 4-byte input (unit id, indicator word; little-endian). Unit id 0x00EF
// sends the word's low byte to the keyboard; any other unit id sets the
// lights (ED and the word's lock bits). The request succeeds when the
// keyboard answered FA (or EE) to every byte, and writes the last answer
// into a 1-byte output when one is given.
// KEYBOARD: the eight control codes above. While captured, the keyboard's
// answers go into the reply buffer (kMaxReplies, newest dropped when full);
// released, the driver consumes them as a keyboard driver does with
// acknowledgements. Keystrokes always go to the host's input. Capture and
// the buffer belong to the driver, not to an open handle.
class QDV_EXPORT KeyboardDevices final : public platform::DeviceProvider {
 public:
  static constexpr std::string_view kFilterDriverName = "ZarnQdvDrv";
  static constexpr std::string_view kKeyboardDeviceName = "KEYBOARD";
  static constexpr size_t kMaxReplies = 64;

  explicit KeyboardDevices(std::shared_ptr<VirtualKeyboard> keyboard);

  bool Control(std::string_view device_name, uint32_t code,
               std::span<const uint8_t> input, std::span<uint8_t> output,
               size_t* bytes_returned) override;

 private:
  bool FilterControl(uint32_t code, std::span<const uint8_t> input,
                     std::span<uint8_t> output, size_t* bytes_returned);
  bool KeyboardControl(uint32_t code, std::span<const uint8_t> input,
                       std::span<uint8_t> output, size_t* bytes_returned);

  std::shared_ptr<VirtualKeyboard> keyboard_;
  std::mutex mutex_;  // the NT 4.0 driver's state; taken before the keyboard's
  bool captured_ = false;
  bool translating_ = true;
  ByteQueue<kMaxReplies> replies_;
};

// The serial line's far end. The keyboard hears a byte only while the line
// runs at settings its rule accepts (VirtualKeyboardConfig::serial_line);
// its answers and replies wait for the host's reads (kMaxWaiting, newest
// dropped when full). Any COM number reaches it; the host layer opens it
// once at a time.
class QDV_EXPORT SerialAttachment final : public platform::SerialPeer,
                                          private PathEnd {
 public:
  static constexpr size_t kMaxWaiting = 4096;

  explicit SerialAttachment(std::shared_ptr<VirtualKeyboard> keyboard);

  bool HostOpened(int port_number) override;
  void HostClosed() override;
  void LineSettingsChanged(const platform::LineSettings& settings) override;
  void HostWrote(std::span<const uint8_t> bytes) override;
  size_t HostRead(std::span<uint8_t> buffer,
                  platform::WaitDeadline deadline) override;
  void HostPurged(unsigned purge_flags) override;

 private:
  void Answer(uint8_t byte) override;
  void LineBytes(std::span<const uint8_t> bytes) override;

  std::shared_ptr<VirtualKeyboard> keyboard_;
  std::mutex line_mutex_;  // settings; taken before the keyboard's
  platform::LineSettings settings_;
  std::mutex waiting_mutex_;  // the bytes for the host; taken last
  std::condition_variable arrived_;
  ByteQueue<kMaxWaiting> waiting_;
};

struct AttachedHardware {
  std::shared_ptr<VirtualKeyboard> keyboard;
  std::shared_ptr<ControllerPorts> ports;
  std::shared_ptr<KeyboardDevices> devices;
  std::shared_ptr<SerialAttachment> serial;
};

// Registers the ports, both devices and the serial line for `keyboard`.
QDV_EXPORT AttachedHardware Attach(std::shared_ptr<VirtualKeyboard> keyboard);
// Unregisters what Attach registered and empties `attached`.
QDV_EXPORT void Detach(AttachedHardware* attached);

}  // namespace vkbd

#endif  // QDV_VKBD_ATTACHMENTS_H_
