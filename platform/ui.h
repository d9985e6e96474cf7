// Message boxes: the host layer's MessageBox. The libraries show a box and
// wait for the button pressed; what a box looks like is the program's
// business, so the program installs a handler: a Qt dialog in the window
// program, stderr in the command-line program, scripted answers in tests.
//
// A box has a caption, a text, a set of buttons and an icon; the handler
// returns the button pressed as the Windows value (kIdOk, kIdCancel, ...).
// The handler is called on the thread that shows the box, with no lock held,
// so it may block (a modal dialog) or show a box itself. Setting and reading
// the handler is thread-safe; a box already being shown keeps the handler it
// started with.
//
// The default handler, also used while none is set, writes one line
// "<caption>: <text>" (just the text when the caption is empty) to stderr
// and answers with the box's first button: OK for kOk and kOkCancel, Abort,
// Yes for kYesNo and kYesNoCancel, Retry for kRetryCancel. Caption and text
// are written as given: blanks kept, line breaks in the text kept.
#ifndef QDV_PLATFORM_UI_H_
#define QDV_PLATFORM_UI_H_

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/calling_convention.h"

namespace platform {

// The button sets, numbered as the MB_ button flags of Windows.
enum class MessageButtons : unsigned {
  kOk = 0x0,
  kOkCancel = 0x1,
  kAbortRetryIgnore = 0x2,
  kYesNoCancel = 0x3,
  kYesNo = 0x4,
  kRetryCancel = 0x5,
};

// The icons, numbered as the MB_ICON flags of Windows.
enum class MessageIcon : unsigned {
  kNone = 0x00,
  kError = 0x10,
  kQuestion = 0x20,
  kWarning = 0x30,
  kInformation = 0x40,
};

// The buttons pressed, with the values of Windows' IDOK ... IDNO.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

struct MessageBoxRequest {
  std::string caption;
  std::string text;
  MessageButtons buttons = MessageButtons::kOk;
  MessageIcon icon = MessageIcon::kNone;
};

// The answer a box gives when nobody chooses: its first button.
QDV_EXPORT int FirstButton(MessageButtons buttons);

// Returns the button pressed.
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Shows a box through the current handler and returns the button pressed.
// Example: ShowMessageBox({.caption = "Error", .text = "..."}).
QDV_EXPORT int ShowMessageBox(const MessageBoxRequest& request);

// Installs `handler`; an empty one restores the default. Returns the handler
// it replaces (empty when that was the default).
QDV_EXPORT MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The current handler (empty while the default is used).
QDV_EXPORT MessageBoxHandler GetMessageBoxHandler();

// The default handler: the stderr line and the first button.
QDV_EXPORT int WriteMessageBoxToStderr(const MessageBoxRequest& request);

// For tests: while it lives, boxes are answered from a queue and recorded.
// Queued answers are given in order, whatever the box's buttons; once the
// queue is empty a box gets its first button. The destructor puts back the
// handler that was there before. Boxes may come from any thread.
class QDV_EXPORT ScriptedMessageBoxes {
 public:
  ScriptedMessageBoxes();
  ~ScriptedMessageBoxes();
  ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
  ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

  // Queues the answer to the next box not yet answered.
  void Answer(int button);
  // The boxes shown so far, oldest first.
  std::vector<MessageBoxRequest> shown() const;
  // Answers queued but not yet given.
  size_t pending() const;

 private:
  int Handle(const MessageBoxRequest& request);

  mutable std::mutex mutex_;
  std::deque<int> answers_;
  std::vector<MessageBoxRequest> shown_;
  MessageBoxHandler previous_;
};

}  // namespace platform

#endif  // QDV_PLATFORM_UI_H_
