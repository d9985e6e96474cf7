// Fuzz target of the keyboard hook's state machine: the input is a script
// that drives one DataCapture (frames 0x62..0x67, the raw capture, the
// translator beneath them) as the hook and the exports would.
//
// Script: the first byte selects the translator's language (any value: the
// ones above 7 are refused and the language stays); then operations, each an
// opcode byte and its arguments:
//   op & 7 = 0..4  one keystroke; the next byte is the scancode and the
//                  opcode's bits 3..6 give release, extended, Alt held and
//                  "was down"; bit 7 reads one more byte as the whole flags
//                  byte instead;
//   op & 7 = 5     StartCapture: a 16-bit signed target (any value, 0 and
//                  negative ones included) and a time unit byte;
//   op & 7 = 6     the capture's time-out passes;
//   op & 7 = 7     the next byte picks: a new language, stopping the capture
//                  timer or ending the capture (as a close does), dropping
//                  or restoring the callbacks (and having them arm a new
//                  capture from inside), or a burst of up to 765 presses
//                  of one key (so the 511 and 512 bounds are in reach of
//                  short inputs).
//
// Promises checked, each turned into an abort so the fuzzer keeps the input
// (the sanitizers watch the writes; the object is on the heap so a write
// past its last buffer is reported):
//   - a keystroke writes into no buffer but the one being filled before or
//     after it (a frame's own buffer, or the capture buffer);
//   - the count stays within 0..512, a frame's within 0..511;
//   - a frame's callback gets at most 511, and, for a frame no capture came
//     into, exactly the characters stored before its terminating zero;
//   - the capture callback gets 0 (time-out) or its target, and the capture
//     buffer then holds exactly the presses captured, in order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/msgloop.h"
#include "qdvfunc/data_capture.h"
#include "qdvfunc/scancode_translator.h"

