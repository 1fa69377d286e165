// Time: the monotonic clock, the time of day with hundredths, and the millisecond delay.
//
// Two sources stand behind them. System time is the machine's (CLOCK_MONOTONIC, local
// time, nanosleep). Virtual time is a counter that only moves when it is told to: the
// offline runs (every output a file) and the unit tests use it, so that nothing waits
// for real time. In virtual time a delay advances the counter instead of sleeping,
// and every reading advances it by a small step (1 ns by default), so that two
// readings taken back to back still differ, as they do on a real machine.
#pragma once
#include <cstdint>

namespace tonquil::platform {

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

int64_t MonotonicNanos();
TimeOfDay GetTimeOfDay();  // local time
// Waits ms milliseconds, after flushing the text output; returns early on a key or a signal.
void DelayMs(int ms);

void UseSystemTime();
// Virtual time starting at monotonic 0 and at the given time of day.
void UseVirtualTime(TimeOfDay start = {12, 0, 0, 0});
bool VirtualTimeInUse();
void AdvanceVirtualTime(int64_t ns);
// The virtual clock's time of day now becomes tod; later readings count on from it.
void SetVirtualTimeOfDay(TimeOfDay tod);
// How far each reading advances virtual time (ns, 0 or more).
void SetVirtualStepPerRead(int64_t ns);

// A real-time run sleeps until each event is due. The kernel's default timer slack
// (50 us) would make every wake-up that much late; and on a busy machine a sleeper
// may wait milliseconds for a processor, unless it may run at a real-time priority
// (root, or a user with an rtprio limit such as the audio group). Where that is not
// allowed, the run goes on at its ordinary priority. Threads and processes started
// later do not inherit the priority.
void KeepTime(bool raise_priority);

}  // namespace tonquil::platform
