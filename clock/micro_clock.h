// The 10-microsecond clock, from the monotonic clock, with its self-test and the
// time-of-day fallback.
//
// The self-test runs on the platform's clock: under the virtual clock with a step of 0
// per reading, two readings are equal and the clock falls back to the time of day.
#pragma once
#include <cstdint>

namespace tonquil::clock {

void InitClock();
void StartClock();
void StopClock();
int64_t ReadClock();    // units of 10 µs since the clock started; 64-bit, never wraps
int32_t TimeOfDayMs();  // ms since midnight
// The monotonic time (ns, the platform's clock) at which the reading in µs (10 ×
// ReadClock) is or was micros.
int64_t MonotonicAtMicros(int64_t micros);
void ClockExitStep();

}  // namespace tonquil::clock