namespace {

using qdvfunc::DataCapture;
using qdvfunc::DataType;
using qdvfunc::kBufferCount;
using qdvfunc::kBufferSize;
using qdvfunc::kCaptureBuffer;
using qdvfunc::kNoFrame;

constexpr int32_t kMaxFrame = kBufferSize - 1;
constexpr int32_t kMaxCapture = kBufferSize;
constexpr int kBurstFactor = 3;  // a burst of b presses: b * 3, up to 765

// One run's state, reached from the callbacks (plain function pointers).
struct Run {
  DataCapture* capture = nullptr;
  int32_t target = 0;                 // of the capture last armed
  std::vector<uint8_t> captured;      // the presses a capture should keep
  bool frame_disturbed = false;       // a capture was armed inside the frame
  int filling = 0;                    // the buffer being written; 0: none yet
  // Above 0: every callback arms a capture of this target, as an
  // application may from inside its callback.
  int32_t rearm_target = 0;
  bool callbacks_on = false;
};
Run g_run;

[[noreturn]] void Broken(const char* promise, long a, long b) {
  std::fprintf(stderr, "hook_fuzzer: %s (%ld, %ld)\n", promise, a, b);
  std::abort();
}

// StartCapture, keeping the picture of what the capture should hold.
void ArmCapture(int32_t target, uint32_t unit) {
  DataCapture* capture = g_run.capture;
  g_run.target = target;
  g_run.captured.clear();
  if (capture->block_type() != kNoFrame) g_run.frame_disturbed = true;
  capture->StartCapture(target, 0, unit);
  g_run.filling = kCaptureBuffer;
}

void MaybeRearm() {
  if (g_run.rearm_target > 0) ArmCapture(g_run.rearm_target, 0);
}

template <int Type>
void QDV_STDCALL FrameDone(int32_t count) {
  // A capture armed inside the frame takes over its count and its buffer:
  // the frame then ends with the capture's count (up to 512) and its text
  // is where the capture was.
  const int32_t limit = g_run.frame_disturbed ? kMaxCapture : kMaxFrame;
  if (count < 0 || count > limit) Broken("frame count out of range", Type, count);
  if (!g_run.frame_disturbed) {
    const uint8_t* text = g_run.capture->buffer(Type);
    const size_t length = strnlen(reinterpret_cast<const char*>(text), kBufferSize);
    if (length != static_cast<size_t>(count)) {
      Broken("frame count differs from the text stored", count, static_cast<long>(length));
    }
  }
  MaybeRearm();
}

void QDV_STDCALL CaptureDone(int32_t count) {
  if (count == 0) {  // the time-out
    MaybeRearm();
    return;
  }
  if (count != g_run.target) Broken("capture ended off its target", count, g_run.target);
  if (count > kMaxCapture) Broken("capture count out of range", count, kMaxCapture);
  if (g_run.captured.size() != static_cast<size_t>(count) ||
      std::memcmp(g_run.capture->buffer(kCaptureBuffer), g_run.captured.data(),
                  g_run.captured.size()) != 0) {
    Broken("capture buffer differs from the presses", count,
           static_cast<long>(g_run.captured.size()));
  }
  MaybeRearm();
}

void QDV_STDCALL CaptureTimerFired(platform::WindowHandle, uint32_t, uintptr_t, uint32_t) {
  if (g_run.capture != nullptr) g_run.capture->CaptureTimedOut();
}

void SetCallbacks(DataCapture* capture, bool on) {
  g_run.callbacks_on = on;
  capture->SetCallback(qdvfunc::kTrack1, on ? &FrameDone<1> : nullptr);
  capture->SetCallback(qdvfunc::kTrack2, on ? &FrameDone<2> : nullptr);
  capture->SetCallback(qdvfunc::kTrack3, on ? &FrameDone<3> : nullptr);
  capture->SetCallback(qdvfunc::kBarcode, on ? &FrameDone<4> : nullptr);
  capture->SetCallback(qdvfunc::kKeylock, on ? &FrameDone<5> : nullptr);
  capture->SetCallback(qdvfunc::kFunctionCard, on ? &FrameDone<6> : nullptr);
  capture->SetCaptureCallback(on ? &CaptureDone : nullptr);
}

// Reads the script; past its end every byte is 0.
class Script {
 public:
  Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return next_ >= size_; }
  uint8_t Byte() { return next_ < size_ ? data_[next_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
};

// Buffers 1..7 as they were before a step.
struct Snapshot {
  uint8_t bytes[kBufferCount][kBufferSize];

  void Take(DataCapture* capture) {
    for (int i = 1; i < kBufferCount; ++i) {
      std::memcpy(bytes[i], capture->buffer(i), kBufferSize);
    }
  }
  // Every buffer but `a` and `b` is as it was.
  void ExpectOnly(DataCapture* capture, int a, int b) const {
    for (int i = 1; i < kBufferCount; ++i) {
      if (i == a || i == b) continue;
      if (std::memcmp(bytes[i], capture->buffer(i), kBufferSize) != 0) {
        Broken("a buffer not being filled changed", i, a);
      }
    }
  }
};

class Driver {
 public:
  explicit Driver(DataCapture* capture) : capture_(capture) {}

  void Keystroke(uint8_t scancode, uint8_t flags) {
    const uint32_t word = uint32_t{scancode} << 16 | uint32_t{flags} << 24 | 1u;
    const bool was_capturing = capture_->capturing();
    const DataType type_before = capture_->block_type();
    const int filling_before = g_run.filling;
    // A press the capture should keep (a press, not extended).
    if (was_capturing && (flags & 0x97) == 0 && g_run.captured.size() < kMaxCapture) {
      g_run.captured.push_back(scancode);
    }
    snapshot_.Take(capture_);
    capture_->OnKeystroke(word);
    const DataType type_after = capture_->block_type();
    if (type_after != kNoFrame && type_after != type_before) {
      g_run.filling = type_after;  // a frame opened: its buffer is filled now
      g_run.frame_disturbed = false;
    }
    // A callback may have armed a capture: the capture buffer is then the
    // one being filled.
    snapshot_.ExpectOnly(capture_, filling_before, g_run.filling);
    CheckCount();
  }

  void StartCapture(int32_t target, uint32_t unit) {
    ArmCapture(target, unit);
    CheckCount();
  }

  void TimeOut() {
    const bool rearms =
        g_run.callbacks_on && g_run.rearm_target > 0 && capture_->capturing();
    capture_->CaptureTimedOut();
    if (capture_->capturing() != rearms) {
      Broken("capture armed or not against the callback's wish", rearms, 0);
    }
  }

 private:
  void CheckCount() const {
    const int32_t count = capture_->block_count();
    if (count < 0 || count > kMaxCapture) Broken("count out of range", count, 0);
    if (!capture_->capturing() && capture_->block_type() != kNoFrame &&
        !g_run.frame_disturbed && count > kMaxFrame) {
      Broken("frame longer than its buffer allows", count, 0);
    }
  }

  DataCapture* capture_;
  Snapshot snapshot_;
};

void RunOther(Script* script, Driver* driver, DataCapture* capture,
              qdvfunc::ScancodeTranslator* translator) {
  const uint8_t choice = script->Byte();
  switch (choice & 3) {
    case 0:
      translator->SetLanguage(script->Byte());
      return;
    case 1:
      // Bit 2: the library is closed (the capture ends), else only the
      // capture's time-out stops.
      if (choice & 4) {
        capture->EndCapture();
      } else {
        capture->StopCaptureTimer();
      }
      return;
    case 2:
      // Bit 2: callbacks on or off; bit 3: the callbacks arm a capture of
      // 1..32 (from bits 4-7), or stop doing so.
      SetCallbacks(capture, (choice & 4) != 0);
      g_run.rearm_target = (choice & 8) ? 1 + (choice >> 4) * 2 : 0;
      return;
    case 3: {
      const uint8_t scancode = script->Byte();
      const int presses = script->Byte() * kBurstFactor;
      const uint8_t flags = static_cast<uint8_t>(choice & 0x60);  // Alt, was down
      for (int i = 0; i < presses; ++i) driver->Keystroke(scancode, flags);
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script script(data, size);
  qdvfunc::ScancodeTranslator translator;
  translator.SetLanguage(script.Byte());
  auto capture = std::make_unique<DataCapture>(&translator, &CaptureTimerFired);
  g_run = Run{};
  g_run.capture = capture.get();
  SetCallbacks(capture.get(), true);
  auto driver = std::make_unique<Driver>(capture.get());

  while (!script.done()) {
    const uint8_t op = script.Byte();
    switch (op & 7) {
      case 5: {
        const uint8_t high = script.Byte();
        const uint8_t low = script.Byte();
        const int32_t target = static_cast<int16_t>(high << 8 | low);
        driver->StartCapture(target, script.Byte());
        break;
      }
      case 6:
        driver->TimeOut();
        break;
      case 7:
        RunOther(&script, driver.get(), capture.get(), &translator);
        break;
      default: {
        const uint8_t scancode = script.Byte();
        uint8_t flags = 0;
        if (op & 0x80) {
          flags = script.Byte();
        } else {
          if (op & 0x08) flags |= 0x80;  // release
          if (op & 0x10) flags |= 0x01;  // extended
          if (op & 0x20) flags |= 0x20;  // Alt held
          if (op & 0x40) flags |= 0x40;  // was down
        }
        driver->Keystroke(scancode, flags);
        break;
      }
    }
  }
  // The thread timer would outlive the object otherwise.
  capture->StopCaptureTimer();
  g_run.capture = nullptr;
  return 0;
}
