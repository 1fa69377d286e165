// The 10-microsecond clock.
#include "clock/micro_clock.h"

namespace tonquil::clock {

// STUB
void InitClock() {}
void StartClock() {}
void StopClock() {}
int32_t ReadClock() { return 0; }
int32_t TimeOfDayMs() { return 0; }
void ClockExitStep() {}

}  // namespace tonquil::clock
