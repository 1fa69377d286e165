// Time: the virtual clock that tests and offline runs use, and the machine's clock.
#include "platform/time_source.h"

#include <gtest/gtest.h>

namespace tonquil::platform {
namespace {

class TimeSource : public ::testing::Test {
 protected:
  // The choice of clock is global, so every test hands the machine's clock back, even after a
  // failed expectation.
  void TearDown() override { UseSystemTime(); }
};

TEST_F(TimeSource, VirtualClockMovesOnlyWhenTold) {
  UseVirtualTime();
  EXPECT_TRUE(VirtualTimeInUse());
  int64_t a = MonotonicNanos();
  int64_t b = MonotonicNanos();
  EXPECT_EQ(b - a, 1) << "back-to-back readings differ by the step";
  SetVirtualStepPerRead(0);
  EXPECT_EQ(MonotonicNanos(), MonotonicNanos());
  DelayMs(25);
  // A reading includes its own step, so with the step now 0 the counter still stands at b and the
  // delay lands exactly 25 ms after it.
  EXPECT_EQ(MonotonicNanos(), b + 25'000'000);
  AdvanceVirtualTime(5);
  AdvanceVirtualTime(-100);  // never backwards
  EXPECT_EQ(MonotonicNanos(), b + 25'000'005);
  SetVirtualStepPerRead(1000);
  // The step is added before the value is returned: 25,000,005 + 1,000.
  EXPECT_EQ(MonotonicNanos(), b + 25'001'005);
}

TEST_F(TimeSource, VirtualTimeOfDayCountsOnAndWrapsAtMidnight) {
  UseVirtualTime({23, 59, 59, 98});
  // With a step of 1 ns, the reading itself would complete the hundredth that 9,999,999 ns must
  // leave unfinished.
  SetVirtualStepPerRead(0);
  struct {
    int64_t advance_ns;
    TimeOfDay expected;
  } steps[] = {
      {0, {23, 59, 59, 98}}, {9'999'999, {23, 59, 59, 98}},  // hundredths truncate
      {1, {23, 59, 59, 99}}, {10'000'000, {0, 0, 0, 0}},    {3'723'450'000'000, {1, 2, 3, 45}},
  };
  // Advances accumulate across rows: 9,999,999 ns and then 1 ns make the 10 ms that turn .98 into
  // .99, and 10 ms more reach midnight.
  for (const auto& s : steps) {
    AdvanceVirtualTime(s.advance_ns);
    TimeOfDay t = GetTimeOfDay();
    EXPECT_EQ(t.hour, s.expected.hour);
    EXPECT_EQ(t.minute, s.expected.minute);
    EXPECT_EQ(t.second, s.expected.second);
    EXPECT_EQ(t.hundredths, s.expected.hundredths);
  }
  SetVirtualTimeOfDay({12, 30, 0, 0});
  AdvanceVirtualTime(1'500'000'000);
  TimeOfDay t = GetTimeOfDay();
  // In hundredths since the hour: 1.5 s after 12:30 is 180,000 + 150.
  EXPECT_EQ(t.minute * 6000 + t.second * 100 + t.hundredths, 30 * 6000 + 150);
}

TEST_F(TimeSource, MachineClockRisesAndTimeOfDayIsInRange) {
  UseSystemTime();
  EXPECT_FALSE(VirtualTimeInUse());
  int64_t a = MonotonicNanos();
  DelayMs(2);
  int64_t b = MonotonicNanos();
  // Only a lower bound, since a sleep may overrun on a busy machine.
  EXPECT_GE(b - a, 2'000'000);
  TimeOfDay t = GetTimeOfDay();
  // Second 60 is allowed for a leap second.
  EXPECT_TRUE(t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second <= 60 &&
              t.hundredths >= 0 && t.hundredths < 100);
}

}  // namespace
}  // namespace tonquil::platform
