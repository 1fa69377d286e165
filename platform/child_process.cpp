// Child processes of the program itself.
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/run_time.h"

// Runs further copies of this executable and talks with them over pipes. StartChild gives the
// parent a process id and three read ends; WaitForReadable tells which of them have something,
// ReadAvailable takes it, and WaitChild collects the exit code. In the child, BecomeChildOfProgram
// knows its parent by an environment variable that StartChild set, and ties its own life to it.
// The flag it sets lets TellParentTemporaryFile send names through WriteToParent.
extern char** environ;

namespace tonquil::platform {

namespace {
// The environment variable that gives a child its parent's process id.
constexpr char kParentVariable[] = "TONQUIL_PARENT_PID";
bool child_of_program = false;

bool MakePipe(int fds[2], std::string& error) {
  // Both ends close on exec: a child that inherited another child's write end would keep the
  // parent from seeing the end of that pipe.
  if (::pipe2(fds, O_CLOEXEC) == 0) return true;
  error = std::string("cannot make a pipe: ") + std::strerror(errno);
  return false;
}

}  // namespace

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Call it before the first output file is created: a temporary file made earlier is not told to
// the parent.
void BecomeChildOfProgram() {
  const char* parent = std::getenv(kParentVariable);
  if (!parent) return;  // started by hand, not by the program
  child_of_program = true;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have ended before the line above: then nothing would send it.
  if (::getppid() != static_cast<pid_t>(std::atol(parent))) ::raise(SIGTERM);
}

void TellParentTemporaryFile(const std::string& name) {
  // A name that holds a line's end could not be told whole: never a wrong name.
  if (child_of_program && name.find('\n') == std::string::npos) WriteToParent("temp " + name + "\n");
}

void WriteToParent(const std::string& line) {
  // Ignored when the descriptor is not there: a run that was not started by the program.
  (void)!::write(ChildProgressFd, line.data(), line.size());
}

bool StartChild(const std::vector<std::string>& args, ChildProcess& child, std::string& error) {
  int out[2], err[2], progress[2];
  if (!MakePipe(out, error)) return false;
  if (!MakePipe(err, error)) {
    ::close(out[0]), ::close(out[1]);
    return false;
  }
  if (!MakePipe(progress, error)) {
    ::close(out[0]), ::close(out[1]), ::close(err[0]), ::close(err[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Comes after the copies onto 1 and 2, because descriptor 3 may itself be one of the pipe ends
  // they are made from. The copies stay open across exec, the originals do not.
  posix_spawn_file_actions_adddup2(&actions, progress[1], ChildProgressFd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own: no controlling terminal, and no Ctrl-C from the terminal
  // (the parent passes it on); the parent's blocked signals are not inherited.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);

  char program[4096];
  // readlink writes no terminating zero, so one byte is kept free for it.
  const ssize_t n = ::readlink("/proc/self/exe", program, sizeof program - 1);
  if (n <= 0) {
    error = std::string("cannot find the program itself: ") + std::strerror(errno);
    return false;
  }
  program[n] = '\0';
  std::vector<char*> argv{program};
  // The pointers are borrowed from args, which must stay unchanged until posix_spawn has returned.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string parent = std::string(kParentVariable) + "=" + std::to_string(::getpid());
  std::vector<char*> env;
  // An inherited parent variable is left out, or a child that starts children would pass on two
  // entries and getenv could find the older one. The test for "=" keeps variables whose names only
  // begin the same way.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, kParentVariable, sizeof kParentVariable - 1) != 0 || (*e)[sizeof kParentVariable - 1] != '=')
      env.push_back(*e);
  env.push_back(parent.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, so the message below is made
  // from failed.
  const int failed = ::posix_spawn(&pid, program, &actions, &attributes, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]), ::close(err[1]), ::close(progress[1]);
  if (failed != 0) {
    ::close(out[0]), ::close(err[0]), ::close(progress[0]);
    error = std::string("cannot start a child process: ") + std::strerror(failed);
    return false;
  }
  child = ChildProcess{pid, out[0], err[0], progress[0]};
  return true;
}

bool ReadAvailable(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    // One read of at most 65536 bytes per call. With the pipe empty but still open it blocks, so
    // ask WaitForReadable first.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

int WaitChild(ChildProcess& child) {
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0) {
    if (errno != EINTR) return 128 + SIGCHLD;
  }
  // The process id is free for reuse once the child is collected; -1 makes a later StopChild do
  // nothing.
  child.pid = -1;
  // A child ended by SIGTERM (15) gives 143, as a shell reports it.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

void StopChild(const ChildProcess& child) {
  if (child.pid > 0) ::kill(child.pid, SIGTERM);
}

void CloseChildPipes(ChildProcess& child) {
  CloseFd(child.out_fd);
  CloseFd(child.err_fd);
  CloseFd(child.progress_fd);
}

int WaitForReadable(const std::vector<int>& fds, int timeout_ms, bool give_way_to_signals,
                    std::vector<bool>& readable) {
  std::vector<struct pollfd> polled;
  // poll skips negative descriptors, so a pipe already closed and set to -1 may stay in the list
  // and the indexes still match fds.
  for (int fd : fds) polled.push_back({fd, POLLIN, 0});
  readable.assign(fds.size(), false);
  int r;
  if (give_way_to_signals) {
    r = PollUnlessSignal(polled.data(), static_cast<unsigned>(polled.size()), int64_t{timeout_ms} * 1000000);
  } else {
    while ((r = ::poll(polled.data(), polled.size(), timeout_ms)) < 0 && errno == EINTR) {
    }
  }
  if (r < 0) return -1;
  // A hang-up or an error counts as readable too, so that the caller reads and learns of the end.
  for (std::size_t i = 0; i < fds.size(); ++i) readable[i] = (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  return r;
}

int ProcessorCount() {
  cpu_set_t set;
  // The affinity mask comes first, as it may allow fewer processors than are online.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace tonquil::platform
