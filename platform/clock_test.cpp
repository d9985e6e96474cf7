#include "platform/clock.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <stdlib.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/module.h"

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override { SetTimeScale(1.0); }
};

TEST_F(ClockTest, ScalesSpans) {
  struct Case {
    double scale;
    uint32_t ms;
    nanoseconds expected;
  };
  const Case kCases[] = {
      {1.0, 500, milliseconds(500)},
      {0.01, 500, milliseconds(5)},
      {0.01, 5, nanoseconds(50000)},  // below a millisecond stays exact
      {0.0, 10000, nanoseconds(0)},
      {2.5, 4, milliseconds(10)},
      {1e9, 4000000000u, std::chrono::hours(24 * 30)},  // capped
  };
  for (const Case& c : kCases) {
    ASSERT_TRUE(SetTimeScale(c.scale));
    EXPECT_EQ(c.scale, TimeScale());
    EXPECT_EQ(c.expected, ScaledDuration(c.ms)) << c.scale << " x " << c.ms;
  }
}

TEST_F(ClockTest, RefusesScalesThatAreNoFactor) {
  ASSERT_TRUE(SetTimeScale(0.5));
  for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(SetTimeScale(bad)) << bad;
    EXPECT_EQ(0.5, TimeScale());
  }
}

TEST_F(ClockTest, SleepIsScaledButTickCountsAreNot) {
  SetTimeScale(0.0001);
  uint64_t before = TickCount64();
  auto start = SteadyClock::now();
  Sleep(100000);  // 10 ms real
  auto slept = SteadyClock::now() - start;
  uint64_t ticks = TickCount64() - before;
  EXPECT_GE(slept, milliseconds(10));
  EXPECT_LT(slept, std::chrono::seconds(50)) << "100 s unscaled";
  EXPECT_GE(ticks, 9u);  // tick counts have whole milliseconds
  EXPECT_LT(ticks, 50000u);
}

TEST_F(ClockTest, TickCountIsTheLow32BitsOfTheLongCount) {
  uint64_t wide = TickCount64();
  uint32_t narrow = TickCount();
  EXPECT_LT(static_cast<uint32_t>(narrow - static_cast<uint32_t>(wide)), 10000u);
}

TEST_F(ClockTest, DeadlineEndsAfterTheScaledSpan) {
  SetTimeScale(0);
  Deadline now(1500);
  EXPECT_TRUE(now.Expired());
  EXPECT_EQ(SteadyClock::duration::zero(), now.Remaining());

  SetTimeScale(0.01);
  Deadline later(100000000);  // about 17 minutes
  EXPECT_FALSE(later.Expired());
  EXPECT_GT(later.Remaining(), std::chrono::minutes(10));
  EXPECT_LE(later.Remaining(), std::chrono::seconds(1000));

  Deadline soon(100);  // 1 ms
  while (!soon.Expired()) Sleep(10);
  EXPECT_EQ(SteadyClock::duration::zero(), soon.Remaining());
}

// When ScaleIsReadFromTheEnvironment runs this program again, the child only
// reports, by its exit status, whether it read the scale it was given.
const bool kRunAsScaleChild = [] {
  const char* expected = getenv("QDV_EXPECTED_TIME_SCALE");
  if (expected == nullptr) return false;
  _exit(strtod(expected, nullptr) == TimeScale() ? 0 : 1);
}();

// The scale comes from QDV_TIME_SCALE: the test runs this program again with
// the variable set.
TEST(ClockEnvironmentTest, ScaleIsReadFromTheEnvironment) {
  struct Case {
    const char* value;
    const char* expected;
  };
  const Case kCases[] = {
      {"0.25", "0.25"}, {"0", "0"},     {"1e-3", "0.001"},
      {"", "1"},        {"abc", "1"},   {"-2", "1"},
      {"2x", "1"},      {"nan", "1"},
  };
  for (const Case& c : kCases) {
    std::string command = "QDV_TIME_SCALE='" + std::string(c.value) +
                          "' QDV_EXPECTED_TIME_SCALE=" + c.expected + " '" +
                          ProgramPath() + "' >/dev/null 2>&1";
    EXPECT_EQ(0, system(command.c_str())) << "QDV_TIME_SCALE=" << c.value;
  }
}

}  // namespace
}  // namespace platform
