// The exit codes as a script sees them: every way a run ends, each with its own code.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/pty_run.h"
#include "tests/test_support.h"

namespace tonquil::test {
namespace {

constexpr int kBoundMs = 30'000;  // only against a hang; the long song lasts two minutes

const Bytes kEndOnly = {0x00, 0xFF, 0x2F, 0x00};

// A track chunk that says it holds length bytes, and holds only the end of the track.
Bytes TrackClaiming(uint32_t length) {
  Bytes chunk = {'M',
                 'T',
                 'r',
                 'k',
                 static_cast<uint8_t>(length >> 24),
                 static_cast<uint8_t>(length >> 16),
                 static_cast<uint8_t>(length >> 8),
                 static_cast<uint8_t>(length)};
  return Concat({chunk, kEndOnly});
}

TEST(ExitCode, EveryWayARunEndsHasItsCode) {
  const std::string dir = "exit/";
  const std::string long_song = WriteTempFile(dir + "long.mid", LongSong());
  enum class Then { Nothing, Key, Signal };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Then then = Then::Nothing;
    int signal_number = 0;
    std::string stdout_path;  // empty: the terminal
    int code;
  } cases[] = {
      {"1 File not found", {TempDir() + "/exit/absent.mid"}, Then::Nothing, 0, "", 1},
      {"2 Not MIDI File format", {WriteTempFile(dir + "text.mid", std::string("hello"))}, Then::Nothing, 0, "", 1},
      {"3 Unexpected end of file",
       {WriteTempFile(dir + "cut.mid", Bytes{'M', 'T', 'h', 'd', 0, 0})},
       Then::Nothing,
       0,
       "",
       1},
      {"4 Format not supported", {WriteTempFile(dir + "format3.mid", Smf(3, 96, {kEndOnly}))}, Then::Nothing, 0, "", 1},
      {"5 Track not found",
       {WriteTempFile(dir + "short.mid", Concat({Header(1, 3, 96), Chunk("MTrk", kEndOnly)}))},
       Then::Nothing,
       0,
       "",
       1},
      {"7 Not enough memory",
       {WriteTempFile(dir + "huge.mid", Concat({Header(0, 1, 96), TrackClaiming(64u << 20)}))},
       Then::Nothing,
       0,
       "",
       1},
      {"8 Track too long",
       {WriteTempFile(dir + "long-track.mid", Concat({Header(0, 1, 96), TrackClaiming(70000)}))},
       Then::Nothing,
       0,
       "",
       1},
      {"no parameter", {}, Then::Nothing, 0, "", 2},
      {"the song ends", {WriteTempFile(dir + "short-song.mid", Smf(0, 96, {kEndOnly})), "S"}, Then::Nothing, 0, "", 0},
      {"a key", {long_song}, Then::Key, 0, "", 0},
      {"SIGINT", {long_song}, Then::Signal, SIGINT, "", 130},
      {"SIGTERM", {long_song}, Then::Signal, SIGTERM, "", 143},
      {"SIGALRM", {long_song}, Then::Signal, SIGALRM, "", 142},
      {"output error", {long_song, "S"}, Then::Nothing, 0, "/dev/full", 1},
      {"broken pipe", {long_song, "D"}, Then::Nothing, 0, "pipe", 141},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyRun run;
    ASSERT_TRUE(run.ok());
    PtyOptions options;
    int pipe_fds[2] = {-1, -1};
    if (c.stdout_path == "pipe") {
      ASSERT_EQ(::pipe(pipe_fds), 0);
      ::close(pipe_fds[0]);  // its reader has gone
      options.stdout_fd = pipe_fds[1];
    } else {
      options.stdout_path = c.stdout_path;
    }
    run.Start(c.args, options);
    if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
    if (c.then != Then::Nothing) {
      ASSERT_TRUE(run.WaitForScreen("Press any key to quit", kBoundMs)) << run.Screen();
      if (c.then == Then::Key)
        run.Type("x");
      else
        run.Signal(c.signal_number);
    }
    EXPECT_EQ(run.WaitForExit(kBoundMs), c.code) << run.Screen();
  }
}

// nohup: a hang-up that was ignored at the start stays ignored, so the run survives
// its terminal going away; another signal still stops it.
TEST(ExitCode, HangUpIgnoredAtTheStartIsIgnoredThroughout) {
  const std::string song = WriteTempFile("exit/nohup.mid", LongSong());
  PtyRun run;
  ASSERT_TRUE(run.ok());
  PtyOptions options;
  options.ignore_hangup = true;
  run.Start({song}, options);
  ASSERT_TRUE(run.WaitForScreen("Press any key to quit", kBoundMs)) << run.Screen();
  run.Signal(SIGHUP);
  ::usleep(300'000);
  EXPECT_TRUE(run.Running()) << "the hang-up ended the run";
  run.Signal(SIGTERM);
  EXPECT_EQ(run.WaitForExit(kBoundMs), 143);
}

}  // namespace
}  // namespace tonquil::test
