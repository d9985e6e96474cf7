// The device service library's reader frames, followed from outside: the
// keyboard types each datum between two presses of its data type's frame
// key (scancodes 0x62..0x67, type = scancode - 0x61), and the library's
// hook drops an open frame, without a word, when another type's frame key
// comes. The kit's own hook (installed in front of the library's) shows
// each keystroke to a FrameWatch first, which says when a frame opens,
// closes or is cut off, so the kit can report the cut.
//
// Frame keys count as the library counts them: a press that is not an
// extended key and comes without Alt (flags byte AND 0xB7 = 0), outside a
// raw capture (during one, the library stores frame keys as captured
// scancodes).
//
// Plain value type; no threads.
#ifndef QDV_POS_FRAME_WATCH_H_
#define QDV_POS_FRAME_WATCH_H_

#include <stdint.h>

namespace qdvpos {

// The data type whose frame key `flags_word` (a WH_KEYBOARD hook's lparam:
// scancode in bits 16-23, flags in bits 24-31) presses; 0 for any other
// keystroke.
uint8_t FrameKeyType(uint32_t flags_word);

class FrameWatch {
 public:
  enum class Change : uint8_t { kNone, kOpened, kClosed, kCut };
  struct Step {
    Change change = Change::kNone;
    uint8_t type = 0;      // the frame opened, closed, or that cut
    uint8_t cut_type = 0;  // kCut: the frame cut off
  };

  // One keystroke; `capturing` while the library runs a raw capture.
  Step OnKeystroke(uint32_t flags_word, bool capturing);
  uint8_t open_type() const { return open_; }
  void Reset() { open_ = 0; }

 private:
  uint8_t open_ = 0;
};

}  // namespace qdvpos

#endif  // QDV_POS_FRAME_WATCH_H_
