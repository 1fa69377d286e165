// The status line at a terminal: the title, the time running against the total, the
// tempo and the key; erased at the end; never on standard output, never in a dump,
// a scan, with the interface trace or when turned off.
#include "driver/status_line.h"

#include <gtest/gtest.h>

#include "tests/pty_run.h"
#include "tests/test_support.h"

namespace tonquil::test {
namespace {

constexpr int kBoundMs = 30'000;  // only against a hang

// Two minutes at 125 BPM (480,000 µs a quarter note), the title in track 1.
Bytes TitledSong(const std::string& title) {
  Bytes name = {0xFF, 0x03, static_cast<uint8_t>(title.size())};
  name.insert(name.end(), title.begin(), title.end());
  Bytes tempo = {0xFF, 0x51, 0x03, 0x07, 0x53, 0x00};
  return Smf(0, 96,
             {Concat({VarLen(0),
                      name,
                      VarLen(0),
                      tempo,
                      VarLen(0),
                      {0x90, 60, 100},
                      VarLen(96 * 250),
                      {0x80, 60, 0},
                      VarLen(0),
                      {0xFF, 0x2F, 0}})});
}

struct Shown {
  int exit_code;
  std::string screen, out;
};
// Runs the song on a terminal with standard output to a file, until the screen shows
// wait_for (or a second has gone by), then presses a key.
Shown RunOnTerminal(const std::vector<std::string>& args, const std::string& wait_for) {
  PtyRun run;
  EXPECT_TRUE(run.ok());
  PtyOptions options;
  options.stdout_path = TempDir() + "/status/stdout.txt";
  run.Start(args, options);
  if (!run.WaitForScreen(wait_for, wait_for.empty() ? 1000 : kBoundMs)) ADD_FAILURE() << "not shown: " << wait_for;
  run.Type("x");
  int code = run.WaitForExit(kBoundMs);
  return {code, run.Screen(), ReadWholeFile(options.stdout_path)};
}

TEST(StatusLine, ShowsTitleTimeTempoAndKeysThenIsErased) {
  // A UTF-8 title: ü and two wide characters.
  const std::string title =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE6\x97\xA5\xE6\x9C\xAC";
  std::string song = WriteTempFile("status/song.mid", TitledSong(title));
  Shown s = RunOnTerminal({song}, "00:01 / 02:00");
  EXPECT_EQ(s.exit_code, 0);
  const std::string first = "\r" + title + "  00:00 / 02:00  125 BPM  any key stops\x1b[K";
  const std::string later = "\r" + title + "  00:01 / 02:00  125 BPM  any key stops\x1b[K";
  std::size_t at_first = s.screen.find(first), at_later = s.screen.find(later);
  ASSERT_NE(at_first, std::string::npos) << s.screen;
  ASSERT_NE(at_later, std::string::npos) << s.screen;
  EXPECT_LT(at_first, at_later);
  // Redrawn only when it changes: one line a second here.
  EXPECT_EQ(s.screen.find(first, at_first + 1), std::string::npos);
  EXPECT_EQ(s.screen.substr(s.screen.size() - 4), "\r\x1b[K") << "erased at the end: " << s.screen;
  EXPECT_EQ(s.out.find("any key stops"), std::string::npos) << s.out;
  EXPECT_EQ(s.out.find('\x1b'), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("Press any key to quit\nTonquil 1.5d\n"), std::string::npos) << s.out;
}

TEST(StatusLine, ControlBytesInTheTitleAreEscaped) {
  struct {
    std::string title, shown;
  } cases[] = {
      {"a\x1b]0;owned\x07z", "a^[]0;owned^Gz"},
      {"Caf\xE9 \x9B"
       "2J",
       "Caf\xC3\xA9 M-^[2J"},  // Latin-1, with a C1 control
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    std::string song = WriteTempFile("status/song.mid", TitledSong(c.title));
    Shown s = RunOnTerminal({song}, "any key stops");
    EXPECT_NE(s.screen.find("\r" + c.shown + "  00:00"), std::string::npos) << s.screen;
    EXPECT_EQ(s.screen.find("owned\x07"), std::string::npos);
    EXPECT_EQ(s.screen.find("\x9B"), std::string::npos);
  }
}

TEST(StatusLine, NoneInADumpAScanWithTheTraceOrWhenTurnedOff) {
  std::string song = WriteTempFile("status/song.mid", TitledSong("Quiet"));
  const std::vector<std::vector<std::string>> runs = {
      {song, "D"}, {song, "S"}, {song, "-d"}, {song, "-i"}, {song, "5", "-i"}};
  for (const auto& args : runs) {
    SCOPED_TRACE(args[1]);
    Shown s = RunOnTerminal(args, "");
    EXPECT_EQ(s.screen.find("any key stops"), std::string::npos) << s.screen;
    EXPECT_EQ(s.out.find("any key stops"), std::string::npos);
  }
  // The same song without -i does show it.
  EXPECT_NE(RunOnTerminal({song, "5"}, "any key stops").screen.find("Quiet  00:00"), std::string::npos);
}

// Endless repeat at a terminal: round follows round, the line counts them, a key ends it.
TEST(StatusLine, EndlessRepeatCountsRoundsUntilAKey) {
  Bytes short_song =
      Smf(0, 96, {Concat({VarLen(0), {0x90, 60, 100}, VarLen(48), {0x80, 60, 0}, VarLen(0), {0xFF, 0x2F, 0}})});
  std::string song = WriteTempFile("status/short.mid", short_song);
  Shown s = RunOnTerminal({song, "-e"}, "  round 3  any key stops");
  EXPECT_EQ(s.exit_code, 0);
  EXPECT_NE(s.screen.find("short  00:00 / 00:00  120 BPM  round 1  any key stops"), std::string::npos) << s.screen;
  EXPECT_EQ(s.screen.substr(s.screen.size() - 4), "\r\x1b[K");
}

// A repeated render names its round, and its share is of every round: it never goes
// back when a round starts.
TEST(StatusLine, OfflineProgressNamesTheRoundAndNeverGoesBack) {
  using driver::OfflineProgressText;
  const struct {
    int64_t done_us;
    int32_t song, songs, round, rounds;
    const char* text;
  } cases[] = {
      {5'000'000, 1, 1, 1, 1, "Rendering  50% of the music  00:02 elapsed  00:02 left"},
      {9'000'000, 1, 1, 1, 3, "Rendering round 1 of 3  30% of the music  00:02 elapsed  00:04 left"},
      {1'000'000, 1, 1, 2, 3, "Rendering round 2 of 3  36% of the music  00:02 elapsed  00:03 left"},
      {5'000'000, 1, 1, 3, 0, "Rendering round 3  50% of the music  00:02 elapsed  00:02 left"},
      {5'000'000, 2, 7, 2, 3, "Rendering song 2 of 7, round 2 of 3  50% of the music  00:02 elapsed  00:02 left"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OfflineProgressText(c.done_us, 10'000'000, 2'000'000, c.song, c.songs, c.round, c.rounds), c.text);
}

TEST(StatusLine, TextFitsTheTerminalAndNamesTheRound) {
  using driver::StatusLineText;
  EXPECT_EQ(StatusLineText("Song", 61'500'000, 125'000'000, 120, 1, 1, 80),
            "Song  01:01 / 02:05  120 BPM  any key stops");
  EXPECT_EQ(StatusLineText("Song", 3'000'000, 2'000'000, 0, 2, 3, 80),
            "Song  00:02 / 00:02  round 2 of 3  any key stops");
  EXPECT_EQ(StatusLineText("Song", 0, 0, 90, 7, 0, 80), "Song  00:00 / 00:00  90 BPM  round 7  any key stops");
  // The second song of seven: a key skips to the next, q ends the list.
  EXPECT_EQ(StatusLineText("Song", 0, 0, 90, 1, 1, 80, 2, 7),
            "Song  00:00 / 00:00  90 BPM  song 2 of 7  any key skips, q quits");
  EXPECT_EQ(StatusLineText("Song", 0, 0, 90, 2, 3, 80, 2, 7),
            "Song  00:00 / 00:00  90 BPM  song 2 of 7  round 2 of 3  any key skips, q quits");
  // A long title is cut first; a narrow terminal cuts the rest; the last column stays free.
  std::string long_title(100, 't');
  EXPECT_EQ(StatusLineText(long_title, 0, 0, 120, 1, 1, 60).size(), 59u);
  EXPECT_EQ(StatusLineText(long_title, 0, 0, 120, 1, 1, 60).substr(0, 20), std::string(17, 't') + "...");
  EXPECT_EQ(StatusLineText(long_title, 0, 0, 120, 1, 1, 20), "ttttt...  00:00 ...");
}

}  // namespace
}  // namespace tonquil::test
