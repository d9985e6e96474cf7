/*
 * Turns a message box request into a QMessageBox and the pressed button back into the host layer's
 * id, using one table for each direction. MessageBoxDialogs installs this translation as the host
 * layer's handler and puts the earlier handler back when it is destroyed.
 */
#include "kdl/message_box_dialog.h"

#include <QMessageBox>
#include <iterator>
#include <utility>

#include "kdl/byte_text.h"

namespace kdl {
namespace {

struct ButtonSet {
  platform::MessageButtons buttons;
  QMessageBox::StandardButtons qt;
  QMessageBox::StandardButton escape;  // what closing the box answers
};

// The escape button of each row must be one of that row's own buttons, since Qt accepts only a
// button the box holds.
constexpr ButtonSet kButtonSets[] = {
    {platform::MessageButtons::kOk, QMessageBox::Ok, QMessageBox::Ok},
    {platform::MessageButtons::kOkCancel, QMessageBox::Ok | QMessageBox::Cancel,
     QMessageBox::Cancel},
    {platform::MessageButtons::kAbortRetryIgnore,
     QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Abort},
    {platform::MessageButtons::kYesNoCancel,
     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel},
    {platform::MessageButtons::kYesNo, QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
    {platform::MessageButtons::kRetryCancel, QMessageBox::Retry | QMessageBox::Cancel,
     QMessageBox::Cancel},
};
static_assert(std::size(kButtonSets) == 6);

struct Answer {
  QMessageBox::StandardButton qt;
  int id;
};

// Covers each button used in kButtonSets; a new button there needs a row here, or pressing it
// would be answered with FirstButton.
constexpr Answer kAnswers[] = {
    {QMessageBox::Ok, platform::kIdOk},         {QMessageBox::Cancel, platform::kIdCancel},
    {QMessageBox::Abort, platform::kIdAbort},   {QMessageBox::Retry, platform::kIdRetry},
    {QMessageBox::Ignore, platform::kIdIgnore}, {QMessageBox::Yes, platform::kIdYes},
    {QMessageBox::No, platform::kIdNo},
};
static_assert(std::size(kAnswers) == 7);

QMessageBox::Icon IconOf(platform::MessageIcon icon) {
  switch (icon) {
    case platform::MessageIcon::kError:
      return QMessageBox::Critical;
    case platform::MessageIcon::kQuestion:
      return QMessageBox::Question;
    case platform::MessageIcon::kWarning:
      return QMessageBox::Warning;
    case platform::MessageIcon::kInformation:
      return QMessageBox::Information;
    // kNone leaves the switch and ends at NoIcon, as would a value outside the enumeration.
    case platform::MessageIcon::kNone:
      break;
  }
  return QMessageBox::NoIcon;
}

const ButtonSet& ButtonSetOf(platform::MessageButtons buttons) {
  for (const ButtonSet& set : kButtonSets) {
    if (set.buttons == buttons) return set;
  }
  return kButtonSets[0];
}

}  // namespace

int ShowMessageBoxDialog(QWidget* owner, const platform::MessageBoxRequest& request) {
  const ButtonSet& set = ButtonSetOf(request.buttons);
  QMessageBox box(IconOf(request.icon), LibraryText(request.caption), LibraryText(request.text),
                  set.qt, owner);
  // This has to follow the constructor, which adds the buttons it chooses from.
  box.setEscapeButton(set.escape);
  const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const Answer& answer : kAnswers) {
    if (answer.qt == pressed) return answer.id;
  }
  return platform::FirstButton(request.buttons);
}

MessageBoxDialogs::MessageBoxDialogs(QWidget* owner) : owner_(owner) {
  // The handler keeps a pointer to this object, so it must not outlive it. The QPointer turns null
  // when the window is destroyed, and a later box then simply has no owner.
  previous_ = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& request) {
    return ShowMessageBoxDialog(owner_.data(), request);
  });
}

// Nested instances must end in reverse order of creation, because each puts back the handler it
// found.
MessageBoxDialogs::~MessageBoxDialogs() { platform::SetMessageBoxHandler(std::move(previous_)); }

}  // namespace kdl
