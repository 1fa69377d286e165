// The keyboard on a pseudo-terminal; pipes, files and /dev/null, which are never read; its test double.
#include "platform/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/run_time.h"
#include "platform/text_output.h"
#include "platform/time_source.h"
#include "tests/test_support.h"

namespace tonquil::platform {
namespace {

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Standard input is replaced for each test and put back afterwards.
class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_stdin_ = ::dup(0);
    UseTestKeyboard(false);
    UseSystemTime();
    ClearSignalForTest();
    ResetTextOutputForTest();
    SetExitStep(nullptr);
  }
  void TearDown() override {
    RunExitSteps();
    ::dup2(saved_stdin_, 0);
    ::close(saved_stdin_);
    UseTestKeyboard(false);
    ResetTextOutputForTest();
  }
  // Makes fd standard input (and closes fd) and takes it as the keyboard.
  static void UseAsStdin(int fd) {
    ::dup2(fd, 0);
    ::close(fd);
    InitKeyboard();
  }
  static int64_t InMs(int ms) { return MonotonicNanos() + int64_t{ms} * 1'000'000; }
  int saved_stdin_ = -1;
};

// Keys come only from a terminal: a pipe or a file is never read, so a shell loop that
// feeds the player's standard input keeps every byte of it.
TEST_F(Keyboard, InputThatIsNoTerminalIsNeverRead) {
  struct Case {
    const char* name;
    std::string bytes;  // what standard input holds
    const char* file;   // a file to read it from, or nullptr for a pipe
    bool writer_open;   // the pipe's writer is still there
  } cases[] = {
      {"/dev/null", "", "/dev/null", false},
      {"finished pipe with bytes", "ab", nullptr, false},
      {"open pipe with bytes", "next.mid\n", nullptr, true},
      {"regular file", "k", "keys.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int writer = -1;
    if (c.file == nullptr) {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      ASSERT_EQ(::write(fds[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
      if (c.writer_open)
        writer = fds[1];
      else
        ::close(fds[1]);
      UseAsStdin(fds[0]);
    } else {
      std::string path = c.file[0] == '/' ? c.file : test::WriteTempFile(c.file, c.bytes);
      UseAsStdin(::open(path.c_str(), O_RDONLY));
    }
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(KeyPressed());
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_FALSE(WaitForKeyUntil(InMs(2)));
    char left[64];
    ssize_t n = ::read(0, left, sizeof left);
    EXPECT_EQ(std::string(left, n > 0 ? static_cast<std::size_t>(n) : 0), c.bytes) << "nothing was taken";
    if (writer >= 0) ::close(writer);
  }
}

TEST_F(Keyboard, KeyOnTheTerminalEndsTheWaitAndOutputIsFlushedFirst) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  UseAsStdin(::dup(slave));
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  SetStdoutFdForTest(out[1]);
  BindTextOutputToStdout();
  WriteLine("Press any key to quit");

  EXPECT_FALSE(KeyPressed()) << "nothing typed yet";
  std::thread typist([master] {
    ::usleep(20'000);
    (void)!::write(master, "q", 1);
  });
  EXPECT_TRUE(WaitForKeyUntil(InMs(10'000))) << "the key ends the wait";
  typist.join();
  char buf[64];
  ssize_t n = ::read(out[0], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "Press any key to quit\n");
  EXPECT_EQ(ReadKey(), 'q');
  EXPECT_FALSE(KeyPressed());
  RunExitSteps();
  ::close(master);
  ::close(slave);
  ::close(out[0]);
  ::close(out[1]);
}

TEST_F(Keyboard, PendingSignalEndsTheWait) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UseAsStdin(fds[0]);
  RaiseSignalForTest(SIGTERM);
  EXPECT_FALSE(WaitForKeyUntil(InMs(10'000)));  // at once, not after 10 s
  ClearSignalForTest();
  ::close(fds[1]);
}

TEST_F(Keyboard, TerminalTakesKeysWithoutEnterOrEchoAndIsRestored) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  termios before;
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  UseAsStdin(::dup(slave));

  termios during;
  ASSERT_EQ(::tcgetattr(slave, &during), 0);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
  EXPECT_TRUE(during.c_lflag & ISIG) << "Ctrl-C must still interrupt";

  ASSERT_EQ(::write(master, "x", 1), 1);  // no Enter
  EXPECT_TRUE(WaitForKeyUntil(InMs(10'000)));
  EXPECT_EQ(ReadKey(), 'x');
  char echo[16];
  EXPECT_LT(::read(master, echo, sizeof echo), 1) << "the key is not echoed";

  ASSERT_EQ(::write(master, "yz", 2), 2);  // typed, never read
  int queued = 0;                          // the line discipline takes typed bytes in a moment of its own
  for (int i = 0; i < 5000 && queued < 2; ++i) {
    ::ioctl(slave, FIONREAD, &queued);
    if (queued < 2) ::usleep(1000);
  }
  ASSERT_EQ(queued, 2);
  RunExitSteps();
  termios after;
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameSettings(before, after));
  // Back in line mode: a new line reads as itself, without the unread "yz".
  ASSERT_EQ(::write(master, "\n", 1), 1);
  char line[16];
  ssize_t n = ::read(slave, line, sizeof line);
  EXPECT_EQ(std::string(line, n > 0 ? static_cast<std::size_t>(n) : 0), "\n");
  ::close(master);
  ::close(slave);
}

// After Ctrl-Z the shell puts its own settings back; when the job goes on (SIGCONT),
// the keyboard's mode returns before the next key test.
TEST_F(Keyboard, ContinuedJobSetsItsModeAgain) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios shell;
  ASSERT_EQ(::tcgetattr(slave, &shell), 0);
  UseAsStdin(::dup(slave));
  ::tcsetattr(slave, TCSANOW, &shell);  // what the shell does while the job is stopped
  ::raise(SIGCONT);
  EXPECT_FALSE(KeyPressed());
  termios now;
  ASSERT_EQ(::tcgetattr(slave, &now), 0);
  EXPECT_FALSE(now.c_lflag & (ICANON | ECHO));
  RunExitSteps();
  ASSERT_EQ(::tcgetattr(slave, &now), 0);
  EXPECT_TRUE(SameSettings(now, shell));
  ::close(master);
  ::close(slave);
}

TEST_F(Keyboard, TestDoubleShowsKeysAfterTheirPolls) {
  UseTestKeyboard(true);
  PushTestKey('a', 2);
  PushTestKey('b');
  EXPECT_FALSE(KeyPressed());
  EXPECT_FALSE(KeyPressed());
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 'b');
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(ReadKey(), 0);
}

}  // namespace
}  // namespace tonquil::platform
