#include "platform/keyboard.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/hardware.h"
#include "platform/loop_internal.h"
#include "platform/scancode_keys.h"

namespace platform {
namespace {

constexpr uint8_t kDown = 0x80;
constexpr uint8_t kToggled = 0x01;

// One decoded keystroke as it waits in the input queue. The virtual key is
// found when it is delivered, because the keypad's keys depend on the Num
// Lock state the system has seen by then.
struct QueuedKey {
  uint8_t scancode = 0;  // make code, 0x00-0x7F
  bool extended = false;  // came after E0
  bool pause = false;     // came after E1 (the Pause key)
  bool release = false;
  uint32_t flags = 0;     // the Windows flags word
  // From a source that takes back what no hook swallowed (keyboard.h).
  std::shared_ptr<KeyPassOn> pass_on = nullptr;
  uint16_t pass_code = 0;
  int32_t pass_value = 0;
};

// Turns a set-1 byte stream into keystrokes. It keeps the prefix state
// between calls (a prefix may end one injection and its key begin the next)
// and which keys are down, for the "previous state" and Alt bits.
class Set1Decoder {
 public:
  // Feeds one byte; true when it completed a keystroke, stored in |*key|.
  bool Feed(uint8_t byte, QueuedKey* key);
  void Reset() { *this = Set1Decoder(); }

 private:
  enum class State {
    kIdle,
    kAfterE0,         // next byte is an extended key
    kAfterE1,         // next byte is the first of the two Pause codes
    kAfterE1Second,   // next byte is the second, which names the key
  };

  QueuedKey Emit(uint8_t byte, bool extended, bool pause);

  State state_ = State::kIdle;
  std::bitset<256> down_;  // index: make code, +0x80 when extended
  bool pause_down_ = false;
};

bool Set1Decoder::Feed(uint8_t byte, QueuedKey* key) {
  State state = state_;
  state_ = State::kIdle;
  if (state == State::kAfterE1) {
    state_ = State::kAfterE1Second;
    return false;
  }
  if (state == State::kAfterE1Second) {
    *key = Emit(byte, false, true);
    return true;
  }
  // A prefix restarts the sequence, also right after another prefix.
  if (byte == 0xE0) {
    state_ = State::kAfterE0;
    return false;
  }
  if (byte == 0xE1) {
    state_ = State::kAfterE1;
    return false;
  }
  if (byte == 0x00 || byte == 0xFF) return false;  // keyboard error codes
  bool extended = state == State::kAfterE0;
  uint8_t make = byte & 0x7F;
  // The keyboard wraps some extended keys in fake Shift codes of its own;
  // they are no keystrokes of the user.
  if (extended && (make == 0x2A || make == 0x36)) return false;
  *key = Emit(byte, extended, false);
  return true;
}

QueuedKey Set1Decoder::Emit(uint8_t byte, bool extended, bool pause) {
  QueuedKey key{static_cast<uint8_t>(byte & 0x7F), extended, pause,
                (byte & 0x80) != 0, 0};
  bool was_down;
  if (pause) {
    was_down = pause_down_;
    pause_down_ = !key.release;
  } else {
    size_t index = key.scancode | (extended ? 0x80 : 0);
    was_down = down_[index];
    down_[index] = !key.release;
  }
  bool alt = down_[0x38] || down_[0x80 | 0x38];
  key.flags = 1u | (static_cast<uint32_t>(key.scancode) << 16) |
              (extended ? kFlagExtended : 0) | (alt ? kFlagAltContext : 0) |
              ((was_down || key.release) ? kFlagPreviousDown : 0) |
              (key.release ? kFlagRelease : 0);
  return key;
}

struct Hook {
  HookHandle handle;  // grows with every install: newer hooks have larger ones
  KeyboardHookProc proc;
};

// The process's keyboard. Three locks, never held together and never while
// a hook or the sink runs.
struct Keyboard {
  std::mutex input_mutex;
  Set1Decoder decoder;
  std::deque<QueuedKey> queue;  // at most kMaxQueuedKeystrokes

  std::mutex hook_mutex;
  std::vector<Hook> hooks;  // oldest first
  HookHandle next_handle = 1;

  // Held while the hardware's keystroke source follows the hooks: the first
  // installed starts it, the last removed stops it, in the order the
  // changes happened.
  std::mutex source_mutex;

  std::mutex state_mutex;
  uint8_t state[256] = {};

