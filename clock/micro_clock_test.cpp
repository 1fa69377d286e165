// The 10-microsecond clock under the virtual clock: units, restarts, the self-test
// and the time-of-day fallback.
#include "clock/micro_clock.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/run_time.h"
#include "platform/time_source.h"

namespace tonquil::clock {
namespace {

constexpr int64_t kUnitNs = 10'000;  // one clock unit, 10 µs

class MicroClockTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({12, 0, 0, 0}); }
  void TearDown() override {
    platform::SetExitStep(nullptr);
    platform::UseSystemTime();
  }
  // A fresh clock at the given time of day; step_per_read 0 makes the self-test fail.
  static void Start(platform::TimeOfDay tod, int64_t step_per_read = 1) {
    platform::SetExitStep(nullptr);
    platform::UseVirtualTime(tod);
    InitClock();
    platform::SetVirtualStepPerRead(step_per_read);
    StartClock();
    platform::SetVirtualStepPerRead(0);  // from here on, readings move only when told
  }
};

TEST_F(MicroClockTest, ReadsInUnitsOfTenMicroseconds) {
  int64_t r0 = ReadClock();
  EXPECT_GE(r0, 2500) << "the self-test's 25 ms have passed";
  EXPECT_LT(r0, 2510);
  struct {
    int64_t advance_ns;
    int32_t units;
  } steps[] = {{kUnitNs, 1}, {1'000'000, 100}, {1'000'000'000, 100'000}, {123 * kUnitNs, 123}, {0, 0}};
  int32_t before = r0;
  for (const auto& s : steps) {
    platform::AdvanceVirtualTime(s.advance_ns);
    int32_t now = ReadClock();
    EXPECT_EQ(now - before, s.units) << "after " << s.advance_ns << " ns";
    before = now;
  }
}

