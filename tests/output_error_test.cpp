// A standard output that fails (a full device) stops the program with one line on
// stderr and exit code 1; a pipe whose reader has gone ends it quietly with 141. Either
// way the exit steps still run: the terminal that the keyboard changed is restored.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "tests/pty_run.h"
#include "tests/test_support.h"

namespace tonquil::test {
namespace {

constexpr int kBoundMs = 30'000;  // only against a hang

TEST(OutputError, FullDeviceStopsWithOneLineAndTheTerminalRestored) {
  std::string song = WriteTempFile("output/long.mid", LongSong());
  struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"scan: the failure shows at the end", {song, "S"}},
      {"play: the first wait's flush fails, during a two-minute song", {song}},
      {"dump", {song, "D"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyRun run;
    ASSERT_TRUE(run.ok());
    PtyOptions options;
    options.stdout_path = "/dev/full";
    options.stderr_path = TempDir() + "/output/stderr.txt";
    run.Start(c.args, options);
    EXPECT_EQ(run.WaitForExit(kBoundMs), 1) << run.Screen();
    EXPECT_EQ(ReadWholeFile(options.stderr_path), "tonquil: write error on standard output: No space left on device\n");
    EXPECT_TRUE(SameTerminalSettings(run.Settings(), run.SettingsBefore())) << "the exit steps ran";
  }
}

// As with `tonquil song D | head -1` once head has gone: the run ends quietly, as a
// tool killed by SIGPIPE does (141), and the exit steps still run.
TEST(OutputError, ClosedPipeEndsQuietlyAsSigpipeWould) {
  std::string song = WriteTempFile("output/long.mid", LongSong());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  PtyRun run;
  ASSERT_TRUE(run.ok());
  PtyOptions options;
  options.stdout_fd = fds[1];
  options.stderr_path = TempDir() + "/output/stderr.txt";
  run.Start({song, "D"}, options);
  ::close(fds[1]);
  EXPECT_EQ(run.WaitForExit(kBoundMs), 128 + SIGPIPE);
  EXPECT_EQ(ReadWholeFile(options.stderr_path), "") << "no error line";
  EXPECT_TRUE(SameTerminalSettings(run.Settings(), run.SettingsBefore()));
}

// The pipeline itself: head takes the first line and leaves while the song plays on.
TEST(OutputError, PipeIntoHeadEndsQuietly) {
  Bytes notes;
  for (int i = 0; i < 200; ++i) notes = Concat({notes, VarLen(2), {0x90, 60, 100}, VarLen(2), {0x80, 60, 0}});
  std::string song = WriteTempFile("output/notes.mid", Smf(0, 96, {Concat({notes, VarLen(0), {0xFF, 0x2F, 0}})}));
  std::string err = TempDir() + "/output/head-stderr.txt";
  std::string command = "bash -c '\"$0\" \"$1\" D </dev/null 2>\"$2\" | head -1 >/dev/null; echo ${PIPESTATUS[0]}' \"" +
                        std::string(TONQUIL_BINARY) + "\" \"" + song + "\" \"" + err + "\"";
  FILE* shell = ::popen(command.c_str(), "r");
  ASSERT_NE(shell, nullptr);
  char status[16] = {};
  ASSERT_NE(std::fgets(status, sizeof status, shell), nullptr);
  ::pclose(shell);
  EXPECT_STREQ(status, "141\n") << "tonquil's own exit code";
  // Start-up text may come (without a terminal, the console is stderr), but no error line.
  std::string report = ReadWholeFile(err);
  EXPECT_EQ(report.find("tonquil:"), std::string::npos) << report;
}

}  // namespace
}  // namespace tonquil::test
