#include "qdvd/scancode_decoder.h"

#include <linux/input-event-codes.h>

#include <array>

#include "common/keyboard_commands.h"
#include "platform/native/evdev_keys.h"

namespace qdvd {
namespace {

namespace kb = qdv::keyboard;

constexpr uint8_t kExtendedPrefix = 0xE0;
constexpr uint8_t kPausePrefix = 0xE1;
constexpr uint8_t kBreakBit = 0x80;
constexpr uint8_t kLeftShift = 0x2A;
constexpr uint8_t kSelfTestPassed = 0xAA;  // the keyboard's reset is done
// Set 1's "key detection error" and "overrun": no key.
constexpr uint8_t kKeyError = 0x00;
constexpr uint8_t kOverrun = 0xFF;
constexpr uint8_t kPauseMake[] = {0x1D, 0x45};
constexpr uint8_t kPauseBreak[] = {0x9D, 0xC5};

bool IsAnswer(uint8_t byte) {
  return byte == kb::kAcknowledge || byte == kb::kResend || byte == kb::kEcho;
}

// Key codes by set-1 make code: [0] plain, [1] after E0. Made from the
// native back end's table the other way round, so both say the same.
struct KeyTable {
  std::array<std::array<uint16_t, 128>, 2> keys{};
  std::vector<uint16_t> decodable;
};

const KeyTable& Table() {
  static const KeyTable table = [] {
    KeyTable t;
    for (uint16_t code = 1; code <= KEY_MAX; ++code) {
      uint8_t bytes[platform::kMaxSet1KeystrokeBytes];
      const size_t n = platform::Set1OfEvdevKey(code, kKeyPressed, bytes);
      uint16_t* slot = nullptr;
      if (n == 1 && bytes[0] < kBreakBit) {
        slot = &t.keys[0][bytes[0]];
      } else if (n == 2 && bytes[0] == kExtendedPrefix && bytes[1] < kBreakBit) {
        slot = &t.keys[1][bytes[1]];
      } else if (code == KEY_PAUSE) {
        t.decodable.push_back(code);
        continue;
      }
      // The first code of a make code wins (the table has one per code).
      if (slot == nullptr || *slot != 0) continue;
      *slot = code;
      t.decodable.push_back(code);
    }
    return t;
  }();
  return table;
}

KeyEvent EventOf(uint16_t key, int16_t value, std::initializer_list<uint8_t> bytes) {
  KeyEvent event;
  event.key = key;
  event.value = value;
  for (uint8_t byte : bytes) event.bytes[event.count++] = byte;
  return event;
}

Decoded KeyDecoded(const KeyEvent& event) {
  Decoded decoded;
  decoded.kind = Decoded::Kind::kKey;
  decoded.key = event;
  return decoded;
}

}  // namespace

const std::vector<uint16_t>& DecodableKeys() { return Table().decodable; }

uint16_t KeyOfSet1(bool extended, uint8_t make) {
  return make < kBreakBit ? Table().keys[extended ? 1 : 0][make] : 0;
}

ScancodeDecoder::ScancodeDecoder(platform::ScancodeSet scancodes)
    : scancodes_(scancodes) {}

void ScancodeDecoder::Take(uint8_t byte, bool answer_awaited,
                           std::vector<Decoded>* out) {
  if (scancodes_ == platform::ScancodeSet::kSet1) {
    TakeSet1(byte, answer_awaited, /*as_sent=*/true, out);
    return;
  }
  // Set 2 as it comes: AA and the answers are bytes no keystroke has.
  if (byte == kSelfTestPassed) {
    Reset(out);
    return;
  }
  if (IsAnswer(byte)) {
    if (answer_awaited && state_ == State::kIdle) {
      out->push_back({Decoded::Kind::kAnswer, byte, {}});
    }
    return;
  }
  uint8_t set1;
  if (!translation_.Translate(byte, &set1)) return;  // F0, kept
  // Translated, AA is the left Shift's break and FA, FE, EE are breaks.
  TakeSet1(set1, false, /*as_sent=*/false, out);
}

void ScancodeDecoder::TakeSet1(uint8_t byte, bool answer_awaited, bool as_sent,
                               std::vector<Decoded>* out) {
  switch (state_) {
    case State::kIdle:
      if (byte == kExtendedPrefix) {
        state_ = State::kExtended;
      } else if (byte == kPausePrefix) {
        state_ = State::kPause;
      } else if (as_sent && byte == kSelfTestPassed && !down_[kLeftShift]) {
        Reset(out);
      } else if (as_sent && IsAnswer(byte) && answer_awaited) {
        out->push_back({Decoded::Kind::kAnswer, byte, {}});
      } else if (as_sent && IsAnswer(byte) && !down_[byte & ~kBreakBit]) {
        // A late answer: the break of a key that is not down.
      } else if (byte != kKeyError && byte != kOverrun) {
        Keystroke(false, byte, out);
      }
      return;
    case State::kExtended:
      if (byte == kExtendedPrefix) return;  // a prefix said twice
      state_ = State::kIdle;
      Keystroke(true, byte, out);
      return;
    case State::kPause:
      pause_first_ = byte;
      state_ = State::kPauseSecond;
      return;
    case State::kPauseSecond:
      state_ = State::kIdle;
      PauseKeystroke(byte, out);
      return;
  }
}

void ScancodeDecoder::Keystroke(bool extended, uint8_t code,
                                std::vector<Decoded>* out) {
  const uint8_t make = code & ~kBreakBit;
  if (make == 0) return;
  const size_t index = extended ? make | kBreakBit : make;
  int16_t value;
  if (code & kBreakBit) {
    value = kKeyReleased;
    down_.reset(index);
  } else {
    value = down_[index] ? kKeyRepeated : kKeyPressed;
    down_.set(index);
  }
  const uint16_t key = KeyOfSet1(extended, make);
  out->push_back(KeyDecoded(extended ? EventOf(key, value, {kExtendedPrefix, code})
                                     : EventOf(key, value, {code})));
}

void ScancodeDecoder::PauseKeystroke(uint8_t second, std::vector<Decoded>* out) {
  const uint8_t first = pause_first_;
  if (first == kPauseMake[0] && second == kPauseMake[1]) {
    pause_down_ = true;
    out->push_back(KeyDecoded(EventOf(KEY_PAUSE, kKeyPressed, {kPausePrefix, first, second})));
  } else if (first == kPauseBreak[0] && second == kPauseBreak[1]) {
    pause_down_ = false;
    out->push_back(KeyDecoded(EventOf(KEY_PAUSE, kKeyReleased, {kPausePrefix, first, second})));
  } else {
    const int16_t value = (second & kBreakBit) ? kKeyReleased : kKeyPressed;
    out->push_back(KeyDecoded(EventOf(0, value, {kPausePrefix, first, second})));
  }
}

void ScancodeDecoder::Interrupt() {
  state_ = State::kIdle;
  translation_.Reset();
}

void ScancodeDecoder::ReleaseAll(std::vector<Decoded>* out) {
  for (size_t index = 0; index < down_.size(); ++index) {
    if (!down_[index]) continue;
    const bool extended = index & kBreakBit;
    const uint8_t make = index & ~kBreakBit;
    const uint8_t code = make | kBreakBit;
    const uint16_t key = KeyOfSet1(extended, make);
    out->push_back(KeyDecoded(extended ? EventOf(key, kKeyReleased, {kExtendedPrefix, code})
                                       : EventOf(key, kKeyReleased, {code})));
  }
  down_.reset();
  if (pause_down_) {
    out->push_back(KeyDecoded(EventOf(KEY_PAUSE, kKeyReleased,
                                      {kPausePrefix, kPauseBreak[0], kPauseBreak[1]})));
    pause_down_ = false;
  }
}

void ScancodeDecoder::Reset(std::vector<Decoded>* out) {
  Interrupt();
  ReleaseAll(out);
  out->push_back({Decoded::Kind::kReset, 0, {}});
}

}  // namespace qdvd