  std::mutex sink_mutex;
  KeySinkProc sink = nullptr;
  void* sink_context = nullptr;
};

// Leaked on purpose: hooks may be called from threads that outlive statics.
Keyboard& TheKeyboard() {
  static Keyboard* keyboard = new Keyboard;
  return *keyboard;
}

// The side-specific key of a modifier, 0 for other keys.
uint8_t SideKey(const QueuedKey& key) {
  if (key.pause) return 0;
  switch (key.scancode) {
    case 0x2A: return kVkLShift;
    case 0x36: return kVkRShift;
    case 0x1D: return key.extended ? kVkRControl : kVkLControl;
    case 0x38: return key.extended ? kVkRMenu : kVkLMenu;
    default: return 0;
  }
}

bool IsLockKey(uint8_t vk) {
  return vk == kVkCapital || vk == kVkNumLock || vk == kVkScroll;
}

void SetDown(uint8_t* state, uint8_t vk, bool down) {
  if (down) {
    // A press toggles a lock; its typematic repeats do not.
    if ((state[vk] & kDown) == 0 && IsLockKey(vk)) state[vk] ^= kToggled;
    state[vk] |= kDown;
  } else {
    state[vk] &= static_cast<uint8_t>(~kDown);
  }
}

// Records the keystroke in the key state and returns its virtual key.
uint8_t UpdateKeyState(const QueuedKey& key) {
  Keyboard& kb = TheKeyboard();
  std::lock_guard<std::mutex> lock(kb.state_mutex);
  bool num_lock = (kb.state[kVkNumLock] & kToggled) != 0;
  uint8_t vk = key.pause ? static_cast<uint8_t>(kVkPause)
                         : VirtualKeyOfScancode(key.scancode, key.extended,
                                                num_lock);
  if (vk == 0) return 0;
  SetDown(kb.state, vk, !key.release);
  if (uint8_t side = SideKey(key); side != 0) {
    SetDown(kb.state, side, !key.release);
    // The generic key is down while either side is.
    uint8_t left = side & ~1, right = side | 1;
    bool either = ((kb.state[left] | kb.state[right]) & kDown) != 0;
    if (either) {
      kb.state[vk] |= kDown;
    } else {
      kb.state[vk] &= static_cast<uint8_t>(~kDown);
    }
  }
  return vk;
}

// Calls the newest hook older than |below| (all hooks: the largest handle).
intptr_t CallHookBelow(HookHandle below, int code, uintptr_t wparam,
                       intptr_t lparam) {
  Keyboard& kb = TheKeyboard();
  KeyboardHookProc proc = nullptr;
  {
    std::lock_guard<std::mutex> lock(kb.hook_mutex);
    for (auto it = kb.hooks.rbegin(); it != kb.hooks.rend(); ++it) {
      if (it->handle < below) {
        proc = it->proc;
        break;
      }
    }
  }
  return proc == nullptr ? 0 : proc(code, wparam, lparam);
}

bool CtrlDown() { return (GetKeyState(kVkControl) & kDown) != 0; }

uint32_t KeyMessageOf(const QueuedKey& key, uint8_t vk) {
  // Alt turns keys into system keys unless Ctrl is held too (AltGr-like
  // chords stay plain); F10 is a system key by itself.
  bool system = ((key.flags & kFlagAltContext) != 0 && !CtrlDown()) ||
                vk == kVkF10;
  if (key.release) return system ? kWmSysKeyUp : kWmKeyUp;
  return system ? kWmSysKeyDown : kWmKeyDown;
}

}  // namespace

namespace loop_internal {

bool KeystrokesPending() {
  Keyboard& kb = TheKeyboard();
  std::lock_guard<std::mutex> lock(kb.input_mutex);
  return !kb.queue.empty();
}

Keystroke TakeKeystroke(Message* msg) {
  Keyboard& kb = TheKeyboard();
  QueuedKey key;
  {
    std::lock_guard<std::mutex> lock(kb.input_mutex);
    if (kb.queue.empty()) return Keystroke::kNone;
    key = kb.queue.front();
    kb.queue.pop_front();
  }
  uint8_t vk = UpdateKeyState(key);
  auto lparam = static_cast<intptr_t>(static_cast<uintptr_t>(key.flags));
  if (CallHookBelow(std::numeric_limits<HookHandle>::max(), kHcAction, vk,
                    lparam) != 0) {
    return Keystroke::kSwallowed;
  }
  if (key.pass_on) {
    // Back to the system, which delivers it to the desktop: no message here,
    // or a program would get the key twice.
    key.pass_on->PassOn(key.pass_code, key.pass_value);
    return Keystroke::kSwallowed;
  }
  *msg = Message{};
  msg->message = KeyMessageOf(key, vk);
  msg->wparam = vk;
  msg->lparam = lparam;
  return Keystroke::kMessage;
}

void DispatchToSink(const Message& msg) {
  Keyboard& kb = TheKeyboard();
  KeySinkProc sink;
  void* context;
  {
    std::lock_guard<std::mutex> lock(kb.sink_mutex);
    sink = kb.sink;
    context = kb.sink_context;
  }
  if (sink != nullptr) {
    sink(context, msg.message, static_cast<uint8_t>(msg.wparam),
         static_cast<uint32_t>(msg.lparam));
  }
}

}  // namespace loop_internal

HookHandle SetKeyboardHook(KeyboardHookProc proc) {
  if (proc == nullptr) return 0;
  Keyboard& kb = TheKeyboard();
  std::lock_guard<std::mutex> source_lock(kb.source_mutex);
  HookHandle handle;
  bool first;
  {
    std::lock_guard<std::mutex> lock(kb.hook_mutex);
    handle = kb.next_handle++;
    kb.hooks.push_back(Hook{handle, proc});
    first = kb.hooks.size() == 1;
  }
  if (first) TheHardware().StartKeystrokeSource();
  return handle;
}

bool UnhookKeyboardHook(HookHandle hook) {
  Keyboard& kb = TheKeyboard();
  std::lock_guard<std::mutex> source_lock(kb.source_mutex);
  bool last;
  {
    std::lock_guard<std::mutex> lock(kb.hook_mutex);
    auto it = std::find_if(kb.hooks.begin(), kb.hooks.end(),
                           [hook](const Hook& h) { return h.handle == hook; });
    if (it == kb.hooks.end()) return false;
    kb.hooks.erase(it);
    last = kb.hooks.empty();
  }
  if (last) TheHardware().StopKeystrokeSource();
  return true;
}

intptr_t CallNextKeyboardHook(HookHandle hook, int code, uintptr_t wparam,
                              intptr_t lparam) {
  return CallHookBelow(hook, code, wparam, lparam);
}

bool InjectScancodes(const uint8_t* bytes, size_t count) {
  Keyboard& kb = TheKeyboard();
  bool all_queued = true;
  bool any_queued = false;
  {
    // One lock for the whole call: concurrent injections never interleave
    // inside a call, and the decoder sees each stream in order.
    std::lock_guard<std::mutex> lock(kb.input_mutex);
    for (size_t i = 0; i < count; ++i) {
      QueuedKey key;
      if (!kb.decoder.Feed(bytes[i], &key)) continue;
      if (kb.queue.size() >= kMaxQueuedKeystrokes) {
        all_queued = false;
        continue;
      }
      kb.queue.push_back(key);
      any_queued = true;
    }
  }
  if (any_queued) loop_internal::WakeAllQueues();
  return all_queued;
}

bool InjectPassedOnKeystroke(const uint8_t* bytes, size_t count,
                             uint16_t key_code, int32_t value,
                             std::shared_ptr<KeyPassOn> pass_on) {
  Keyboard& kb = TheKeyboard();
  bool queued = false;
  {
    std::lock_guard<std::mutex> lock(kb.input_mutex);
    QueuedKey key;
    bool decoded = false;
    for (size_t i = 0; i < count; ++i) {
      decoded = kb.decoder.Feed(bytes[i], &key) || decoded;
    }
    if (decoded && kb.queue.size() < kMaxQueuedKeystrokes) {
      key.pass_on = std::move(pass_on);
      key.pass_code = key_code;
      key.pass_value = value;
      kb.queue.push_back(std::move(key));
      queued = true;
    }
  }
  if (queued) loop_internal::WakeAllQueues();
  return queued;
}

size_t QueuedKeystrokes() {
  Keyboard& kb = TheKeyboard();
  std::lock_guard<std::mutex> lock(kb.input_mutex);
  return kb.queue.size();
}

void ResetKeyboardInput() {
  Keyboard& kb = TheKeyboard();
  std::lock_guard<std::mutex> lock(kb.input_mutex);
  kb.queue.clear();
  kb.decoder.Reset();
}

void SetKeySink(KeySinkProc proc, void* context) {
  Keyboard& kb = TheKeyboard();
  std::lock_guard<std::mutex> lock(kb.sink_mutex);
  kb.sink = proc;
  kb.sink_context = context;
}

int16_t GetKeyState(uint8_t vk) {
  Keyboard& kb = TheKeyboard();
  std::lock_guard<std::mutex> lock(kb.state_mutex);
  uint8_t byte = kb.state[vk];
  // Windows returns the byte sign-extended: down is negative and has 0x80.
  return static_cast<int16_t>(static_cast<int8_t>(byte & (kDown | kToggled)));
}

void GetKeyboardState(uint8_t state[256]) {
  Keyboard& kb = TheKeyboard();
  std::lock_guard<std::mutex> lock(kb.state_mutex);
  std::memcpy(state, kb.state, sizeof kb.state);
}

void SetKeyboardState(const uint8_t state[256]) {
  Keyboard& kb = TheKeyboard();
  std::lock_guard<std::mutex> lock(kb.state_mutex);
  std::memcpy(kb.state, state, sizeof kb.state);
}

char UsCharacterOf(uint8_t vk, uint32_t flags) {
  if ((flags & kFlagRelease) != 0) return 0;
  if ((GetKeyState(kVkControl) & kDown) || (GetKeyState(kVkMenu) & kDown)) {
    return 0;
  }
  bool shift = (GetKeyState(kVkShift) & kDown) != 0;
  bool caps = (GetKeyState(kVkCapital) & kToggled) != 0;
  return UsCharacter(vk, shift, caps);
}

}  // namespace platform
