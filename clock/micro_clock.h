// The 10-microsecond clock, from the monotonic clock, with its self-test and the
// time-of-day fallback.
#pragma once
#include <cstdint>

namespace tonquil::clock {

void InitClock();
void StartClock();
void StopClock();
int32_t ReadClock();    // units of 10 µs
int32_t TimeOfDayMs();  // ms since midnight
void ClockExitStep();

}  // namespace tonquil::clock
