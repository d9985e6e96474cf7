// How a captured reply code is written to the log. Typed replies are read
// with the device service library's raw capture, which stores every
// scancode that comes, a reader's frame keys included: a card swiped (or a
// barcode scanned) while the library waits for a reply is captured as well.
// So that no track data reaches the log, a captured code is shown only
// outside reader frames: from a frame key (0x62..0x67) up to and including
// the next press of the same key, every code is written as "--". The frames
// are followed across the captures of one operation (OpenKeyboard starts
// over); everything else of the log lines stays as it is.
//
// The one gap: a frame whose key came before the capture began (the device
// service library's hook took it as a frame start) is not seen here, so
// its codes captured after it are shown.
//
// Thread: the library's one calling thread.
#ifndef QDV_QDVI32_CAPTURED_CODE_MASK_H_
#define QDV_QDVI32_CAPTURED_CODE_MASK_H_

#include <stdint.h>

#include <string>

namespace qdvi32 {

class CapturedCodeMask {
 public:
  // The next captured code, in the order captured: whether it is hidden.
  bool Hide(uint8_t code);
  // The last capture brought no code.
  void Nothing() { last_hidden_ = false; }
  bool last_hidden() const { return last_hidden_; }
  void Reset();

 private:
  uint8_t open_frame_ = 0;
  bool last_hidden_ = false;
};

// The library's one mask.
CapturedCodeMask& CaptureMask();

// `code` as `format` prints it ("%02X", "%X"), or "--" when hidden.
std::string LoggedCode(uint8_t code, bool hidden, const char* format = "%02X");
// The reply of the last capture wait, for its log line.
inline std::string LoggedReply(uint8_t reply, const char* format = "%02X") {
  return LoggedCode(reply, CaptureMask().last_hidden(), format);
}

}  // namespace qdvi32

#endif  // QDV_QDVI32_CAPTURED_CODE_MASK_H_
