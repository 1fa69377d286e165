// Text output to the console screen and to standard output.
#include "platform/text_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "common/display_text.h"
#include "platform/run_time.h"

namespace tonquil::platform {

namespace {
bool g_bound = false;
bool g_carries_data = false;
bool g_quiet = false;
bool g_all_notices = false;
std::string g_buffer;
constexpr std::size_t kFlushAt = 1 << 16;
std::string* g_capture_stdout = nullptr;
std::string* g_capture_console = nullptr;
int g_console_fd = -2;  // -2: not opened yet
int g_terminal_override = -1;
int g_console_terminal_override = -1;
std::string g_status_line;
std::string g_console_song;                // the song that console lines are about
bool g_console_told = false;               // a line about it has been written
volatile sig_atomic_t g_status_shown = 0;  // read by the stop signal's handler too
int g_stdout_fd = 1;
bool g_output_failed = false;  // standard output is lost: its text is dropped
int g_output_errno = 0;

enum class WriteResult { Written, Failed, Abandoned };

// True when fd can take more now, or says why not (an error); false when it would
// block. While no signal is pending it waits for that; a pending signal (or one that
// arrives) ends the wait, so that a reader that never reads cannot hold the program.
bool ReadyToWrite(int fd) {
  struct pollfd p = {fd, POLLOUT, 0};
  if (SignalPending() == 0 && PollUnlessSignal(&p, 1, -1) > 0) return true;
  return ::poll(&p, 1, 0) > 0;
}

// The most written at once: what a pipe that polls writable takes without blocking.
constexpr std::size_t kWriteChunk = PIPE_BUF;

WriteResult WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    if (SecondSignalPending()) {
      EndAtOnceOnSecondSignal();  // returns only when the program is already ending
      return WriteResult::Abandoned;
    }
    if (!ReadyToWrite(fd)) {
      if (SignalPending() != 0) return WriteResult::Abandoned;  // the text gives way to the signal
      continue;  // another signal (a stopped job continued) ended the wait
    }
    ssize_t w = ::write(fd, data, n < kWriteChunk ? n : kWriteChunk);
    if (w < 0) {
      // EAGAIN: a non-blocking descriptor inherited from the caller; it is polled again.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      g_output_errno = errno;
      return WriteResult::Failed;
    }
    if (w == 0) {
      g_output_errno = EIO;
      return WriteResult::Failed;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return WriteResult::Written;
}

int ConsoleFd() {
  if (g_console_fd == -2) {
    g_console_fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (g_console_fd < 0) g_console_fd = 2;
  }
  return g_console_fd;
}

void WriteConsole(std::string_view text) {
  if (g_capture_console) {
    g_capture_console->append(text);
    return;
  }
  (void)WriteAll(ConsoleFd(), text.data(), text.size());
}

// Writes the buffer out; false when the write failed just now.
bool WriteBuffer() {
  if (g_buffer.empty()) return true;
  if (g_status_shown && StdoutIsTerminal()) EraseStatusLine();
  WriteResult r = g_output_failed ? WriteResult::Abandoned : WriteAll(g_stdout_fd, g_buffer.data(), g_buffer.size());
  g_buffer.clear();
  if (r != WriteResult::Failed) return true;
  g_output_failed = true;
  return false;
}

void WriteStdout(std::string_view text) {
  if (g_capture_stdout) {
    g_capture_stdout->append(text);
    return;
  }
  if (g_output_failed) return;
  g_buffer.append(text);
  if (g_buffer.size() >= kFlushAt) FlushTextOutput();
}
}  // namespace

void ConsoleWrite(std::string_view text) {
  // Keep the order of the two streams when both reach the same screen.
  FlushTextOutput();
  EraseStatusLine();
  WriteConsole(text);
}

void ConsoleWriteQuoting(std::string_view text) {
  ConsoleWrite(ConsoleIsTerminal() ? common::TerminalSafeLines(text) : std::string(text));
}

void SetConsoleSong(const std::string& name) {
  g_console_song = name;
  g_console_told = false;
}

void ConsoleWriteAboutSong(std::string_view line) {
  ConsoleWriteQuoting(g_console_song + ": " + std::string(line) + "\n");
  g_console_told = true;
}

bool ConsoleToldAboutSong() { return g_console_told; }

std::string ForStdout(std::string_view quoted) {
  const bool terminal = g_carries_data ? ConsoleIsTerminal() : StdoutIsTerminal();
  return terminal ? common::TerminalSafeLines(quoted) : std::string(quoted);
}

bool ConsoleIsTerminal() {
  if (g_console_terminal_override >= 0) return g_console_terminal_override != 0;
  if (g_capture_console) return false;
  return ::isatty(ConsoleFd()) == 1;
}

int ConsoleColumns() {
  struct winsize size {};
  if (g_capture_console || ::ioctl(ConsoleFd(), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

void ShowStatusLine(std::string_view line) {
  if (g_status_shown && line == g_status_line) return;
  FlushTextOutput();
  g_status_line.assign(line);
  g_status_shown = true;
  WriteConsole("\r" + g_status_line + "\x1b[K");
}

void EraseStatusLine() {
  if (!g_status_shown) return;
  g_status_shown = false;
  WriteConsole("\r\x1b[K");
}

void EraseStatusLineForStop() {
  if (g_status_shown == 0 || g_capture_console != nullptr || g_console_fd < 0) return;
  g_status_shown = 0;
  static const char kErase[] = "\r\x1b[K";
  (void)!::write(g_console_fd, kErase, sizeof kErase - 1);
}

void WriteText(std::string_view text) {
  // Quiet, with standard output carrying data, the data is all that was asked for.
  if (g_quiet && (g_all_notices || g_carries_data)) return;
  if (g_bound)
    WriteStdout(text);
  else
    ConsoleWrite(text);
}

void WriteLine(std::string_view text) {
  WriteText(text);
  WriteText("\n");
}

void WriteNoticeText(std::string_view text) {
  if (!g_quiet) WriteText(text);
}

void WriteNoticeLine(std::string_view text) {
  if (!g_quiet) WriteLine(text);
}

void SetQuietRun(bool quiet) { g_quiet = quiet; }

void TextIsNotice(bool on) { g_all_notices = on; }

void BindTextOutputToStdout() { g_bound = !g_carries_data; }

void CarryDataOnStdout() {
  FlushTextOutput();
  g_carries_data = true;
  g_bound = false;
}

bool StdoutCarriesData() { return g_carries_data; }

void WriteStdoutData(std::string_view bytes) {
  WriteStdout(bytes);
  FlushTextOutput();
}
bool TextOutputBoundToStdout() { return g_bound; }

bool FlushTextOutputQuietly() { return WriteBuffer(); }

void FlushTextOutput() {
  if (WriteBuffer()) return;
  if (OutputPipeClosed()) ExitProgram(128 + SIGPIPE);  // quietly, as a death by SIGPIPE would be
  RunTimeError(OutputErrorText());
}

bool OutputPipeClosed() { return g_output_failed && g_output_errno == EPIPE; }

std::string OutputErrorText() {
  return std::string("write error on standard output: ") + std::strerror(g_output_errno);
}

bool StdoutIsTerminal() {
  if (g_terminal_override >= 0) return g_terminal_override != 0;
  if (g_capture_stdout) return false;
  return ::isatty(g_stdout_fd) == 1;
}

void CaptureTextOutputForTest(std::string* stdout_sink, std::string* console_sink) {
  g_capture_stdout = stdout_sink;
  g_capture_console = console_sink;
}

void SetStdoutIsTerminalForTest(bool is_terminal) { g_terminal_override = is_terminal ? 1 : 0; }

void SetConsoleIsTerminalForTest(bool is_terminal) { g_console_terminal_override = is_terminal ? 1 : 0; }

void SetStdoutFdForTest(int fd) { g_stdout_fd = fd < 0 ? 1 : fd; }

void ResetTextOutputForTest() {
  g_bound = false;
  g_carries_data = false;
  g_quiet = false;
  g_all_notices = false;
  g_buffer.clear();
  g_capture_stdout = nullptr;
  g_capture_console = nullptr;
  g_terminal_override = -1;
  g_console_terminal_override = -1;
  g_status_line.clear();
  g_status_shown = false;
  g_console_song.clear();
  g_console_told = false;
  g_stdout_fd = 1;
  g_output_failed = false;
  g_output_errno = 0;
}

}  // namespace tonquil::platform
