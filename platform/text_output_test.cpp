// Text output: buffering and flushing, the console before and after binding, and a
// failed write on every way it can fail.
#include "platform/text_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/run_time.h"
#include "platform/time_source.h"

namespace tonquil::platform {
namespace {

// A pipe whose read end never blocks.
struct Pipe {
  int read_end = -1, write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read_end = fds[0];
      write_end = fds[1];
      ::fcntl(read_end, F_SETFL, O_NONBLOCK);
      ::fcntl(write_end, F_SETPIPE_SZ, 1 << 20);  // room for the large writes below
    }
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  std::string Drain() const {
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(read_end, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    return got;
  }
};

void Say(const char* text) { (void)!::write(2, text, std::char_traits<char>::length(text)); }

ExitStep g_before_marker;
void MarkerStep() {
  SetExitStep(g_before_marker);
  Say("[exit step ran]");
}
ExitStep g_before_chatty;
void ChattyStep() {  // an exit step that writes far more than the buffer holds
  SetExitStep(g_before_chatty);
  for (int i = 0; i < 5000; ++i) WriteLine("a line of trace written while the program ends");
}

class TextOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ResetTextOutputForTest();
    ClearSignalForTest();
    UseSystemTime();
    SetExitStep(nullptr);
  }
  void TearDown() override {
    ResetTextOutputForTest();
    SetExitStep(nullptr);
  }
  static void LinkMarkerStep() {
    g_before_marker = CurrentExitStep();
    SetExitStep(MarkerStep);
  }
};

TEST_F(TextOutput, StandardOutputIsBufferedUntilTheProgramWaits) {
  Pipe out;
  SetStdoutFdForTest(out.write_end);
  BindTextOutputToStdout();
  WriteText("Press any key");
  WriteLine(" to quit");
  EXPECT_EQ(out.Drain(), "") << "nothing leaves before a flush";
  DelayMs(1);  // a wait flushes
  EXPECT_EQ(out.Drain(), "Press any key to quit\n");
  WriteLine("next");
  FlushTextOutput();
  EXPECT_EQ(out.Drain(), "next\n");
}

TEST_F(TextOutput, LargeOutputLeavesWithoutWaiting) {
  Pipe out;
  SetStdoutFdForTest(out.write_end);
  BindTextOutputToStdout();
  std::string line(99, 'x');
  for (int i = 0; i < 1000; ++i) WriteLine(line);  // 100,000 bytes
  std::string got = out.Drain();
  EXPECT_GE(got.size(), 65536u);
  FlushTextOutput();
  got += out.Drain();
  EXPECT_EQ(got.size(), 100000u);
}

TEST_F(TextOutput, ConsoleUntilBoundThenStandardOutputInOrder) {
  Pipe out;
  std::string console;
  SetStdoutFdForTest(out.write_end);
  CaptureTextOutputForTest(nullptr, &console);
  WriteLine("MFC/MPU not active");
  EXPECT_FALSE(TextOutputBoundToStdout());
  BindTextOutputToStdout();
  WriteLine("Reading MIDI File: a.mid");
  ConsoleWrite("on the screen\n");  // what was written to standard output goes first
  EXPECT_EQ(console, "MFC/MPU not active\non the screen\n");
  EXPECT_EQ(out.Drain(), "Reading MIDI File: a.mid\n");
}

// While standard output carries data, text stays on the console even once bound, and
// a name quoted for it is escaped by the console's kind, not standard output's.
TEST_F(TextOutput, DataOnStdoutSendsTheTextToTheConsole) {
  Pipe out;
  std::string console;
  SetStdoutFdForTest(out.write_end);
  CaptureTextOutputForTest(nullptr, &console);
  SetStdoutIsTerminalForTest(false);
  SetConsoleIsTerminalForTest(true);
  CarryDataOnStdout();
  BindTextOutputToStdout();
  EXPECT_FALSE(TextOutputBoundToStdout());
  WriteLine("Reading MIDI File: " + ForStdout("a\x1b.mid"));
  WriteStdoutData("{\"schema\": 1}\n");
  EXPECT_EQ(console, "Reading MIDI File: a^[.mid\n");
  EXPECT_EQ(out.Drain(), "{\"schema\": 1}\n") << "the data leaves at once, alone";
}

