// What the keyboard hook does with one keystroke: it finds the keyboard's
// peripheral data in the keystroke stream and keeps it, and it runs the raw
// capture of scancodes the interface library reads the keyboard's replies
// with.
//
// Frames: the keyboard types a card track, a barcode, a key lock position or
// a function card between two presses of the same frame key (scancodes
// 0x62..0x67, one per data type). Inside a frame every keystroke is
// swallowed; presses (and Alt, pressed or released; right Alt with its
// prefix, so AltGr characters come out right) are translated into
// characters with the translator and stored in that type's buffer; the end
// key stores a terminating zero and calls the type's callback with the
// number of characters. A frame key of another type drops the open frame
// without a callback and opens its own.
//
// Capture: StartCapture arms a capture of `target` scancodes, stored as they
// are in the capture buffer, with a time-out that starts at ten times the
// time unit and is restarted at every captured press with the unit itself.
// While it runs every keystroke is swallowed and frame keys are captured like
// any other. The capture callback gets the count when the target is reached,
// 0 when the time-out passes first.
//
// Keystrokes come as the flags word of a WH_KEYBOARD hook (scancode in bits
// 16..23; bits 24..31: extended 0x01, Alt held 0x20, key was down 0x40,
// release 0x80). OnKeystroke answers whether the keystroke is swallowed.
//
// Bounds: a frame keeps at most 511 characters and a capture at most 512
// scancodes; later keystrokes are swallowed without being stored. No byte,
// the terminating zero included, is ever written outside the buffer it
// belongs to: a frame that ends after a capture filled the capture buffer
// stores no terminator.
//
// Callbacks run with the state already updated (the frame closed, the
// capture ended), so a callback may arm a new capture or pump messages that
// open a new frame without that work being undone when it returns.
//
// Buffers are owned here and live as long as the object. Thread: the
// thread that pumps the keystrokes; the capture timer is a thread timer of
// the thread that armed (or last extended) the capture, and stopping it
// from another thread stops it there. Not thread-safe.
#ifndef QDV_QDVFUNC_DATA_CAPTURE_H_
#define QDV_QDVFUNC_DATA_CAPTURE_H_

#include <stdint.h>

#include "common/qdvfunc.h"
#include "platform/msgloop.h"
#include "qdvfunc/scancode_translator.h"
#include "qdvfunc/thread_timer.h"

namespace qdvfunc {

// Data types: the buffer index, and the frame key minus 0x61.
enum DataType : uint8_t {
  kNoFrame = 0,
  kTrack1 = 1,
  kTrack2 = 2,
  kTrack3 = 3,
  kBarcode = 4,
  kKeylock = 5,
  kFunctionCard = 6,
};
constexpr int kDataTypeCount = 6;
constexpr int kCaptureBuffer = 7;
constexpr int kBufferCount = 8;  // index 0 holds nothing
constexpr int32_t kBufferSize = QDVFUNC_BUFFER_SIZE;

constexpr uint8_t kFirstFrameKey = 0x62;
constexpr uint8_t kLastFrameKey = 0x67;

class DataCapture {
 public:
  // `translator` and `timer_proc` (the capture time-out's procedure, which
  // calls CaptureTimedOut) must outlive this object.
  DataCapture(ScancodeTranslator* translator, platform::TimerProc timer_proc)
      : translator_(translator), timer_proc_(timer_proc) {}

  // One keystroke with a non-negative hook code; true = swallowed.
  bool OnKeystroke(uint32_t flags_word);

  // qdv_capture_data: arms a capture of `target` scancodes into the capture
  // buffer; time 0 waits without a time-out. `second` is kept, unused.
  void StartCapture(int32_t target, int32_t second, uint32_t time_unit_ms);
  // CaptureTimerProc: the time-out has passed.
  void CaptureTimedOut();
  // The time-out stops; a capture in progress stays armed.
  void StopCaptureTimer();
  // qdv_close: a capture in progress ends without a callback, and its
  // time-out stops.
  void EndCapture();
  bool capturing() const { return captureActive_ != 0; }

  // Buffer 1..6 (data types) or 7 (capture); nullptr for another index.
  uint8_t* buffer(int index);
  // The byte at `position` of data type `type`'s buffer; 0 outside 0..511.
  uint8_t CharAt(DataType type, int32_t position) const;

  // nullptr stops the calls. `type` 1..6.
  void SetCallback(DataType type, QdvCallback fn);
  void SetCaptureCallback(QdvCallback fn) { captureCallback_ = fn; }
  QdvCallback CaptureCallback() const { return captureCallback_; }

  DataType block_type() const { return static_cast<DataType>(blockType_); }
  int32_t block_count() const { return blockCount_; }
  uintptr_t capture_timer() const { return captureTimer_.id(); }

 private:
  bool HandleFrameKey(uint8_t type);
  void TrackModifiers(uint8_t scancode, bool release);
  void CaptureScancode(uint8_t scancode);
  void CollectFrameKey(uint8_t scancode, bool release, bool extended);
  void PointAt(int index);
  void Store(uint8_t byte);
  void RestartCaptureTimer(uint32_t interval_ms);

  ScancodeTranslator* translator_;
  platform::TimerProc timer_proc_;

  // Where the next byte goes, and the end of the buffer it points into.
  uint8_t* writePointer_ = blockBuffers_[0];
  uint8_t* writeEnd_ = blockBuffers_[0];
  int32_t blockCount_ = 0;
  uint8_t blockType_ = kNoFrame;

  uint32_t captureActive_ = 0;
  int32_t captureTarget_ = 0;
  int32_t captureSecond_ = 0;
  uint32_t captureTime_ = 0;
  ThreadTimer captureTimer_;
  QdvCallback captureCallback_ = nullptr;
  QdvCallback callbacks_[kDataTypeCount + 1] = {};  // index 0 unused

  // Last, so that a write past the capture buffer would leave the object
  // (where the sanitizers see it) rather than corrupt a field quietly.
  uint8_t blockBuffers_[kBufferCount][kBufferSize] = {};
};

}  // namespace qdvfunc

#endif  // QDV_QDVFUNC_DATA_CAPTURE_H_
