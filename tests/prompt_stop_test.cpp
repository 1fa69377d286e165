// Stops are prompt in the states that could hold them up: a key while the interface
// driver waits for an interface that never answers (it sleeps meanwhile, it does not
// spin), and a signal while standard output is a pipe that nobody reads.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/pty_run.h"
#include "tests/test_support.h"

namespace tonquil::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kBoundMs = 30'000;  // only against a hang
// "Within 100 ms", with room for a busy machine and the sanitizer build.
constexpr auto kPromptly = milliseconds(1500);

// The processor time (user and system) a process has used so far, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::size_t at = text.rfind(')');
  if (at == std::string::npos) return -1;
  std::istringstream fields(text.substr(at + 2));  // from field 3, the state
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double SecondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// "-r" with no MPU-401 on the bus: every wait runs out its 500 ms time-out. A key at
// 2 s comes during detection; at 4.5 s, while play waits on the first bytes.
TEST(PromptStop, KeyWhileTheInterfaceNeverAnswers) {
  std::string song = WriteTempFile("prompt/long.mid", LongSong());
  for (int key_ms : {2000, 4500}) {
    SCOPED_TRACE("key at " + std::to_string(key_ms) + " ms");
    PtyRun run;
    ASSERT_TRUE(run.ok());
    PtyOptions options;
    options.stdout_path = TempDir() + "/prompt/out.txt";
    Clock::time_point start = Clock::now();
    run.Start({song, "-r"}, options);
    // Start-up (loading the program) is left out of the measure.
    std::this_thread::sleep_until(start + milliseconds(500));
    double cpu_from = CpuSeconds(run.Pid());
    Clock::time_point from = Clock::now();
    std::this_thread::sleep_until(start + milliseconds(key_ms));
    double cpu_to = CpuSeconds(run.Pid());
    Clock::time_point to = Clock::now();
    run.Type("x");
    Clock::time_point key = Clock::now();
    EXPECT_EQ(run.WaitForExit(kBoundMs), 0) << run.Screen();
    EXPECT_LT(Clock::now() - key, kPromptly) << "ended " << SecondsBetween(key, Clock::now()) << " s after the key";
    ASSERT_GE(cpu_from, 0);
    EXPECT_LE(cpu_to - cpu_from, 0.05 * SecondsBetween(from, to)) << "it sleeps while it waits";
    EXPECT_NE(run.Screen().find("MFC/MPU not active"), std::string::npos) << run.Screen();
    EXPECT_EQ(run.Screen().find("audio"), std::string::npos) << "no synthesizer with -r: " << run.Screen();
  }
}

// A fast offline run whose dump trace fills the pipe; nobody reads it, so the write
// blocks. One SIGINT stops the run, and the capture is still finished.
TEST(PromptStop, SignalWhileStandardOutputIsAPipeNobodyReads) {
  Bytes notes = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};  // a tempo first: the pre-scan ends there
  for (int i = 0; i < 4000; ++i) notes = Concat({notes, VarLen(4), {0x90, 60, 100}, VarLen(4), {0x80, 60, 0}});
  std::string song = WriteTempFile("prompt/notes.mid", Smf(0, 96, {Concat({notes, VarLen(0), {0xFF, 0x2F, 0}})}));
  std::string capture = TempDir() + "/prompt/notes-capture.mid";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  PtyRun run;
  ASSERT_TRUE(run.ok());
  PtyOptions options;
  options.stdout_fd = fds[1];
  options.stderr_path = TempDir() + "/prompt/stderr.txt";
  run.Start({song, "D", "-m" + capture}, options);
  ::close(fds[1]);
  // Blocked once the pipe stays full.
  int held = 0, last = -1;
  for (int i = 0; i < kBoundMs / 50; ++i) {
    std::this_thread::sleep_for(milliseconds(50));
    ::ioctl(fds[0], FIONREAD, &held);
    if (held > 0 && held == last) break;
    last = held;
  }
  ASSERT_GT(held, 0);
  Clock::time_point signal = Clock::now();
  ::kill(run.Pid(), SIGINT);
  EXPECT_EQ(run.WaitForExit(5000), 130) << "one SIGINT stops it";
  EXPECT_LT(Clock::now() - signal, kPromptly);
  EXPECT_EQ(ReadWholeFile(options.stderr_path), "");
  EXPECT_GT(ReadWholeFile(capture).size(), 22u) << "the capture is finished";
  ::close(fds[0]);
}

}  // namespace
}  // namespace tonquil::test
