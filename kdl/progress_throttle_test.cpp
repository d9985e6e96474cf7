#include "kdl/progress_throttle.h"

#include <QTest>
#include <cstdint>
#include <iterator>

#include "kdl/test_registry.h"

namespace kdl {
namespace {

struct Report {
  int percent;
  uint64_t now;
  bool due;
};

class ProgressThrottleTest : public QObject {
  Q_OBJECT

 private slots:
  void PaintsOnChangeOrAfterTheInterval() {
    constexpr Report kReports[] = {
        {0, 1000, true},   // the first report of a call
        {0, 1001, false},  // the same percentage at once
        {0, 1049, false},  // ... until 50 ms have passed
        {0, 1050, true},   // ... then once more
        {0, 1060, false},  // the interval counts from there
        {1, 1061, true},   // a new percentage at once
        {1, 1062, false},  // ... and only once
        {0, 1063, true},   // back down is a change too
        {0, 9000, true},   // a long pause
    };
    static_assert(std::size(kReports) == 9);
    ProgressThrottle throttle;
    for (size_t i = 0; i < std::size(kReports); ++i) {
      const Report& r = kReports[i];
      QVERIFY2(throttle.Due(r.percent, r.now) == r.due, qPrintable(QString::number(i)));
    }
  }

  // A new library call paints its first report, whatever the last call did.
  void ResetMakesTheNextReportDue() {
    ProgressThrottle throttle;
    QVERIFY(throttle.Due(100, 500));
    throttle.Reset();
    QVERIFY(throttle.Due(100, 501));
    QVERIFY(!throttle.Due(100, 502));
  }

  // The tick count's start is arbitrary; a clock near 0 works like any.
  void FirstReportAtTimeZero() {
    ProgressThrottle throttle;
    QVERIFY(throttle.Due(0, 0));
    QVERIFY(!throttle.Due(0, 49));
    QVERIFY(throttle.Due(0, 50));
  }
};

KDL_TEST_CLASS(ProgressThrottleTest);

}  // namespace
}  // namespace kdl

#include "progress_throttle_test.moc"
