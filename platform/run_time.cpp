// The chain of exit steps, run-time errors and signals.
#include "platform/run_time.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/text_output.h"

namespace tonquil::platform {

namespace {
ExitStep g_exit_step = nullptr;
volatile sig_atomic_t g_signal = 0;

void OnSignal(int sig) { g_signal = sig; }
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

void ExitProgram(int code) {
  RunExitSteps();
  if (!FlushTextOutputQuietly() && code == 0) {
    std::fputs("tonquil: write error on standard output\n", stderr);
    code = 1;
  }
  std::fflush(stderr);
  std::_Exit(code);
}

void RunTimeError(const std::string& message) {
  static bool in_error = false;
  if (!in_error) {
    in_error = true;
    std::string line = "tonquil: " + message + "\n";
    (void)!::write(2, line.data(), line.size());
    RunExitSteps();
    (void)FlushTextOutputQuietly();
  }
  std::_Exit(1);
}

void InstallSignalHandlers() {
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a signal interrupts a wait at once
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int SignalPending() { return g_signal; }

void ActOnSignal() {
  int sig = g_signal;
  if (sig != 0) ExitProgram(128 + sig);
}

void RaiseSignalForTest(int signal_number) { g_signal = signal_number; }
void ClearSignalForTest() { g_signal = 0; }

}  // namespace tonquil::platform