// The status line is rewritten in place, only when it changes, and erased before any
// other console text and before text reaches standard output on a terminal; on a file
// standard output leaves it alone.
TEST_F(TextOutput, StatusLineIsErasedBeforeOtherText) {
  Pipe out;
  std::string console;
  SetStdoutFdForTest(out.write_end);
  CaptureTextOutputForTest(nullptr, &console);
  BindTextOutputToStdout();
  ShowStatusLine("song  00:01");
  ShowStatusLine("song  00:01");
  ShowStatusLine("song  00:02");
  ConsoleWrite("a console line\n");
  EXPECT_EQ(console, "\rsong  00:01\x1b[K\rsong  00:02\x1b[K\r\x1b[Ka console line\n");
  console.clear();
  ShowStatusLine("song  00:02");  // erased meanwhile: shown again
  WriteLine("to a file");
  FlushTextOutput();
  EXPECT_EQ(console, "\rsong  00:02\x1b[K");
  SetStdoutIsTerminalForTest(true);
  WriteLine("to the terminal");
  FlushTextOutput();
  EraseStatusLine();  // nothing left to erase
  EXPECT_EQ(console, "\rsong  00:02\x1b[K\r\x1b[K");
  EXPECT_EQ(out.Drain(), "to a file\nto the terminal\n");
}

TEST_F(TextOutput, FailedWriteStopsWithOneLineAfterTheExitSteps) {
  LinkMarkerStep();
  EXPECT_EXIT(
      {
        int full = ::open("/dev/full", O_WRONLY);
        SetStdoutFdForTest(full);
        BindTextOutputToStdout();
        WriteLine("Scanning...");
        FlushTextOutput();
      },
      ::testing::ExitedWithCode(1),
      "^tonquil: write error on standard output: No space left on device\n\\[exit step ran\\]$");
}

TEST_F(TextOutput, AfterAFailureLaterTextIsDroppedAndTheOlderStepsStillRun) {
  LinkMarkerStep();
  g_before_chatty = CurrentExitStep();
  SetExitStep(ChattyStep);
  EXPECT_EXIT(
      {
        int full = ::open("/dev/full", O_WRONLY);
        SetStdoutFdForTest(full);
        BindTextOutputToStdout();
        WriteLine("Tonquil 1.5d");
        ExitProgram(0);  // the chatty step's text and the banner are lost: one report
      },
      ::testing::ExitedWithCode(1),
      "^tonquil: write error on standard output: No space left on device\n\\[exit step ran\\]$");
}

// A closed pipe is no death by SIGPIPE: the exit steps run, nothing is reported, and
// the code is the one such a death gives.
TEST_F(TextOutput, ClosedPipeEndsQuietlyWithTheCodeOfSigpipe) {
  LinkMarkerStep();
  for (bool at_the_end : {true, false}) {
    SCOPED_TRACE(at_the_end ? "the last flush" : "a flush while playing");
    EXPECT_EXIT(
        {
          InstallSignalHandlers();  // SIGPIPE ignored
          int fds[2];
          if (::pipe(fds) != 0) _exit(50);
          ::close(fds[0]);
          SetStdoutFdForTest(fds[1]);
          BindTextOutputToStdout();
          WriteLine("Tonquil 1.5d");
          if (!at_the_end) FlushTextOutput();
          ExitProgram(0);
        },
        ::testing::ExitedWithCode(141), "^\\[exit step ran\\]$");
  }
}

}  // namespace
}  // namespace tonquil::platform
