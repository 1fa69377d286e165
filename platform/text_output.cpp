// Text output to the console screen and to standard output.
#include "platform/text_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/run_time.h"

namespace tonquil::platform {

namespace {
bool g_bound = false;
std::string g_buffer;
constexpr std::size_t kFlushAt = 1 << 16;
std::string* g_capture_stdout = nullptr;
std::string* g_capture_console = nullptr;
int g_console_fd = -2;  // -2: not opened yet
int g_terminal_override = -1;

bool WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

int ConsoleFd() {
  if (g_console_fd == -2) {
    g_console_fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (g_console_fd < 0) g_console_fd = 2;
  }
  return g_console_fd;
}

void WriteStdout(std::string_view text) {
  if (g_capture_stdout) {
    g_capture_stdout->append(text);
    return;
  }
  g_buffer.append(text);
  if (g_buffer.size() >= kFlushAt) FlushTextOutput();
}
}  // namespace

void ConsoleWrite(std::string_view text) {
  if (g_capture_console) {
    g_capture_console->append(text);
    return;
  }
  // Keep the order of the two streams when both reach the same screen.
  if (!g_bound || !g_buffer.empty()) (void)FlushTextOutputQuietly();
  (void)WriteAll(ConsoleFd(), text.data(), text.size());
}

void WriteText(std::string_view text) {
  if (g_bound)
    WriteStdout(text);
  else
    ConsoleWrite(text);
}

void WriteLine(std::string_view text) {
  WriteText(text);
  WriteText("\n");
}

void BindTextOutputToStdout() { g_bound = true; }
bool TextOutputBoundToStdout() { return g_bound; }

bool FlushTextOutputQuietly() {
  if (g_buffer.empty()) return true;
  bool ok = WriteAll(1, g_buffer.data(), g_buffer.size());
  g_buffer.clear();
  return ok;
}

void FlushTextOutput() {
  if (g_buffer.empty()) return;
  if (!WriteAll(1, g_buffer.data(), g_buffer.size())) {
    int err = errno;
    g_buffer.clear();
    RunTimeError(std::string("write error on standard output: ") + std::strerror(err));
  }
  g_buffer.clear();
}

bool StdoutIsTerminal() {
  if (g_terminal_override >= 0) return g_terminal_override != 0;
  if (g_capture_stdout) return false;
  return ::isatty(1) == 1;
}

void CaptureTextOutputForTest(std::string* stdout_sink, std::string* console_sink) {
  g_capture_stdout = stdout_sink;
  g_capture_console = console_sink;
}

void SetStdoutIsTerminalForTest(bool is_terminal) { g_terminal_override = is_terminal ? 1 : 0; }

void ResetTextOutputForTest() {
  g_bound = false;
  g_buffer.clear();
  g_capture_stdout = nullptr;
  g_capture_console = nullptr;
  g_terminal_override = -1;
}

}  // namespace tonquil::platform
