// Time on Linux, and the virtual clock of offline runs and tests.
#include "platform/time_source.h"

#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include "platform/keyboard.h"
#include "platform/run_time.h"
#include "platform/text_output.h"

namespace tonquil::platform {

namespace {
bool g_virtual = false;
int64_t g_virtual_ns = 0;
int64_t g_step_per_read = 1;
int64_t g_tod_origin_ms = 0;  // time of day, in ms since midnight, at virtual 0

constexpr int64_t kDayMs = 86'400'000;

int64_t ToMs(const TimeOfDay& t) {
  return ((int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 1000 + int64_t{t.hundredths} * 10;
}
}  // namespace

int64_t MonotonicNanos() {
  if (g_virtual) {
    g_virtual_ns += g_step_per_read;
    return g_virtual_ns;
  }
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

TimeOfDay GetTimeOfDay() {
  int64_t ms;
  if (g_virtual) {
    g_virtual_ns += g_step_per_read;
    ms = (g_tod_origin_ms + g_virtual_ns / 1'000'000) % kDayMs;
  } else {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm local;
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &local);
    ms = ((int64_t{local.tm_hour} * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ts.tv_nsec / 1'000'000;
  }
  TimeOfDay t;
  t.hundredths = static_cast<int>((ms / 10) % 100);
  t.second = static_cast<int>((ms / 1000) % 60);
  t.minute = static_cast<int>((ms / 60000) % 60);
  t.hour = static_cast<int>(ms / 3'600'000);
  return t;
}

void DelayMs(int ms) {
  if (ms <= 0) return;
  if (g_virtual) {
    g_virtual_ns += int64_t{ms} * 1'000'000;
    return;
  }
  FlushTextOutput();  // what was written shows while the program waits
  int64_t deadline = MonotonicNanos() + int64_t{ms} * 1'000'000;
  // A delay gives way to a key and to a signal (the wait ends the program after a second one).
  while (MonotonicNanos() < deadline) {
    if (WaitForKeyUntil(deadline) || SignalPending() != 0) return;
  }
}

void UseSystemTime() { g_virtual = false; }

void UseVirtualTime(TimeOfDay start) {
  g_virtual = true;
  g_virtual_ns = 0;
  g_step_per_read = 1;
  g_tod_origin_ms = ToMs(start);
}

bool VirtualTimeInUse() { return g_virtual; }

void AdvanceVirtualTime(int64_t ns) {
  if (ns > 0) g_virtual_ns += ns;
}

void SetVirtualTimeOfDay(TimeOfDay tod) {
  int64_t now_ms = g_virtual_ns / 1'000'000;
  g_tod_origin_ms = ((ToMs(tod) - now_ms) % kDayMs + kDayMs) % kDayMs;
}

void SetVirtualStepPerRead(int64_t ns) { g_step_per_read = ns < 0 ? 0 : ns; }

void KeepTime(bool raise_priority) {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  if (!raise_priority) return;
  // Low among real-time priorities: below the audio threads of sound servers and synthesizers.
  constexpr int kRealTimePriority = 10;
  struct sched_param param {};
  param.sched_priority = kRealTimePriority;
  (void)sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
}

}  // namespace tonquil::platform
