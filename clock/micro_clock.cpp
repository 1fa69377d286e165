// The 10-microsecond clock on the platform's monotonic clock, with its self-test and
// the time-of-day fallback.
//
// Installing the "hook" takes the monotonic origin; a reading is TickAccumulator plus
// the 10-µs units passed since that origin. Removing the hook freezes the reading in
// TickAccumulator, so the clock stands still until it is started again (from 0).
#include "clock/micro_clock.h"

#include "common/wrap_arith.h"
#include "platform/run_time.h"
#include "platform/time_source.h"

namespace tonquil::clock {

namespace {
bool TimerUsable = true;
bool HookInstalled = false;
int64_t TickAccumulator = 0;  // units of 10 µs
int32_t StartTimeOfDay = 0;   // ms since midnight at start-up
int64_t HookOriginNs = 0;     // monotonic time at which the hook was installed
platform::ExitStep SavedExitStep = nullptr;

constexpr int32_t kDayMs = 86'400'000;
constexpr int64_t kNsPerUnit = 10'000;
constexpr int kSelfTestDelayMs = 25;

// 64 bits, so that a due time hours ahead is still a time ahead: the reading never wraps.
int64_t ReadingAt(int64_t now_ns) { return TickAccumulator + (now_ns - HookOriginNs) / kNsPerUnit; }
}  // namespace

void InitClock() {
  HookInstalled = false;
  TimerUsable = true;
  TickAccumulator = 0;
  StartTimeOfDay = TimeOfDayMs();
  // Linked once, however often the clock is initialised.
  if (platform::CurrentExitStep() != ClockExitStep) {
    SavedExitStep = platform::CurrentExitStep();
    platform::SetExitStep(ClockExitStep);
  }
}

void StartClock() {
  if (HookInstalled) return;
  TickAccumulator = 0;
  if (!TimerUsable) return;
  HookOriginNs = platform::MonotonicNanos();
  HookInstalled = true;
  // Self-test: the counter must have moved after the delay. Two readings straight
  // after each other are compared at full (nanosecond) resolution, so a fast machine
  // is never taken for a stopped timer.
  platform::DelayMs(kSelfTestDelayMs);
  int64_t first = platform::MonotonicNanos();
  int64_t second = platform::MonotonicNanos();
  if (first == second) {
    StopClock();  // while TimerUsable is still true, so the hook is removed
    TimerUsable = false;
  }
}

void StopClock() {
  if (!HookInstalled || !TimerUsable) return;
  TickAccumulator = ReadingAt(platform::MonotonicNanos());
  HookInstalled = false;
}

int64_t ReadClock() {
  if (!TimerUsable) {
    int32_t t = TimeOfDayMs();
    if (t < StartTimeOfDay) t = common::Add32(t, kDayMs);  // midnight has passed, once at most
    return int64_t{common::Sub32(t, StartTimeOfDay)} * 100;
  }
  if (!HookInstalled) return TickAccumulator;
  return ReadingAt(platform::MonotonicNanos());
}

int64_t MonotonicAtMicros(int64_t micros) {
  // While the hook runs, a reading is its units since the hook's origin. Far-off times
  // (a saturated due time) are held where the nanoseconds cannot overflow.
  constexpr int64_t kFarUs = INT64_MAX / 4000;
  const bool hooked = TimerUsable && HookInstalled;
  int64_t ahead_us = micros - (hooked ? TickAccumulator : ReadClock()) * 10;
  if (ahead_us > kFarUs) ahead_us = kFarUs;
  if (ahead_us < -kFarUs) ahead_us = -kFarUs;
  return (hooked ? HookOriginNs : platform::MonotonicNanos()) + ahead_us * 1000;
}

int32_t TimeOfDayMs() {
  platform::TimeOfDay t = platform::GetTimeOfDay();
  int32_t v = common::Add32(common::Mul32(t.hour, 60), t.minute);
  v = common::Add32(common::Mul32(v, 60), t.second);
  v = common::Add32(common::Mul32(v, 100), t.hundredths);
  return common::Mul32(v, 10);
}

void ClockExitStep() {
  platform::SetExitStep(SavedExitStep);
  StopClock();
}

}  // namespace tonquil::clock
