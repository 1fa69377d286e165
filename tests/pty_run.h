// Running the tonquil program on a pseudo-terminal, as a user at a terminal would:
// the terminal is its controlling terminal and standard input; the test types keys
// into it, reads its screen and checks its settings afterwards.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace tonquil::test {

// A song that plays for two minutes: one long note.
inline Bytes LongSong() {
  return Smf(0, 96,
             {Concat({VarLen(0), {0x90, 60, 100}, VarLen(96 * 2 * 120), {0x80, 60, 0}, VarLen(0), {0xFF, 0x2F, 0}})});
}

inline bool SameTerminalSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct PtyOptions {
  std::string stdout_path;  // standard output to this file instead of the terminal
  int stdout_fd = -1;       // or to this descriptor
  std::string stderr_path;  // standard error to this file instead of the terminal
  bool background = false;  // started as a background job of the terminal's session
  // Run as a job of a small job-control shell: when the job stops (Ctrl-Z) the shell
  // takes the terminal back with its own settings and shows "[stopped]"; a line typed
  // then ("fg") gives the terminal back to the job and continues it. With background
  // as well, the job starts without the terminal, until a line is typed.
  bool job_control = false;
  // With job_control: the shell leaves the terminal's settings as the job left them when
  // it stops (as a shell may), so that only the job itself can give them back.
  bool shell_keeps_settings = false;
  // Started with SIGHUP ignored, as nohup starts a program.
  bool ignore_hangup = false;
};

class PtyRun {
 public:
  PtyRun() {
    ok_ = ::openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0;
    if (ok_) {
      ::fcntl(master_, F_SETFL, O_NONBLOCK);
      ok_ = ::tcgetattr(slave_, &before_) == 0;
    }
  }
  ~PtyRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  bool ok() const { return ok_; }
  pid_t Pid() const { return pid_; }  // the program's process while it runs
  const termios& SettingsBefore() const { return before_; }
  termios Settings() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }
  const std::string& Screen() const { return screen_; }

  void Start(const std::vector<std::string>& args, const PtyOptions& options = PtyOptions()) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    if (options.background && !options.job_control) {
      // The session leader stays in the foreground; the program runs in a group of its own.
      pid_t job = ::fork();
      if (job > 0) {
        int status = 0;
        ::waitpid(job, &status, WUNTRACED);
        if (WIFSTOPPED(status)) {  // stopped for touching the terminal
          ::kill(job, SIGKILL);
          _exit(99);
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
      ::setpgid(0, 0);
    }
    if (options.job_control) RunAsJob(options.background, options.shell_keeps_settings);
    if (options.ignore_hangup) ::signal(SIGHUP, SIG_IGN);
    int out = options.stdout_fd >= 0        ? options.stdout_fd
              : options.stdout_path.empty() ? slave_
                                            : ::open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err =
        options.stderr_path.empty() ? slave_ : ::open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(slave_, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(master_);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    std::string bin = TONQUIL_BINARY;
    argv.push_back(bin.data());
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    _exit(127);
  }

  void Type(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }
  // Sends the program a signal, as kill(1) would.
  void Signal(int signal_number) {
    if (pid_ > 0) ::kill(pid_, signal_number);
  }

  // Reads the screen until it shows text (at from or later) or the program ends; gives
  // up after timeout_ms.
  bool WaitForScreen(const std::string& text, int timeout_ms, std::size_t from = 0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (screen_.find(text, from) == std::string::npos) {
      if (Ended() || std::chrono::steady_clock::now() > end) return screen_.find(text, from) != std::string::npos;
      ReadScreen(20);
    }
    return true;
  }

  bool Running() { return !Ended(); }

  // The exit code (128 + n when a signal ended it), or -1 when it was still running
  // after timeout_ms (it is then killed). The bound only keeps a faulty program from
  // holding the test run; no test depends on how fast the program is.
  int WaitForExit(int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!Ended()) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
      }
      ReadScreen(20);
    }
    ReadScreen(0);
    return exit_code_;
  }

  // What a shell would read next from the terminal: types a line end and reads the line.
  std::string NextLineForTheShell() {
    Type("\n");
    pollfd p = {slave_, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return "(nothing)";
    char buf[256];
    ssize_t n = ::read(slave_, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  // In the session leader: forks; the job returns (to exec the program) and the
  // leader plays the shell until the job ends.
  void RunAsJob(bool start_in_background, bool keep_settings) {
    termios shell_settings{};
    ::tcgetattr(slave_, &shell_settings);
    ::signal(SIGTTOU, SIG_IGN);  // the shell sets the foreground from the background
    pid_t job = ::fork();
    if (job == 0) {
      ::signal(SIGTTOU, SIG_DFL);
      ::setpgid(0, 0);
      if (!start_in_background) ::tcsetpgrp(slave_, ::getpgrp());
      return;
    }
    ::setpgid(job, job);
    bool job_has_terminal = !start_in_background;
    if (job_has_terminal) ::tcsetpgrp(slave_, job);
    for (;;) {
      if (!job_has_terminal) {
        char line[64];
        if (::read(slave_, line, sizeof line) <= 0) _exit(97);
        ::tcsetpgrp(slave_, job);  // fg
        ::kill(-job, SIGCONT);
        job_has_terminal = true;
      }
      int status = 0;
      if (::waitpid(job, &status, WUNTRACED) != job) _exit(98);
      if (!WIFSTOPPED(status)) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      ::tcsetpgrp(slave_, ::getpgrp());
      if (!keep_settings) ::tcsetattr(slave_, TCSANOW, &shell_settings);
      static const char kStopped[] = "[stopped]\n";
      (void)!::write(slave_, kStopped, sizeof kStopped - 1);
      job_has_terminal = false;
    }
  }

  bool Ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return true;
  }
  void ReadScreen(int wait_ms) {
    pollfd p = {master_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(master_, buf, sizeof buf)) > 0) screen_.append(buf, static_cast<std::size_t>(n));
  }

  bool ok_ = false;
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  int exit_code_ = -1;
  termios before_{};
  std::string screen_;
};

}  // namespace tonquil::test
