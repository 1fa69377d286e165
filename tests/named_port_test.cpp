// A port named for the MPU-401 (-a, -j) that cannot be opened ends the run at once,
// before detection: one line naming the port and the reason, exit code 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/pty_run.h"
#include "tests/test_support.h"

namespace tonquil::test {
namespace {

constexpr int kBoundMs = 30'000;  // only against a hang

TEST(NamedPort, ThatCannotBeOpenedEndsTheRunWithOneLine) {
  std::string song = WriteTempFile("named/long.mid", LongSong());
  struct {
    std::vector<std::string> options;
    std::string port;
  } cases[] = {
      {{"-r", "-a99:0"}, "99:0"},  // no such client, or no sequencer at all
      {{"-r", "-jnosuch:port"}, "nosuch:port"},
      {{"-a99:0"}, "99:0"},  // the card's synthesizer is not loaded first
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {song};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    PtyRun run;
    ASSERT_TRUE(run.ok());
    PtyOptions options;
    options.stdout_path = TempDir() + "/named/out.txt";
    options.stderr_path = TempDir() + "/named/err.txt";
    auto start = std::chrono::steady_clock::now();
    run.Start(args, options);
    EXPECT_EQ(run.WaitForExit(kBoundMs), 1);
    // "Within a second", with room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    std::string err = ReadWholeFile(options.stderr_path);
    EXPECT_EQ(err.rfind("tonquil: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(c.port), std::string::npos) << err;
    EXPECT_EQ(ReadWholeFile(options.stdout_path), "") << "nothing read, nothing played";
    EXPECT_EQ(run.Screen(), "") << "no detection";
  }
}

}  // namespace
}  // namespace tonquil::test
