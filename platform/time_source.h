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
// The system's monotonic clock in ns, also while virtual time is in use: how long an
// offline run has taken.
int64_t WallNanos();
TimeOfDay GetTimeOfDay();  // local time
// Waits ms milliseconds, after flushing the text output; returns early on a key or a signal.
void DelayMs(int ms);
// A seed that differs from run to run (the real-time clock's nanoseconds and the
// process id), for a shuffled list.
uint64_t RandomSeed();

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
//
// A run that holds the priority must never spin with it: when the thread that took it
// reads the clock after 100 ms without sleeping (a song that floods the outputs), it
// gives the priority up for the rest of the run; behind that, the kernel's RLIMIT_RTTIME
// sends SIGXCPU after 200 ms of real-time CPU time without a blocking call (the signal
// handler then gives it up) and ends the process after a second.
void KeepTime(bool raise_priority);
bool RealTimeHeld();
// A wait that slept. A wait that may return at once (a poll for a writable output)
// takes BlockedSoFar() before it and NoteSleepIfBlockedSince() after it: only a wait
// in which the thread blocked (the kernel's count of its voluntary switches) is a sleep.
void NoteSleep();
int64_t BlockedSoFar();
void NoteSleepIfBlockedSince(int64_t blocked);
// Back to the ordinary policy; true when real-time priority was held. Async-signal-safe.
bool GiveUpRealTime();
// One console line, the first time it is called after the priority was given up.
void TellRealTimeGivenUp();

}  // namespace tonquil::platform
