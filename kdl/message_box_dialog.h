// The window program's message boxes: the host layer's MessageBox
// (platform/ui.h) shown as Qt dialogs. kdl shows every box of its own
// through platform::ShowMessageBox, and the libraries it loads show theirs
// the same way, so one handler serves both and tests answer all of them by
// script (platform::ScriptedMessageBoxes).
//
// A box is modal for the whole application and owned by the window given at
// installation (the main window). Its buttons and icon follow the request;
// the answer is the Windows value of the button pressed (kIdYes ...), and
// closing the box by its close button or Escape gives the answer Windows
// gave: Cancel or No where the box has one, else its only button.
//
// Thread: the GUI thread; the handler is installed for the life of the
// returned object and the previous one restored after.
#ifndef QDV_KDL_MESSAGE_BOX_DIALOG_H_
#define QDV_KDL_MESSAGE_BOX_DIALOG_H_

#include <QPointer>
#include <QWidget>

#include "platform/ui.h"

namespace kdl {

// Shows one box owned by `owner` (may be null) and returns the button.
int ShowMessageBoxDialog(QWidget* owner, const platform::MessageBoxRequest& request);

class MessageBoxDialogs {
 public:
  explicit MessageBoxDialogs(QWidget* owner);
  ~MessageBoxDialogs();
  MessageBoxDialogs(const MessageBoxDialogs&) = delete;
  MessageBoxDialogs& operator=(const MessageBoxDialogs&) = delete;

 private:
  QPointer<QWidget> owner_;
  platform::MessageBoxHandler previous_;
};

}  // namespace kdl

#endif  // QDV_KDL_MESSAGE_BOX_DIALOG_H_
