// The keyboard on a terminal.
#include "platform/keyboard.h"

#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <deque>

#include "platform/run_time.h"
#include "platform/text_output.h"
#include "platform/time_source.h"

namespace tonquil::platform {

namespace {
volatile sig_atomic_t g_terminal_saved = 0;  // read by the watchdog's last resort too
struct termios g_saved_termios;
struct termios g_key_termios;           // the mode of the run: non-canonical, no echo
volatile sig_atomic_t g_continued = 0;  // SIGCONT: the job was stopped and is going on
ExitStep g_saved_exit_step = nullptr;
bool g_exit_step_linked = false;
bool g_keyboard_off = false;  // standard input is the terminal of a background job
bool g_input_ended = false;   // no terminal, or its input has ended: never a key again
int g_pending_key = -1;       // a byte already read from standard input

bool g_test_keyboard = false;
struct TestKey {
  char key;
  int after_polls;
};
std::deque<TestKey> g_test_keys;

// True when standard input is the controlling terminal and another process group is
// in its foreground: changing or reading the terminal would stop the job (SIGTTOU,
// SIGTTIN). A terminal that is not ours to control never puts us there.
bool InBackground() {
  pid_t foreground = tcgetpgrp(0);
  return foreground >= 0 && foreground != getpgrp();
}

// Async-signal-safe: the watchdog calls it from its handler.
void RestoreTerminal() {
  if (g_terminal_saved == 0) return;
  g_terminal_saved = 0;
  if (InBackground()) return;  // stopped and sent on in the background: the shell has the terminal
  // Drop what was typed but not read, so it never reaches the shell.
  tcflush(0, TCIFLUSH);
  tcsetattr(0, TCSANOW, &g_saved_termios);
}

void KeyboardExitStep() {
  SetExitStep(g_saved_exit_step);
  g_exit_step_linked = false;
  RestoreTerminal();
}

void OnContinue(int) { g_continued = 1; }

// Ctrl-Z: the status line is erased and the terminal given back as it was before the
// run, whatever the shell does, and then the job stops. When it goes on (SIGCONT), the
// run's mode and the status line come back. Async-signal-safe.
void OnStopKey(int) {
  const int saved_errno = errno;
  EraseStatusLineForStop();
  if (g_terminal_saved != 0 && !InBackground()) {
    tcflush(0, TCIFLUSH);  // what was typed but not read is not the shell's
    tcsetattr(0, TCSANOW, &g_saved_termios);
  }
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &stop, &ours);
  raise(SIGTSTP);  // held while this handler runs
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);  // the job stops here
  sigaction(SIGTSTP, &ours, nullptr);
  g_continued = 1;
  errno = saved_errno;
}

void CatchStopAndContinue() {
  struct sigaction on_stop {};
  on_stop.sa_handler = OnStopKey;
  sigemptyset(&on_stop.sa_mask);
  on_stop.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &on_stop, nullptr);
  struct sigaction on_continue {};
  on_continue.sa_handler = OnContinue;
  sigemptyset(&on_continue.sa_mask);
  on_continue.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &on_continue, nullptr);
}

// Saves the terminal's settings and sets the run's mode; links the exit step that
// puts the settings back (once, however often the terminal is taken).
void TakeTerminal() {
  if (tcgetattr(0, &g_saved_termios) != 0) return;
  g_key_termios = g_saved_termios;
  g_key_termios.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // ISIG stays: Ctrl-C is SIGINT
  g_key_termios.c_cc[VMIN] = 1;
  g_key_termios.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSANOW, &g_key_termios) != 0) return;
  g_terminal_saved = 1;
  if (!g_exit_step_linked) {
    g_saved_exit_step = CurrentExitStep();
    SetExitStep(KeyboardExitStep);
    g_exit_step_linked = true;
  }
  SetLastResortStep(RestoreTerminal);
}

// A shell restores its own terminal settings when a job stops (Ctrl-Z). Continued in
// the foreground (fg), the job sets the run's mode again, or takes the terminal if it
// was started in the background; continued in the background (bg), it leaves the
// terminal alone and takes no keys until it is brought back.
void ResumeKeyMode() {
  g_continued = 0;
  if (ProgramEnding()) return;
  g_keyboard_off = InBackground();
  if (g_keyboard_off) return;
  if (g_terminal_saved != 0)
    tcsetattr(0, TCSANOW, &g_key_termios);
  else
    TakeTerminal();
}

// Tests standard input without waiting. True when a key is waiting.
bool PollInput() {
  if (g_continued != 0) ResumeKeyMode();
  if (g_pending_key >= 0) return true;
  if (g_input_ended || g_keyboard_off) return false;
  struct pollfd pfd = {0, POLLIN, 0};
  if (::poll(&pfd, 1, 0) <= 0) return false;
  if (pfd.revents & (POLLIN | POLLHUP | POLLERR)) {
    unsigned char c;
    ssize_t n = ::read(0, &c, 1);
    if (n == 1) {
      g_pending_key = c;
      return true;
    }
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) g_input_ended = true;
  }
  if (pfd.revents & POLLNVAL) g_input_ended = true;
  return false;
}
}  // namespace

void InitKeyboard() {
  // Keys come only from a terminal: a pipe or a file on standard input is never read,
  // so the player leaves a shell loop's input (while read f; ...) to the loop.
  g_input_ended = ::isatty(0) != 1;
  g_pending_key = -1;
  g_keyboard_off = false;
  // The status line is on the terminal even when standard input is not.
  CatchStopAndContinue();
  if (g_terminal_saved != 0 || g_input_ended) return;
  g_exit_step_linked = false;
  // A job started in the background leaves the terminal alone and has no keys until
  // it is brought to the foreground.
  g_keyboard_off = InBackground();
  if (!g_keyboard_off) TakeTerminal();
}

bool KeysCanCome() { return g_test_keyboard || !g_input_ended; }

bool KeyPressed() {
  if (g_test_keyboard) {
    if (g_test_keys.empty()) return false;
    if (g_test_keys.front().after_polls > 0) {
      --g_test_keys.front().after_polls;
      return false;
    }
    return true;
  }
  return PollInput();
}

int ReadKey() {
  if (g_test_keyboard) {
    if (!KeyPressed()) return 0;
    char k = g_test_keys.front().key;
    g_test_keys.pop_front();
    return static_cast<unsigned char>(k);
  }
  if (!PollInput()) return 0;
  int k = g_pending_key;
  g_pending_key = -1;
  return k;
}

bool WaitForKeyUntil(int64_t deadline_ns) {
  if (VirtualTimeInUse()) {
    int64_t now = MonotonicNanos();
    if (deadline_ns > now) AdvanceVirtualTime(deadline_ns - now);
    return KeyPressed();
  }
  if (KeyPressed()) return true;
  TellRealTimeGivenUp();
  FlushTextOutput();
  int64_t left = deadline_ns - MonotonicNanos();
  if (left <= 0) return false;
  struct pollfd pfd = {0, POLLIN, 0};
  bool watch_input = !g_test_keyboard && !g_input_ended && !g_keyboard_off;
  if (PollUnlessSignal(watch_input ? &pfd : nullptr, watch_input ? 1 : 0, left) < 0) {
    EndAtOnceOnSecondSignal();
    return false;
  }
  return KeyPressed();
}

void UseTestKeyboard(bool on) {
  g_test_keyboard = on;
  g_test_keys.clear();
}

void PushTestKey(char key, int after_polls) { g_test_keys.push_back({key, after_polls}); }

}  // namespace tonquil::platform
