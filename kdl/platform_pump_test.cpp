#include "kdl/platform_pump.h"

#include <QPlainTextEdit>
#include <QTest>

#include "kdl/test_registry.h"
#include "platform/keyboard.h"
#include "platform/msgloop.h"

namespace kdl {
namespace {

// How long a wait for something that comes on its own may take on a
// loaded machine before the test gives up; passing tests never wait it out.
constexpr int kPatienceMs = 30000;

// Set-1 make and break codes of Shift+"h", "i", Enter, "1".
constexpr uint8_t kTypedHi1[] = {0x2A, 0x23, 0xA3, 0xAA, 0x17, 0x97, 0x1C, 0x9C, 0x02, 0x82};

uint32_t g_timer_ticks = 0;
void QDV_STDCALL CountTick(platform::WindowHandle, uint32_t, uintptr_t, uint32_t) {
  ++g_timer_ticks;
}

class PlatformPumpTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    platform::ResetKeyboardInput();
    memo_ = std::make_unique<QPlainTextEdit>();
    memo_->show();
    memo_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(memo_.get(), kPatienceMs));
    memo_->setFocus();
  }
  void cleanup() { memo_.reset(); }

  // Keystrokes no hook swallowed arrive in the focused widget as typed text.
  void TypedKeysReachTheFocusedWidget() {
    PlatformPump pump;
    QVERIFY(platform::InjectScancodes(kTypedHi1, sizeof kTypedHi1));
    QTRY_COMPARE_WITH_TIMEOUT(memo_->toPlainText(), QStringLiteral("Hi\n1"), kPatienceMs);
  }

  // A library call pumps on its own: while paused nothing is taken, and what
  // is left is delivered when the pump resumes.
  void PausedPumpLeavesTheQueueAlone() {
    PlatformPump pump;
    pump.Pause();
    QVERIFY(platform::InjectScancodes(kTypedHi1, sizeof kTypedHi1));
    QTest::qWait(50);
    QCOMPARE(memo_->toPlainText(), QString());
    QCOMPARE(platform::QueuedKeystrokes(), size_t{10});
    pump.Resume();
    QTRY_COMPARE_WITH_TIMEOUT(memo_->toPlainText(), QStringLiteral("Hi\n1"), kPatienceMs);
  }

  // The host layer's thread timers run while Qt's loop waits.
  void ThreadTimersRunInsideQtsLoop() {
    PlatformPump pump;
    g_timer_ticks = 0;
    const uintptr_t id = platform::SetThreadTimer(nullptr, 0, 1, &CountTick);
    QVERIFY(id != 0);
    QTRY_VERIFY_WITH_TIMEOUT(g_timer_ticks >= 3, kPatienceMs);
    platform::KillThreadTimer(nullptr, id);
  }

  void NoKeySinkAfterThePumpIsGone() {
    { PlatformPump pump; }
    QVERIFY(platform::InjectScancodes(kTypedHi1, sizeof kTypedHi1));
    while (platform::PumpOne()) {
    }
    QCOMPARE(memo_->toPlainText(), QString());
  }

 private:
  std::unique_ptr<QPlainTextEdit> memo_;
};

KDL_TEST_CLASS(PlatformPumpTest);

}  // namespace
}  // namespace kdl

#include "platform_pump_test.moc"
