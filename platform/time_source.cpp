// Time on Linux, and the virtual clock of offline runs and tests.
#include "platform/time_source.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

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

// Real-time priority is given up by a run that has not slept for this long...
constexpr int64_t kMaxBusyNs = 100'000'000;
// ... and, should that check not be reached (a long stretch of work that reads no
// clock), the kernel's limit on real-time CPU time without a blocking call sends
// SIGXCPU after the soft limit and ends the process at the hard one.
constexpr rlim_t kRealTimeSoftUs = 200'000;
constexpr rlim_t kRealTimeHardUs = 1'000'000;

// The thread that holds real-time priority, and when it last slept. Read on any thread
// (an output's thread reads the clock too) and from the SIGXCPU handler.
std::atomic<bool> g_real_time_held{false};
std::atomic<bool> g_real_time_given_up{false};
std::atomic<bool> g_given_up_told{false};
std::atomic<int64_t> g_last_sleep_ns{0};
pthread_t g_real_time_thread;
pid_t g_real_time_tid = 0;   // the same thread, for the kernel
int64_t g_blocked_mark = 0;  // its count of blocking waits when last looked at

int64_t SystemNanos() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

int64_t ToMs(const TimeOfDay& t) {
  return ((int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 1000 + int64_t{t.hundredths} * 10;
}
}  // namespace

int64_t WallNanos() { return SystemNanos(); }

int64_t MonotonicNanos() {
  if (g_virtual) {
    g_virtual_ns += g_step_per_read;
    return g_virtual_ns;
  }
  const int64_t now = SystemNanos();
  if (g_real_time_held.load(std::memory_order_acquire) && pthread_equal(pthread_self(), g_real_time_thread) &&
      now - g_last_sleep_ns.load(std::memory_order_relaxed) > kMaxBusyNs) {
    // A wait of its own (a library's lock, the SoundFont loader) shows in the kernel's count.
    const int64_t blocked = BlockedSoFar();
    if (blocked != g_blocked_mark) {
      g_blocked_mark = blocked;
      g_last_sleep_ns.store(now, std::memory_order_relaxed);
    } else {
      GiveUpRealTime();
    }
  }
  return now;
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

uint64_t RandomSeed() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return (static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec)) ^
         (static_cast<uint64_t>(::getpid()) << 32);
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
  struct rlimit limit {};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return;
  const rlimit before = limit;
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kRealTimeHardUs) limit.rlim_max = kRealTimeHardUs;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kRealTimeSoftUs) limit.rlim_cur = kRealTimeSoftUs;
  if (limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
  // No real-time priority without its safety net.
  if (setrlimit(RLIMIT_RTTIME, &limit) != 0) return;
  g_real_time_thread = pthread_self();
  g_real_time_tid = gettid();
  NoteSleep();
  if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0) {
    setrlimit(RLIMIT_RTTIME, &before);  // lowering the soft limit back is always allowed
    return;
  }
  g_real_time_held.store(true, std::memory_order_release);
  g_blocked_mark = BlockedSoFar();
}

bool RealTimeHeld() { return g_real_time_held.load(std::memory_order_acquire); }

void NoteSleep() { g_last_sleep_ns.store(SystemNanos(), std::memory_order_relaxed); }

int64_t BlockedSoFar() {
  if (!g_real_time_held.load(std::memory_order_relaxed)) return 0;
  struct rusage usage {};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

void NoteSleepIfBlockedSince(int64_t blocked) {
  if (!g_real_time_held.load(std::memory_order_relaxed) || !pthread_equal(pthread_self(), g_real_time_thread)) return;
  const int64_t now_blocked = BlockedSoFar();
  if (now_blocked == blocked) return;
  g_blocked_mark = now_blocked;
  NoteSleep();
}

bool GiveUpRealTime() {
  if (!g_real_time_held.exchange(false)) return false;
  struct sched_param param {};
  sched_setscheduler(g_real_time_tid, SCHED_OTHER, &param);  // a plain system call, safe in a handler
  g_real_time_given_up.store(true, std::memory_order_release);
  return true;
}

void TellRealTimeGivenUp() {
  if (!g_real_time_given_up.load(std::memory_order_acquire) || g_given_up_told.exchange(true)) return;
  ConsoleWrite("The song kept the player busy for 100 ms without a pause: it plays on without real-time priority\n");
}

}  // namespace tonquil::platform
