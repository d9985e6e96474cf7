// The keyboard the service gives the system: a uinput device with every
// key the decoder can make and the three lock lights, or, for development
// and tests on a machine without uinput, a stand-in: a Unix stream socket
// the service connects to, which takes the same struct input_event records
// and sends the lock-light events back.
//
// What it promises:
//   - Press writes one key event and a SYN_REPORT, as a keyboard's driver
//     reports a key; it keeps which keys are down on the system's side.
//   - ReleaseAll releases every key that is down there (each with its
//     SYN_REPORT): at the stop, before the device goes.
//   - TakeLights reads what the system wrote to the device (the lock-light
//     events LED_NUML, LED_CAPSL, LED_SCROLLL; other records are passed
//     over) as the lights byte of the keyboard's command ED: bit 0 Scroll,
//     bit 1 Num, bit 2 Caps Lock.
//   - Writes wait at most kWriteWaitMs (platform clock) for a stand-in
//     that reads nothing; a write that cannot be done is a failure of the
//     device.
//
// Owns its descriptor. Thread: the service's loop.
#ifndef QDV_QDVD_SYSTEM_KEYBOARD_H_
#define QDV_QDVD_SYSTEM_KEYBOARD_H_

#include <stdint.h>

#include <bitset>
#include <memory>
#include <string>
#include <vector>

namespace qdvd {

inline constexpr char kSystemKeyboardName[] = "QDV POS keyboard";

class SystemKeyboard {
 public:
  static constexpr uint32_t kWriteWaitMs = 1000;

  // A uinput keyboard with `keys`. Null with `error` set.
  static std::unique_ptr<SystemKeyboard> MakeUinput(const std::vector<uint16_t>& keys,
                                                    std::string* error);
  // The stand-in listening at `path`. Null with `error` set.
  static std::unique_ptr<SystemKeyboard> ConnectStandIn(const std::string& path,
                                                        std::string* error);
  ~SystemKeyboard();
  SystemKeyboard(const SystemKeyboard&) = delete;
  SystemKeyboard& operator=(const SystemKeyboard&) = delete;

  // Readable when the system wrote something (TakeLights).
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // Writes key `key` with `value` (0 release, 1 press, 2 repeat). False
  // when the device failed.
  bool Write(uint16_t key, int16_t value);
  bool IsDown(uint16_t key) const { return key < down_.size() && down_[key]; }
  bool ReleaseAll();

  // Reads what the system wrote. False when the device failed or the
  // stand-in went; `lights` holds the lights as the system set them last,
  // `changed` whether that changed.
  bool TakeLights(uint8_t* lights, bool* changed);

 private:
  SystemKeyboard(int fd, std::string name, bool uinput);
  bool WriteRecords(const void* records, size_t size);

  const int fd_;
  const std::string name_;
  const bool uinput_;
  std::bitset<1024> down_;  // KEY_CNT is 768
  uint8_t lights_ = 0;
  std::vector<uint8_t> partial_;  // of a record the stand-in sent in parts
};

}  // namespace qdvd

#endif  // QDV_QDVD_SYSTEM_KEYBOARD_H_
