#include "kdl/typed_key_event.h"

#include <QTest>

#include "kdl/test_registry.h"
#include "platform/keyboard.h"
#include "platform/msgloop.h"
#include "platform/scancode_keys.h"

namespace kdl {
namespace {

// The flags word of a keystroke with `scancode`.
uint32_t Flags(uint8_t scancode, bool release = false, bool was_down = false) {
  return 1u | uint32_t{scancode} << 16 | (was_down ? platform::kFlagPreviousDown : 0) |
         (release ? platform::kFlagRelease : 0);
}

class TypedKeyEventTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { platform::ResetKeyboardInput(); }

  void QtKeys_data() {
    QTest::addColumn<int>("vk");
    QTest::addColumn<int>("key");
    QTest::newRow("letter") << int{'Q'} << int{Qt::Key_Q};
    QTest::newRow("digit") << int{'7'} << int{Qt::Key_7};
    QTest::newRow("Enter") << int{platform::kVkReturn} << int{Qt::Key_Return};
    QTest::newRow("Backspace") << int{platform::kVkBack} << int{Qt::Key_Backspace};
    QTest::newRow("left Shift") << int{platform::kVkLShift} << int{Qt::Key_Shift};
    QTest::newRow("F10") << int{platform::kVkF10} << int{Qt::Key_F10};
    QTest::newRow("keypad decimal") << int{platform::kVkDecimal} << int{Qt::Key_Period};
    QTest::newRow("comma key (VK_OEM_COMMA)") << 0xBC << int{Qt::Key_Comma};
    QTest::newRow("no key") << 0xFF << int{Qt::Key_unknown};
  }
  void QtKeys() {
    QFETCH(int, vk);
    QTEST(int{QtKeyOf(static_cast<uint8_t>(vk))}, "key");
  }

  void PressCarriesTheTypedText() {
    const auto press = TypedKeyEvent(platform::kWmKeyDown, 'A', Flags(0x1E));
    QVERIFY(press != nullptr);
    QCOMPARE(press->type(), QEvent::KeyPress);
    QCOMPARE(press->key(), int{Qt::Key_A});
    QCOMPARE(press->text(), QStringLiteral("a"));
    QCOMPARE(press->nativeScanCode(), quint32{0x1E});
    QCOMPARE(press->nativeVirtualKey(), quint32{'A'});
    QVERIFY(!press->isAutoRepeat());

    const auto repeat = TypedKeyEvent(platform::kWmKeyDown, 'A', Flags(0x1E, false, true));
    QVERIFY(repeat->isAutoRepeat());

    const auto release = TypedKeyEvent(platform::kWmKeyUp, 'A', Flags(0x1E, true, true));
    QCOMPARE(release->type(), QEvent::KeyRelease);
    QCOMPARE(release->text(), QString());

    QVERIFY(TypedKeyEvent(platform::kWmTimer, 'A', 0) == nullptr);
  }

  // Shift held (as the host layer's key state knows it) changes the text
  // and shows as a modifier.
  void ShiftHeldFromTheKeyState() {
    const uint8_t shift_a[] = {0x2A, 0x1E};
    QVERIFY(platform::InjectScancodes(shift_a, sizeof shift_a));
    platform::Message message;
    QVERIFY(platform::PeekQueueMessage(&message));  // Shift
    QVERIFY(platform::PeekQueueMessage(&message));  // A
    const auto press = TypedKeyEvent(message.message, static_cast<uint8_t>(message.wparam),
                                     static_cast<uint32_t>(message.lparam));
    QCOMPARE(press->text(), QStringLiteral("A"));
    QCOMPARE(press->modifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier));
    const uint8_t release_shift[] = {0x9E, 0xAA};
    platform::InjectScancodes(release_shift, sizeof release_shift);
    while (platform::PeekQueueMessage(&message)) {
    }
  }
};

KDL_TEST_CLASS(TypedKeyEventTest);

}  // namespace
}  // namespace kdl

#include "typed_key_event_test.moc"
