// The program at a terminal: a key or Ctrl-C stops playback, nothing is echoed or
// left for the shell, and the terminal's settings are as they were; a background job
// leaves the terminal alone. Standard input that is no terminal is never read.
#include <gtest/gtest.h>

#include "tests/pty_run.h"
#include "tests/test_support.h"

namespace tonquil::test {
namespace {

constexpr int kBoundMs = 30'000;  // only against a hang; the song lasts two minutes

// A key (no Enter) or Ctrl-C (SIGINT from the terminal) ends a two-minute song; the
// key is neither echoed nor left for the shell; the banner follows as after a key.
TEST(Terminal, KeyOrCtrlCStopsPlaybackAndTheTerminalIsAsBefore) {
  std::string song = WriteTempFile("terminal/long.mid", LongSong());
  struct {
    const char* name;
    std::string typed;
    int exit_code;
    const char* never_on_screen;
  } cases[] = {
      {"key", "x", 0, "x"},
      {"Ctrl-C", "\x03", 128 + SIGINT, "^C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyRun run;
    ASSERT_TRUE(run.ok());
    run.Start({song});
    ASSERT_TRUE(run.WaitForScreen("Press any key to quit", kBoundMs)) << run.Screen();
    std::size_t prompt_end = run.Screen().size();
    run.Type(c.typed);
    ASSERT_EQ(run.WaitForExit(kBoundMs), c.exit_code) << "the song is stopped: " << run.Screen();
    std::string after_prompt = run.Screen().substr(prompt_end);
    EXPECT_EQ(after_prompt.find(c.never_on_screen), std::string::npos) << "not echoed: " << after_prompt;
    EXPECT_NE(after_prompt.find("Tonquil 1.5d"), std::string::npos);
    EXPECT_TRUE(SameTerminalSettings(run.Settings(), run.SettingsBefore()));
    EXPECT_EQ(run.NextLineForTheShell(), "\n") << "the key was taken, not left for the shell";
  }
}

TEST(Terminal, BackgroundJobLeavesTheTerminalAlone) {
  std::string song = WriteTempFile("terminal/long.mid", LongSong());
  PtyRun run;
  ASSERT_TRUE(run.ok());
  PtyOptions background;
  background.background = true;
  run.Start({song, "S"}, background);
  EXPECT_EQ(run.WaitForExit(kBoundMs), 0) << "a job that touched the terminal is stopped (99): " << run.Screen();
  EXPECT_NE(run.Screen().find("Scanning..."), std::string::npos);
  EXPECT_TRUE(SameTerminalSettings(run.Settings(), run.SettingsBefore()));
}

// Ctrl-Z stops the job: the status line is erased and the terminal has the shell's
// settings back, even under a shell that leaves them as the job left them. After fg the
// keyboard's mode and the status line return, so a key still stops the song without
// Enter. A job started in the background takes the terminal when it is brought to the
// foreground.
TEST(Terminal, JobBroughtToTheForegroundTakesKeys) {
  std::string song = WriteTempFile("terminal/long.mid", LongSong());
  const std::string status = "any key stops\x1b[K";
  struct {
    const char* name;
    bool start_in_background, shell_keeps_settings;
  } cases[] = {{"stopped with Ctrl-Z, then fg", false, false},
               {"stopped with Ctrl-Z under a shell that keeps the job's settings, then fg", false, true},
               {"started in the background, then fg", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyRun run;
    ASSERT_TRUE(run.ok());
    PtyOptions options;
    options.job_control = true;
    options.background = c.start_in_background;
    options.shell_keeps_settings = c.shell_keeps_settings;
    run.Start({song}, options);
    ASSERT_TRUE(run.WaitForScreen("Press any key to quit", kBoundMs)) << run.Screen();
    std::size_t stopped = 0;
    if (!c.start_in_background) {
      ASSERT_TRUE(run.WaitForScreen(status, kBoundMs)) << run.Screen();
      run.Type("\x1a");  // Ctrl-Z
      ASSERT_TRUE(run.WaitForScreen("[stopped]", kBoundMs)) << run.Screen();
      stopped = run.Screen().find("[stopped]");
      const std::size_t drawn = run.Screen().rfind(status, stopped);
      ASSERT_NE(drawn, std::string::npos) << run.Screen();
      EXPECT_NE(run.Screen().substr(drawn + status.size(), stopped - drawn - status.size()).find("\r\x1b[K"),
                std::string::npos)
          << "the status line is erased before the job stops: " << run.Screen();
    }
    EXPECT_TRUE(SameTerminalSettings(run.Settings(), run.SettingsBefore())) << "the shell has the terminal";
    run.Type("fg\n");
    for (int i = 0; i < kBoundMs / 10 && (run.Settings().c_lflag & ICANON); ++i) ::usleep(10'000);
    EXPECT_FALSE(run.Settings().c_lflag & (ICANON | ECHO)) << "the job's mode";
    if (!c.start_in_background) {
      EXPECT_TRUE(run.WaitForScreen(status, kBoundMs, stopped)) << "drawn again: " << run.Screen();
    }
    run.Type("x");
    EXPECT_EQ(run.WaitForExit(kBoundMs), 0) << run.Screen();
    EXPECT_TRUE(SameTerminalSettings(run.Settings(), run.SettingsBefore()));
    EXPECT_EQ(run.NextLineForTheShell(), "\n");
  }
}

// Start-up text goes to the terminal when there is one, else to standard error.
TEST(Terminal, ConsoleIsTheTerminalElseStandardError) {
  std::string song = WriteTempFile("terminal/long.mid", LongSong());
  // -n: no card, and no MPU-401 without an output; -t1 keeps the detection short.
  const std::string not_active = "MFC/MPU not active";
  PtyRun run;
  ASSERT_TRUE(run.ok());
  PtyOptions options;
  options.stderr_path = TempDir() + "/terminal/stderr.txt";
  run.Start({song, "S", "-n", "-t1"}, options);
  EXPECT_EQ(run.WaitForExit(kBoundMs), 0);
  EXPECT_NE(run.Screen().find(not_active), std::string::npos) << run.Screen();
  EXPECT_EQ(ReadWholeFile(options.stderr_path), "");

  RunResult no_terminal = RunTonquil({song, "S", "-n", "-t1"});
  EXPECT_NE(no_terminal.err.find(not_active), std::string::npos) << no_terminal.err;
  EXPECT_EQ(no_terminal.out.find(not_active), std::string::npos);
}

// A scan stops at the first key on a terminal; standard input that is no terminal is
// never read, so a file of keys stops nothing and the scan prints its usage report.
TEST(Terminal, KeysComeOnlyFromATerminal) {
  std::string song = WriteTempFile("terminal/long.mid", LongSong());
  std::string key = WriteTempFile("terminal/key-input", std::string("q"));
  RunResult from_null = RunTonquil({song, "S"}, "/dev/null");
  RunResult from_file = RunTonquil({song, "S"}, key);
  EXPECT_EQ(from_null.exit_code, 0);
  EXPECT_EQ(from_file.exit_code, 0);
  EXPECT_EQ(from_null.out, from_file.out);
  EXPECT_NE(from_file.out.find("Channels used by track"), std::string::npos) << from_file.out;

  PtyRun run;
  ASSERT_TRUE(run.ok());
  PtyOptions options;
  options.stdout_path = TempDir() + "/terminal/scan.txt";
  run.Type("q");  // typed before the scan begins, so it is waiting at the first key test
  run.Start({song, "S"}, options);
  EXPECT_EQ(run.WaitForExit(kBoundMs), 0);
  std::string scan = ReadWholeFile(options.stdout_path);
  EXPECT_EQ(scan.find("Channels used by track"), std::string::npos) << "a key stops the scan before its report";
  EXPECT_NE(scan.find("Scanning...\nTonquil 1.5d\n"), std::string::npos) << scan;
}

// What reaches the terminal cannot drive it: a song's text and a file's name show
// their control characters escaped, C1 ones too (as a byte and in UTF-8).
TEST(Terminal, ControlCharactersFromTheSongAreShownEscaped) {
  const std::string text =
      "\x1B[2J\x9B"
      "31m\xC2\x9B"
      "32m";
  Bytes event = {0xFF, 0x01, static_cast<uint8_t>(text.size())};
  event.insert(event.end(), text.begin(), text.end());
  std::string song =
      WriteTempFile("terminal/text.mid", Smf(0, 96, {Concat({VarLen(0), event, VarLen(0), {0xFF, 0x2F, 0}})}));
  std::string missing = TempDir() +
                        "/terminal/x\xC2\x9B"
                        "33m";
  for (const std::vector<std::string>& args : {std::vector<std::string>{song, "S"}, {missing}}) {
    PtyRun run;
    ASSERT_TRUE(run.ok());
    run.Start(args);
    run.WaitForExit(kBoundMs);
    const std::string& screen = run.Screen();
    EXPECT_EQ(screen.find('\x9B'), std::string::npos) << screen;
    EXPECT_EQ(screen.find('\x1B'), std::string::npos) << screen;
  }
  PtyRun run;
  ASSERT_TRUE(run.ok());
  run.Start({song, "S"});
  run.WaitForExit(kBoundMs);
  EXPECT_NE(run.Screen().find("^[[2JM-^[31mM-^[32m"), std::string::npos) << run.Screen();
}

}  // namespace
}  // namespace tonquil::test
