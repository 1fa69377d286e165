// The keyboard on a terminal or a pipe.
#include "platform/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "platform/run_time.h"
#include "platform/text_output.h"
#include "platform/time_source.h"

namespace tonquil::platform {

namespace {
bool g_terminal_saved = false;
struct termios g_saved_termios;
ExitStep g_saved_exit_step = nullptr;
bool g_input_ended = false;  // a finished pipe or /dev/null: never a key again
int g_pending_key = -1;      // a byte already read from a pipe

bool g_test_keyboard = false;
struct TestKey {
  char key;
  int after_polls;
};
std::deque<TestKey> g_test_keys;

void KeyboardExitStep() {
  SetExitStep(g_saved_exit_step);
  if (g_terminal_saved) {
    // Drop what was typed but not read, so it never reaches the shell.
    tcflush(0, TCIFLUSH);
    tcsetattr(0, TCSANOW, &g_saved_termios);
    g_terminal_saved = false;
  }
}

// Polls standard input for up to timeout_ms (0: no wait). True when a key is waiting.
bool PollInput(int timeout_ms, const struct timespec* precise) {
  if (g_pending_key >= 0) return true;
  if (g_input_ended) {
    if (precise) ppoll(nullptr, 0, precise, nullptr);
    return false;
  }
  struct pollfd pfd{0, POLLIN, 0};
  int r = precise ? ppoll(&pfd, 1, precise, nullptr) : poll(&pfd, 1, timeout_ms);
  if (r <= 0) return false;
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
  if (isatty(0) == 1 && tcgetattr(0, &g_saved_termios) == 0) {
    struct termios raw = g_saved_termios;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &raw) == 0) {
      g_terminal_saved = true;
      g_saved_exit_step = CurrentExitStep();
      SetExitStep(KeyboardExitStep);
    }
  }
}

bool KeyPressed() {
  if (g_test_keyboard) {
    if (g_test_keys.empty()) return false;
    if (g_test_keys.front().after_polls > 0) {
      --g_test_keys.front().after_polls;
      return false;
    }
    return true;
  }
  return PollInput(0, nullptr);
}

int ReadKey() {
  if (g_test_keyboard) {
    if (!KeyPressed()) return 0;
    char k = g_test_keys.front().key;
    g_test_keys.pop_front();
    return static_cast<unsigned char>(k);
  }
  if (!PollInput(0, nullptr)) return 0;
  int k = g_pending_key;
  g_pending_key = -1;
  return k;
}

bool WaitForKeyUntil(int64_t deadline_ns) {
  if (g_test_keyboard || VirtualTimeInUse()) {
    int64_t now = MonotonicNanos();
    if (deadline_ns > now) AdvanceVirtualTime(deadline_ns - now);
    return KeyPressed();
  }
  if (KeyPressed()) return true;
  FlushTextOutput();
  int64_t now = MonotonicNanos();
  if (deadline_ns <= now || SignalPending()) return false;
  int64_t wait = deadline_ns - now;
  struct timespec ts{static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
  return PollInput(0, &ts);
}

void UseTestKeyboard(bool on) {
  g_test_keyboard = on;
  g_test_keys.clear();
}

void PushTestKey(char key, int after_polls) { g_test_keys.push_back({key, after_polls}); }

}  // namespace tonquil::platform
