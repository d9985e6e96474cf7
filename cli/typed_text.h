// Collects what the keyboard types after a command, as the window program's
// information dialog lets the version string arrive in its focused text
// field: while the object lives, keystrokes no hook swallowed go to it
// (platform::SetKeySink), and Collect() pumps the thread's messages until
// the keyboard has gone quiet.
//
// The virtual keyboard queues its typed reply before the sending call
// returns, and a real one starts typing within a fraction of a second; so
// Collect() ends once no keystroke has come for a quiet span after the
// last one (or after the start), and in any case after a longest span. Both
// spans go through the platform clock, so QDV_TIME_SCALE shortens them.
//
// Thread: make it, call Collect() and destroy it on the thread that pumps.
// One collector at a time: it replaces any key sink set before and sets
// none when it goes.
#ifndef QDV_CLI_TYPED_TEXT_H_
#define QDV_CLI_TYPED_TEXT_H_

#include <cstdint>
#include <string>

namespace qdv {

class TypedText {
 public:
  // Milliseconds before scaling.
  static constexpr uint32_t kQuietMs = 500;
  static constexpr uint32_t kLongestMs = 10000;  // the dialog's own wait

  TypedText();
  ~TypedText();
  TypedText(const TypedText&) = delete;
  TypedText& operator=(const TypedText&) = delete;

  // Pumps until the keyboard is quiet; returns the characters typed since
  // the object was made (Enter as a line break). Keys that type nothing
  // (Shift, function keys) leave no trace.
  std::string Collect();

 private:
  static void Sink(void* context, uint32_t message, uint8_t vk, uint32_t flags);

  std::string text_;
  size_t keystrokes_ = 0;  // key presses seen, typing or not
};

}  // namespace qdv

#endif  // QDV_CLI_TYPED_TEXT_H_
