/*
 * Turns a Windows-style key message into a Qt key event. TypedKeyEvent filters the message, then
 * joins three independent answers: the key from QtKeyOf, the modifiers from the current key state,
 * and the text from the US layout. Key and text can differ, as the key ignores Shift while the
 * text is computed from the message's flags.
 */
#include "kdl/typed_key_event.h"

#include <iterator>

#include "platform/keyboard.h"
#include "platform/msgloop.h"
#include "platform/scancode_keys.h"

namespace kdl {
namespace {

struct KeyName {
  uint8_t vk;
  Qt::Key key;
};

// Virtual keys whose Qt key is not their character.
constexpr KeyName kKeys[] = {
    {platform::kVkBack, Qt::Key_Backspace},
    {platform::kVkTab, Qt::Key_Tab},
    {platform::kVkClear, Qt::Key_Clear},
    {platform::kVkReturn, Qt::Key_Return},
    {platform::kVkShift, Qt::Key_Shift},
    {platform::kVkControl, Qt::Key_Control},
    {platform::kVkMenu, Qt::Key_Alt},
    {platform::kVkPause, Qt::Key_Pause},
    {platform::kVkCapital, Qt::Key_CapsLock},
    {platform::kVkEscape, Qt::Key_Escape},
    {platform::kVkSpace, Qt::Key_Space},
    {platform::kVkPrior, Qt::Key_PageUp},
    {platform::kVkNext, Qt::Key_PageDown},
    {platform::kVkEnd, Qt::Key_End},
    {platform::kVkHome, Qt::Key_Home},
    {platform::kVkLeft, Qt::Key_Left},
    {platform::kVkUp, Qt::Key_Up},
    {platform::kVkRight, Qt::Key_Right},
    {platform::kVkDown, Qt::Key_Down},
    {platform::kVkInsert, Qt::Key_Insert},
    {platform::kVkDelete, Qt::Key_Delete},
    {platform::kVkNumLock, Qt::Key_NumLock},
    {platform::kVkScroll, Qt::Key_ScrollLock},
    {platform::kVkLShift, Qt::Key_Shift},
    {platform::kVkRShift, Qt::Key_Shift},
    {platform::kVkLControl, Qt::Key_Control},
    {platform::kVkRControl, Qt::Key_Control},
    {platform::kVkLMenu, Qt::Key_Alt},
    {platform::kVkRMenu, Qt::Key_Alt},
};
static_assert(std::size(kKeys) == 29);

// F1 to F24 are consecutive in both numberings.
constexpr int kFunctionKeys = 24;

// Reads the state at the time of the call, not from the message, so the event must be built while
// the keystroke is being handled. Only bit 0x80 counts as held.
Qt::KeyboardModifiers HeldModifiers() {
  Qt::KeyboardModifiers held;
  const auto down = [](uint8_t vk) { return (platform::GetKeyState(vk) & 0x80) != 0; };
  if (down(platform::kVkShift)) held |= Qt::ShiftModifier;
  if (down(platform::kVkControl)) held |= Qt::ControlModifier;
  if (down(platform::kVkMenu)) held |= Qt::AltModifier;
  return held;
}

bool IsKeyMessage(uint32_t message) {
  return message == platform::kWmKeyDown || message == platform::kWmKeyUp ||
         message == platform::kWmSysKeyDown || message == platform::kWmSysKeyUp;
}

}  // namespace

// The order matters: the table comes first, then the ranges whose codes map by arithmetic, and
// last the character lookup. A key that none of them knows gives Key_unknown, never a failure.
Qt::Key QtKeyOf(uint8_t vk) {
  for (const KeyName& name : kKeys) {
    if (name.vk == vk) return name.key;
  }
  // Qt numbers these keys by their ASCII codes, so 'A' (0x41) is Qt::Key_A without a table entry.
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return static_cast<Qt::Key>(vk);
  if (vk >= platform::kVkF1 && vk < platform::kVkF1 + kFunctionKeys) {
    return static_cast<Qt::Key>(Qt::Key_F1 + (vk - platform::kVkF1));
  }
  // The keypad and the punctuation keys: the key of the character they type.
  const char c = platform::UsCharacter(vk, /*shift=*/false, /*caps_lock=*/false);
  // Qt's codes for printable ASCII keys are the characters themselves, with letters in upper case;
  // ';' gives 0x3B, Qt::Key_Semicolon. The bounds keep out 0, blank and control characters.
  if (c > ' ' && c < 0x7F) return static_cast<Qt::Key>(QChar(c).toUpper().unicode());
  return Qt::Key_unknown;
}

// Returns null for a message that is not a key press or release, so the caller must test the
// result.
std::unique_ptr<QKeyEvent> TypedKeyEvent(uint32_t message, uint8_t vk, uint32_t flags) {
  if (!IsKeyMessage(message)) return nullptr;
  const bool press = message == platform::kWmKeyDown || message == platform::kWmSysKeyDown;
  const char c = press ? platform::UsCharacterOf(vk, flags) : 0;
  const QString text = c != 0 ? QString(QChar::fromLatin1(c)) : QString();
  // Moves the scan code from bit 16 down to bit 0: 0x001E0000 becomes 0x1E.
  const quint32 scancode = (flags & platform::kFlagScancodeMask) >> 16;
  // In the Windows layout a release also has the previous-down flag set, so auto-repeat needs a
  // press as well.
  return std::make_unique<QKeyEvent>(
      press ? QEvent::KeyPress : QEvent::KeyRelease, QtKeyOf(vk), HeldModifiers(), scancode, vk,
      /*nativeModifiers=*/0, text, press && (flags & platform::kFlagPreviousDown) != 0);
}

}  // namespace kdl
