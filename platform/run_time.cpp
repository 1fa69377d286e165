// The chain of exit steps, run-time errors, signals and the watchdog.
#include "platform/run_time.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "common/display_text.h"
#include "platform/text_output.h"
#include "platform/time_source.h"

#if defined(__SANITIZE_ADDRESS__)
#define TONQUIL_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TONQUIL_LEAK_CHECK 1
#endif
#endif
#ifdef TONQUIL_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace tonquil::platform {

namespace {
ExitStep g_exit_step = nullptr;
bool g_ending = false;

volatile sig_atomic_t g_signal = 0;  // the first signal not yet acted on
volatile sig_atomic_t g_second = 0;  // a further signal came while stopping
ExitStep g_last_resort = nullptr;
int g_watchdog_ms = WatchdogMs;
bool g_have_watchdog = false;
timer_t g_watchdog;
pthread_t g_main_thread;

// Every signal whose default action ends the process stops the run the same way.
constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                                SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
// The watchdog's own signal, outside the stop signals.
int WatchdogSignal() { return SIGRTMIN; }

void WriteStderr(const std::string& text) {
  EraseStatusLine();
  // A message may quote a file's name: on a terminal, its controls are shown escaped.
  const std::string line = ::isatty(2) == 1 ? common::TerminalSafeLines(text) : text;
  const char* p = line.data();
  std::size_t n = line.size();
  while (n > 0) {
    ssize_t w = ::write(2, p, n);
    if (w <= 0) return;  // nowhere left to report to
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void ArmWatchdog() {
  if (!g_have_watchdog) return;
  struct itimerspec when {};
  when.it_value.tv_sec = g_watchdog_ms / 1000;
  when.it_value.tv_nsec = static_cast<long>(g_watchdog_ms % 1000) * 1'000'000;
  timer_settime(g_watchdog, 0, &when, nullptr);  // async-signal-safe
}

void RecordSignal(int sig, bool arm_watchdog) {
  if (g_signal == 0) {
    g_signal = sig;
  } else if (g_second == 0) {
    g_second = 1;
    if (arm_watchdog) ArmWatchdog();
  }
}

void OnSignal(int sig, siginfo_t* info, void*) {
  // The kernel's limit on real-time CPU time without a pause: the run gives up its
  // real-time priority and plays on (a SIGXCPU sent by a user, or for another limit, stops it).
  if (sig == SIGXCPU && info != nullptr && info->si_code == SI_KERNEL && GiveUpRealTime()) return;
  // A library thread may take a process signal; the main thread must see it, so that
  // its wait is interrupted. Its own handler then records the signal.
  if (!pthread_equal(pthread_self(), g_main_thread)) {
    pthread_kill(g_main_thread, sig);
    return;
  }
  RecordSignal(sig, true);
}

// The exit steps did not finish after a second signal: restore what can be restored
// from here and end the process.
void OnWatchdog(int) {
  if (g_last_resort != nullptr) g_last_resort();
  static const char kLine[] = "tonquil: stopped\n";
  (void)!::write(2, kLine, sizeof kLine - 1);
  _exit(128 + (g_signal != 0 ? g_signal : SIGINT));
}

// The process ends without running global destructors (they could touch outputs the
// exit steps have closed); in a sanitizer build the leak check runs first, as it would at exit().
[[noreturn]] void EndProcess(int code) {
#ifdef TONQUIL_LEAK_CHECK
  __lsan_do_leak_check();
#endif
  std::_Exit(code);
}
}  // namespace

ExitStep CurrentExitStep() { return g_exit_step; }
void SetExitStep(ExitStep step) { g_exit_step = step; }

void RunExitSteps() {
  while (g_exit_step != nullptr) {
    ExitStep step = g_exit_step;
    g_exit_step = nullptr;  // a step that forgets its predecessor ends the chain, never loops
    step();
  }
}

bool ProgramEnding() { return g_ending; }

void ExitProgram(int code) {
  TellRealTimeGivenUp();
  EraseStatusLine();
  g_ending = true;
  RunExitSteps();
  if (!FlushTextOutputQuietly()) {
    // A reader that has gone (tonquil song D | head -1) ends the run as SIGPIPE would, quietly.
    bool pipe_closed = OutputPipeClosed();
    if (!pipe_closed) WriteStderr("tonquil: " + OutputErrorText() + "\n");
    if (code == 0) code = pipe_closed ? 128 + SIGPIPE : 1;
  }
  EndProcess(code);
}

void RunTimeError(const std::string& message) {
  WriteStderr("tonquil: " + message + "\n");
  g_ending = true;
  RunExitSteps();
  // Text written before the error still goes out; a failure now is reported too.
  if (!FlushTextOutputQuietly() && !OutputPipeClosed()) WriteStderr("tonquil: " + OutputErrorText() + "\n");
  EndProcess(1);
}

void UsageError(const std::string& message) {
  WriteStderr("tonquil: " + message + "\n");
  ExitProgram(2);
}

void SetLastResortStep(ExitStep step) { g_last_resort = step; }

void InstallSignalHandlers() {
  g_main_thread = pthread_self();

  struct sigaction sa {};
  sa.sa_sigaction = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : kStopSignals) sigaddset(&sa.sa_mask, s);  // one handler at a time
  sa.sa_flags = SA_SIGINFO;                              // no SA_RESTART: a signal interrupts a wait at once
  for (int s : kStopSignals) {
    // A signal ignored when the program started stays ignored (nohup).
    struct sigaction before {};
    if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(s, &sa, nullptr);
  }

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);  // a closed pipe is seen as a write error (EPIPE)

  if (!g_have_watchdog) {
    struct sigaction wd {};
    wd.sa_handler = OnWatchdog;
    sigemptyset(&wd.sa_mask);
    sigaction(WatchdogSignal(), &wd, nullptr);
    struct sigevent ev {};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = WatchdogSignal();
    g_have_watchdog = timer_create(CLOCK_MONOTONIC, &ev, &g_watchdog) == 0;
  }
}

int SignalPending() { return g_signal; }
bool SecondSignalPending() { return g_second != 0; }

void ActOnSignal() {
  int sig = g_signal;
  if (sig != 0) ExitProgram(128 + sig);
}

void EndAtOnceOnSecondSignal() {
  if (g_second != 0 && !g_ending) ExitProgram(128 + g_signal);
}

int PollUnlessSignal(struct ::pollfd* fds, unsigned count, int64_t timeout_ns) {
  // The stop signals stay blocked from the test of g_signal until ppoll has begun to
  // wait, so one that arrives in between interrupts the wait instead of being missed.
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : kStopSignals) sigaddset(&block, s);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  int result = -1;
  if (g_signal == 0) {
    struct timespec ts {};
    if (timeout_ns >= 0) {
      ts.tv_sec = static_cast<time_t>(timeout_ns / 1'000'000'000);
      ts.tv_nsec = static_cast<long>(timeout_ns % 1'000'000'000);
    }
    const int64_t blocked = BlockedSoFar();
    int r = ppoll(fds, count, timeout_ns >= 0 ? &ts : nullptr, &old);
    result = r < 0 ? -1 : r;
    NoteSleepIfBlockedSince(blocked);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return result;
}

void RaiseSignalForTest(int signal_number) { RecordSignal(signal_number, false); }

void ClearSignalForTest() {
  g_signal = 0;
  g_second = 0;
  if (g_have_watchdog) {
    struct itimerspec off {};
    timer_settime(g_watchdog, 0, &off, nullptr);
  }
}

void SetWatchdogMsForTest(int ms) { g_watchdog_ms = ms > 0 ? ms : 1; }

}  // namespace tonquil::platform
