// The exit chain on every way out, signals and their safe points, the second signal
// and the watchdog. Ways out end the process, so they run as death tests.
#include "platform/run_time.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/text_output.h"
#include "platform/time_source.h"

namespace tonquil::platform {
namespace {

void Say(const char* text) { (void)!::write(2, text, std::char_traits<char>::length(text)); }

// Three exit steps linked in order A, B, C; each says its name on stderr.
ExitStep g_before_a, g_before_b, g_before_c;
std::vector<char> g_ran;
void StepA() {
  SetExitStep(g_before_a);
  g_ran.push_back('A');
  Say("[A]");
}
void StepB() {
  SetExitStep(g_before_b);
  g_ran.push_back('B');
  Say("[B]");
}
void StepC() {
  SetExitStep(g_before_c);
  g_ran.push_back('C');
  Say("[C]");
}
void LinkThreeSteps() {
  SetExitStep(nullptr);
  g_ran.clear();
  g_before_a = CurrentExitStep();
  SetExitStep(StepA);
  g_before_b = CurrentExitStep();
  SetExitStep(StepB);
  g_before_c = CurrentExitStep();
  SetExitStep(StepC);
}

class RunTime : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ClearSignalForTest();
    ResetTextOutputForTest();
    UseSystemTime();
    LinkThreeSteps();
  }
  void TearDown() override {
    SetExitStep(nullptr);
    ClearSignalForTest();
  }
};

TEST_F(RunTime, ExitStepsRunNewestFirstAndOnce) {
  RunExitSteps();
  EXPECT_EQ(std::string(g_ran.begin(), g_ran.end()), "CBA");
  RunExitSteps();
  EXPECT_EQ(g_ran.size(), 3u) << "a second run finds the chain empty";
  EXPECT_EQ(CurrentExitStep(), nullptr);
}

TEST_F(RunTime, EveryWayOutRunsTheStepsWithItsExitCode) {
  const char* const kSteps = "^\\[C\\]\\[B\\]\\[A\\]$";
  struct Case {
    const char* name;
    int signal;  // recorded first, when not 0
    void (*end)();
    int code;
    const char* stderr_pattern;
  } cases[] = {
      {"normal end", 0, [] { ExitProgram(0); }, 0, kSteps},
      {"exit code kept", 0, [] { ExitProgram(3); }, 3, kSteps},
      {"run-time error", 0, [] { RunTimeError("cannot open song.mid"); }, 1,
       "^tonquil: cannot open song.mid\n\\[C\\]\\[B\\]\\[A\\]$"},
      {"SIGINT", SIGINT, ActOnSignal, 130, kSteps},
      {"SIGTERM", SIGTERM, ActOnSignal, 143, kSteps},
      {"SIGHUP", SIGHUP, ActOnSignal, 129, kSteps},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          if (c.signal != 0) RaiseSignalForTest(c.signal);
          c.end();
        },
        ::testing::ExitedWithCode(c.code), c.stderr_pattern);
  }
}

TEST_F(RunTime, NoSignalNoActionAtSafePoint) {
  ActOnSignal();  // returns: nothing pending
  EXPECT_EQ(SignalPending(), 0);
  EXPECT_TRUE(g_ran.empty());
}

// A step that itself fails ends the program, but the older steps still run.
void FailingStep() {
  SetExitStep(g_before_c);
  RunTimeError("second failure");
}

TEST_F(RunTime, ErrorInsideAnExitStepLetsTheOlderStepsRun) {
  SetExitStep(FailingStep);  // in place of C
  EXPECT_EXIT(RunTimeError("first failure"), ::testing::ExitedWithCode(1),
              "^tonquil: first failure\ntonquil: second failure\n\\[B\\]\\[A\\]$");
}

// Every signal whose default would end the process is only recorded; the run then
// ends through the exit steps with 128 + its number.
TEST_F(RunTime, RealSignalsAreOnlyRecorded) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF}) {
    SCOPED_TRACE(strsignal(sig));
    EXPECT_EXIT(
        {
          signal(sig, SIG_DFL);  // the death test's child starts with SIGPROF ignored
          InstallSignalHandlers();
          raise(sig);  // the process lives on
          if (SignalPending() != sig || SecondSignalPending()) _exit(50);
          Say("alive;");
          ActOnSignal();
        },
        ::testing::ExitedWithCode(128 + sig), "^alive;\\[C\\]\\[B\\]\\[A\\]$");
  }
}

// nohup: a signal that was ignored when the program started stays ignored.
TEST_F(RunTime, SignalIgnoredAtStartStaysIgnored) {
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        InstallSignalHandlers();
        raise(SIGHUP);
        _exit(SignalPending() == 0 ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST_F(RunTime, SignalFromAnotherThreadInterruptsTheMainThreadsWait) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        // raise() in a thread sends to that thread; the handler passes it to the main thread.
        std::thread sender([] {
          ::usleep(20'000);
          raise(SIGHUP);
        });
        int r = PollUnlessSignal(nullptr, 0, 10'000'000'000);  // 10 s unless interrupted
        sender.join();
        _exit(r == -1 && SignalPending() == SIGHUP ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST_F(RunTime, PendingSignalCutsEveryWaitShort) {
  RaiseSignalForTest(SIGINT);
  EXPECT_EQ(PollUnlessSignal(nullptr, 0, 10'000'000'000), -1);
  DelayMs(10'000);  // returns at once; a broken one would hold the suite for 10 s
  EXPECT_EQ(SignalPending(), SIGINT);
}

TEST_F(RunTime, WaitTimesOutWithoutSignal) { EXPECT_EQ(PollUnlessSignal(nullptr, 0, 1'000'000), 0); }

// A second signal while stopping: the next wait ends the program through the exit steps.
TEST_F(RunTime, SecondSignalEndsAtTheNextWait) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        raise(SIGINT);
        raise(SIGINT);
        if (!SecondSignalPending()) _exit(50);
        DelayMs(10'000);
        _exit(51);  // not reached
      },
      ::testing::ExitedWithCode(130), "^\\[C\\]\\[B\\]\\[A\\]$");
}

// While the exit steps run, a wait after a second signal just gives up.
void WaitingStep() {
  SetExitStep(g_before_c);
  DelayMs(10'000);
  Say("[waited]");
}

TEST_F(RunTime, SecondSignalDuringTheStepsCutsTheirWaits) {
  SetExitStep(WaitingStep);  // in place of C
  EXPECT_EXIT(
      {
        RaiseSignalForTest(SIGTERM);
        RaiseSignalForTest(SIGTERM);
        ActOnSignal();
      },
      ::testing::ExitedWithCode(143), "^\\[waited\\]\\[B\\]\\[A\\]$");
}

// Exit steps that never finish: the watchdog restores what it can and ends the process.
void StuckStep() {
  SetExitStep(g_before_c);
  for (;;) ::pause();
}
void LastResort() { Say("[last resort]"); }

TEST_F(RunTime, WatchdogEndsStepsThatNeverFinish) {
  SetExitStep(StuckStep);
  EXPECT_EXIT(
      {
        SetWatchdogMsForTest(50);
        SetLastResortStep(LastResort);
        InstallSignalHandlers();
        raise(SIGINT);
        raise(SIGINT);
        ExitProgram(0);
      },
      ::testing::ExitedWithCode(130), "^\\[last resort\\]tonquil: stopped\n$");
}

}  // namespace
}  // namespace tonquil::platform
