#include "qdvfunc/data_capture.h"

#include <limits>

#include "platform/log.h"
#include "qdvfunc/application_callback.h"

namespace qdvfunc {
namespace {

// Bits of the flags byte (bits 24..31 of the flags word).
constexpr uint8_t kRelease = 0x80;
constexpr uint8_t kExtended = 0x01;
// A frame key is a press, not extended, Alt not held.
constexpr uint8_t kFrameKeyMask = 0xB7;
// A captured or collected key is a press, not extended (Alt may be held).
constexpr uint8_t kPressMask = 0x97;

constexpr uint8_t kCtrl = 0x1D;
constexpr uint8_t kLeftShift = 0x2A;
constexpr uint8_t kRightShift = 0x36;
constexpr uint8_t kAlt = 0x38;
constexpr uint8_t kExtendedPrefix = 0xE0;

// A frame keeps one byte for its terminating zero.
constexpr int32_t kMaxFrameCharacters = kBufferSize - 1;
constexpr int32_t kMaxCapturedScancodes = kBufferSize;

uint8_t ScancodeOf(uint32_t flags_word) { return (flags_word >> 16) & 0xFF; }
uint8_t FlagsOf(uint32_t flags_word) { return (flags_word >> 24) & 0xFF; }

}  // namespace

bool DataCapture::OnKeystroke(uint32_t flags_word) {
  const uint8_t scancode = ScancodeOf(flags_word);
  const uint8_t flags = FlagsOf(flags_word);
  const bool release = (flags & kRelease) != 0;

  if ((flags & kFrameKeyMask) == 0 && scancode >= kFirstFrameKey &&
      scancode <= kLastFrameKey && !captureActive_) {
    return HandleFrameKey(static_cast<uint8_t>(scancode - 0x61));
  }
  TrackModifiers(scancode, release);
  if (captureActive_) {
    if ((flags & kPressMask) == 0) CaptureScancode(scancode);
    return true;
  }
  if (blockType_ != kNoFrame) {
    if ((flags & kPressMask) == 0 || scancode == kAlt) {
      CollectFrameKey(scancode, release, (flags & kExtended) != 0);
    }
    return true;
  }
  return false;
}

bool DataCapture::HandleFrameKey(uint8_t type) {
  if (type == blockType_) {
    Store(0);
    const int32_t count = blockCount_;
    blockType_ = kNoFrame;
    blockCount_ = 0;
    if (QdvCallback callback = callbacks_[type]) {
      CallApplication(callback, count);
    }
    return true;
  }
  // A new frame; an open one of another type is dropped without a call.
  blockType_ = type;
  PointAt(type);
  blockCount_ = 0;
  blockBuffers_[type][0] = 0;
  return true;
}

void DataCapture::TrackModifiers(uint8_t scancode, bool release) {
  if (scancode == kCtrl) translator_->SetCtrlDown(!release);
  if (scancode == kLeftShift || scancode == kRightShift) {
    translator_->SetShiftDown(!release);
  }
}

void DataCapture::CaptureScancode(uint8_t scancode) {
  // Every captured press gives the keyboard one more time unit.
  if (captureTime_ != 0) RestartCaptureTimer(captureTime_);
  if (blockCount_ >= kMaxCapturedScancodes) return;
  Store(scancode);
  ++blockCount_;
  if (blockCount_ != captureTarget_) return;
  captureActive_ = 0;
  const int32_t count = blockCount_;
  platform::LogFile().Write(
      "%s QDVFUNC: soll :ncountercapture = %02X ist: nCounterx %02X\n",
      captureTarget_, count);
  if (captureCallback_ != nullptr) CallApplication(captureCallback_, count);
}

void DataCapture::CollectFrameKey(uint8_t scancode, bool release,
                                  bool extended) {
  if (blockCount_ >= kMaxFrameCharacters) return;
  // Right Alt is the extended Alt key. Without its prefix the translator
  // would take it for left Alt and turn the next key into another
  // character; with it, it follows right Alt for the AltGr characters.
  if (extended) translator_->TranslateKeystroke(kExtendedPrefix);
  const uint8_t code = static_cast<uint8_t>(scancode | (release ? 0x80 : 0));
  const uint8_t c = translator_->TranslateKeystroke(code);
  if (c == 0) return;  // modifiers, locks, a dead key waiting, no character
  Store(c);
  ++blockCount_;
}

void DataCapture::PointAt(int index) {
  writePointer_ = blockBuffers_[index];
  writeEnd_ = writePointer_ + kBufferSize;
}

void DataCapture::Store(uint8_t byte) {
  if (writePointer_ >= writeEnd_) return;  // the buffer is full
  *writePointer_++ = byte;
}

void DataCapture::StartCapture(int32_t target, int32_t second,
                               uint32_t time_unit_ms) {
  PointAt(kCaptureBuffer);
  blockCount_ = 0;
  blockBuffers_[kCaptureBuffer][0] = 0;
  captureTarget_ = target;
  captureSecond_ = second;
  captureTime_ = time_unit_ms;
  captureActive_ = 1;
  StopCaptureTimer();
  if (time_unit_ms == 0) return;
  // The first wait is ten units; a huge unit waits as long as a timer can.
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  RestartCaptureTimer(time_unit_ms > kMax / 10 ? kMax : time_unit_ms * 10);
}

void DataCapture::CaptureTimedOut() {
  const bool was_active = captureActive_ != 0;
  captureActive_ = 0;
  StopCaptureTimer();
  if (was_active && captureCallback_ != nullptr) {
    CallApplication(captureCallback_, 0);
  }
}

void DataCapture::StopCaptureTimer() { captureTimer_.Stop(); }

void DataCapture::EndCapture() {
  captureActive_ = 0;
  StopCaptureTimer();
}

void DataCapture::RestartCaptureTimer(uint32_t interval_ms) {
  captureTimer_.Start(interval_ms, timer_proc_);
}

uint8_t* DataCapture::buffer(int index) {
  if (index < 1 || index >= kBufferCount) return nullptr;
  return blockBuffers_[index];
}

uint8_t DataCapture::CharAt(DataType type, int32_t position) const {
  if (type < kTrack1 || type > kFunctionCard) return 0;
  if (position < 0 || position >= kBufferSize) return 0;
  return blockBuffers_[type][position];
}

void DataCapture::SetCallback(DataType type, QdvCallback fn) {
  if (type < kTrack1 || type > kFunctionCard) return;
  callbacks_[type] = fn;
}

}  // namespace qdvfunc