TEST_F(MicroClockTest, ReadingsNeverFallWhileTimeCreeps) {
  platform::SetVirtualStepPerRead(3'000);  // 3 µs per reading: less than a unit
  int32_t first = ReadClock();
  int32_t last = first;
  for (int i = 0; i < 1000; ++i) {
    int32_t r = ReadClock();
    ASSERT_GE(r, last);
    last = r;
  }
  // 1000 readings of 3 µs each: 3 ms, 300 units.
  EXPECT_NEAR(last - first, 300, 1);
}

TEST_F(MicroClockTest, StopFreezesAndStartBeginsAgainFromZero) {
  platform::AdvanceVirtualTime(5'000'000'000);
  int32_t running = ReadClock();
  EXPECT_GT(running, 500'000);
  StopClock();
  int32_t stopped = ReadClock();
  EXPECT_GE(stopped, running);
  platform::AdvanceVirtualTime(1'000'000'000);
  EXPECT_EQ(ReadClock(), stopped) << "a stopped clock stands still";
  StopClock();  // not installed: no effect
  EXPECT_EQ(ReadClock(), stopped);

  platform::SetVirtualStepPerRead(1);
  StartClock();  // what the start of playback does after StopClock
  platform::SetVirtualStepPerRead(0);
  int32_t restarted = ReadClock();
  EXPECT_GE(restarted, 2500);
  EXPECT_LT(restarted, 2510);
  platform::AdvanceVirtualTime(10 * kUnitNs);
  EXPECT_EQ(ReadClock(), restarted + 10);
}

TEST_F(MicroClockTest, StartWhileRunningChangesNothing) {
  platform::AdvanceVirtualTime(700 * kUnitNs);
  int64_t before = ReadClock();
  StartClock();  // no reset, no self-test delay
  EXPECT_EQ(ReadClock(), before);
}

TEST_F(MicroClockTest, BeforeTheFirstStartTheClockReadsZero) {
  platform::SetExitStep(nullptr);
  platform::UseVirtualTime();
  InitClock();
  platform::AdvanceVirtualTime(1'000'000'000);
  EXPECT_EQ(ReadClock(), 0);
}

// 64 bits: a reading hours on is still later than the earlier one.
TEST_F(MicroClockTest, ReadingCountsOnPast32Bits) {
  int64_t r0 = ReadClock();
  platform::AdvanceVirtualTime((int64_t{1} << 33) * kUnitNs);  // about 23 h 52 min
  EXPECT_EQ(ReadClock(), r0 + (int64_t{1} << 33));
}

// A counter that stands still (two equal readings) gives the time of day from start-up.
TEST_F(MicroClockTest, StandingCounterFallsBackToTimeOfDay) {
  Start({12, 0, 0, 0}, /*step_per_read=*/0);
  // The reading counts from start-up, so the self-test's 25 ms are in it: 2 hundredths.
  EXPECT_EQ(ReadClock(), 2000);
  platform::AdvanceVirtualTime(1'000'000'000);
  EXPECT_EQ(ReadClock(), 102'000);
  platform::AdvanceVirtualTime(3'000'000);  // below the time of day's hundredths
  EXPECT_EQ(ReadClock(), 102'000);
  // For good: neither StopClock nor StartClock brings the timer back or restarts the count.
  StopClock();
  platform::SetVirtualStepPerRead(1);
  StartClock();
  platform::SetVirtualStepPerRead(0);
  EXPECT_EQ(ReadClock(), 102'000);
}

// Two readings that differ by a single nanosecond prove a running counter.
TEST_F(MicroClockTest, FastMachineKeepsTheTimer) {
  int64_t r0 = ReadClock();
  platform::AdvanceVirtualTime(3'000'000);
  EXPECT_EQ(ReadClock() - r0, 300) << "3 ms at 10 µs resolution: not the time of day";
}

TEST_F(MicroClockTest, FallbackAcrossMidnightAddsOneDay) {
  Start({23, 59, 59, 0}, /*step_per_read=*/0);
  platform::SetVirtualTimeOfDay({0, 0, 1, 0});
  EXPECT_EQ(ReadClock(), 200'000);  // 2 s
  platform::SetVirtualTimeOfDay({23, 59, 59, 50});
  EXPECT_EQ(ReadClock(), 50'000) << "before midnight: no day added";
}

TEST(MicroClockTimeOfDay, MillisecondsSinceMidnight) {
  struct {
    platform::TimeOfDay tod;
    int32_t ms;
  } cases[] = {
      {{0, 0, 0, 0}, 0},
      {{0, 0, 0, 1}, 10},
      {{12, 34, 56, 78}, 45'296'780},
      {{23, 59, 59, 99}, 86'399'990},
  };
  for (const auto& c : cases) {
    platform::UseVirtualTime(c.tod);
    platform::SetVirtualStepPerRead(0);
    EXPECT_EQ(TimeOfDayMs(), c.ms) << c.tod.hour << ":" << c.tod.minute << ":" << c.tod.second;
  }
  platform::UseSystemTime();
}

int g_older_step_runs = 0;
void OlderStep() {
  platform::SetExitStep(nullptr);
  ++g_older_step_runs;
}

TEST_F(MicroClockTest, ExitStepStopsTheClockAndPassesTheChainOn) {
  platform::SetExitStep(OlderStep);
  g_older_step_runs = 0;
  InitClock();
  InitClock();  // linked once only
  platform::SetVirtualStepPerRead(1);
  StartClock();
  platform::SetVirtualStepPerRead(0);
  platform::RunExitSteps();
  EXPECT_EQ(g_older_step_runs, 1);
  int32_t stopped = ReadClock();
  platform::AdvanceVirtualTime(1'000'000'000);
  EXPECT_EQ(ReadClock(), stopped);
}

// On the machine's own clock the self-test keeps the timer and readings rise.
TEST(MicroClockSystemTime, SelfTestPassesAndReadingsRise) {
  platform::UseSystemTime();
  platform::SetExitStep(nullptr);
  InitClock();
  StartClock();
  int32_t first = ReadClock();
  platform::DelayMs(2);
  int32_t second = ReadClock();
  EXPECT_GE(first, 2500);
  EXPECT_GE(second - first, 200) << "2 ms read at 10 µs resolution";
  StopClock();
  platform::SetExitStep(nullptr);
}

}  // namespace
}  // namespace tonquil::clock
