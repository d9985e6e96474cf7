// The POS keyboard's bytes as the service reads them from the PS/2 port's
// raw device, told apart and decoded: the answer to the byte the service
// sent (FA taken, FE send again, EE echo), the keyboard's keystrokes as key
// events, and the keyboard's reset (it sends AA when it starts again).
//
// What it promises:
//   - Keystrokes are read as scancode set 1; a port that delivers set 2
//     (no translating controller) is translated first, as the controller
//     would (platform/native/controller_translation.h), so a key event's
//     bytes are set 1 either way.
//   - Key codes come from this table alone, the inverse of the native back
//     end's (platform/native/evdev_keys.h), never from the kernel's key
//     map: the frame keys 62 and 63 are KEY_PROG3 and KEY_PROG4, 64-67
//     KEY_F13-KEY_F16, as the package's hwdb entry names them.
//   - A make code of a key that is down is the keyboard's typematic repeat
//     (value 2). Pause is E1 1D 45 (press) and E1 9D C5 (release).
//   - A keystroke no Linux key stands for (the fake shifts E0 2A and E0 36
//     around the cursor keys, codes no key uses) is a key event of key 0,
//     so a hook chain still sees every byte the keyboard typed.
//   - AA is a reset: in set 2 always; in set 1, where AA is also the left
//     Shift's break, only while left Shift is not down. A reset releases
//     every key the decoder knew to be down: a release event for each, then
//     the reset.
//   - An answer byte is an answer only while one is awaited and no
//     keystroke is half read. In set 1 an FA, FE or EE awaited by nobody is
//     the break of its key when that key is down, else a late answer,
//     dropped; in set 2 these bytes are never keystrokes.
//
// Thread: one decoder per byte stream, used by one thread.
#ifndef QDV_QDVD_SCANCODE_DECODER_H_
#define QDV_QDVD_SCANCODE_DECODER_H_

#include <stdint.h>

#include <bitset>
#include <vector>

#include "platform/native/controller_translation.h"
#include "qdvd/key_event.h"

namespace qdvd {

struct Decoded {
  enum class Kind {
    kAnswer,  // `answer` is the keyboard's answer to the awaited byte
    kKey,     // `key`
    kReset,   // the keyboard started again
  };
  Kind kind = Kind::kKey;
  uint8_t answer = 0;
  KeyEvent key;
};

class ScancodeDecoder {
 public:
  explicit ScancodeDecoder(platform::ScancodeSet scancodes);

  // Takes one byte from the port; appends what it completes to `out`.
  void Take(uint8_t byte, bool answer_awaited, std::vector<Decoded>* out);

  // Forgets a keystroke half read (the port was lost); keys stay down.
  void Interrupt();
  // Releases every key down, as a reset does, without a reset: the port
  // was lost, and the keys with it.
  void ReleaseAll(std::vector<Decoded>* out);

  platform::ScancodeSet scancodes() const { return scancodes_; }

 private:
  enum class State {
    kIdle,
    kExtended,     // after E0
    kPause,        // after E1: the first of its two bytes to come
    kPauseSecond,  // after E1 and its first byte
  };

  // `as_sent`: the byte came from a set-1 port as the keyboard sent it
  // (so AA may be a reset, FA, FE and EE answers), not out of translation.
  void TakeSet1(uint8_t byte, bool answer_awaited, bool as_sent,
                std::vector<Decoded>* out);
  void Keystroke(bool extended, uint8_t code, std::vector<Decoded>* out);
  void PauseKeystroke(uint8_t second, std::vector<Decoded>* out);
  void Reset(std::vector<Decoded>* out);

  const platform::ScancodeSet scancodes_;
  platform::Set2ToSet1 translation_;
  State state_ = State::kIdle;
  uint8_t pause_first_ = 0;
  // Down keys by their make code, E0 keys at 0x80 and above; Pause apart.
  std::bitset<256> down_;
  bool pause_down_ = false;
};

// Every key code the decoder can make, in ascending order: the keys the
// system keyboard must have.
const std::vector<uint16_t>& DecodableKeys();

// The key code of the set-1 make code `make` (E0-prefixed when `extended`),
// 0 for none.
uint16_t KeyOfSet1(bool extended, uint8_t make);

}  // namespace qdvd

#endif  // QDV_QDVD_SCANCODE_DECODER_H_
