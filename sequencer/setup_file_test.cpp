// The set-up file: its name, its layout as read, the values it refuses, and the two
// channel filters.
#include "sequencer/setup_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/file_access.h"
#include "platform/text_output.h"
#include "sequencer/run_mode.h"
#include "sequencer/sequencer_test_support.h"
#include "sequencer/tempo_scale.h"
#include "sequencer/track_tables.h"

namespace tonquil::sequencer {
namespace {

struct Line {
  std::string max_notes = "0", low = "127", high = "0", volume = "0", target = "0", output = "", program = "1",
              transpose = "0";
};

// One channel line: number, six values, output channel, separator, program enable,
// transpose, two characters, the 9-character name and the 28-character description.
std::string ChannelLine(int channel, const Line& l) {
  std::string output = l.output.empty() ? std::to_string(channel) : l.output;
  char buf[200];
  std::snprintf(buf, sizeof buf, "%3d %4s %4s %4s %4s %4s %4s %2s %4s  %-9s%-28s\r\n", channel, l.max_notes.c_str(),
                l.low.c_str(), l.high.c_str(), l.volume.c_str(), l.target.c_str(), output.c_str(), l.program.c_str(),
                l.transpose.c_str(), "Name", "What this channel plays");
  return buf;
}

// A whole file; lines maps input channels (1..16) to their values, the others default.
std::string SetupText(const std::string& title, const std::string& header,
                      const std::vector<std::pair<int, Line>>& lines) {
  std::string text =
      title + "\r\n" + header + "\r\n" + "Ch Max  Low High  Vol Targ  Out P Tr  Name     Description\r\n";
  for (int c = 1; c <= 16; ++c) {
    Line l;
    for (const auto& [n, given] : lines)
      if (n == c) l = given;
    text += ChannelLine(c, l);
  }
  return text;
}

const std::string kTempoTitle = "Channel setup   Tempo";  // "T" is the 17th character
const std::string kPlainTitle = "Channel setup   tempo";

class SetupFile : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.Reset();
    Division = 96;
    MetricalTiming = true;
    TempoNumerator = 120;
    TempoDenominator = 120;
    ResetChannelInfo();
  }
  void TearDown() override { state_.Release(); }
  // Writes the file as the set-up file of song name and reads it as the player does.
  void Load(const std::string& name, const std::string& text) {
    test::WriteTempFile(name + ".pla", text);
    LoadSetupFile(test::TempDir() + "/" + name + ".mid");
  }
  testing::SequencerState state_;
};

TEST_F(SetupFile, NameIsDirectoryAndBaseNameWithPla) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/b/SONG.MID", "a/b/SONG.pla"},
      {"A.B.MID", "A.pla"},
      {"dir.v2/song", "dir.v2/song.pla"},
      {"song.mid.mff", "song.pla"},
  };
  for (const auto& [song, setup] : cases) EXPECT_EQ(SetupFileName(song), setup) << song;
}

TEST_F(SetupFile, FillsTheTablesAndTheTempoScale) {
  Line piano{.max_notes = "4", .low = "48", .high = "72", .volume = "100", .target = "127", .transpose = "12"};
  Line bass{.program = "0", .transpose = "-12"};
  Line drums{.output = "10"};
  Load("full", SetupText(kTempoTitle, "   1   2  150   4  120", {{1, piano}, {2, bass}, {3, drums}}));
  EXPECT_EQ(state_.console, "");
  EXPECT_EQ(TempoDenominator, 150);
  EXPECT_EQ(TempoNumerator, 120);
  EXPECT_EQ(QuarterNoteRate(500000), 4166);  // (500000 div 96) x 120 div 150
  const ChannelRecord& c1 = ChannelInfo[0];
  EXPECT_EQ(c1.MaxNotes, 4);
  EXPECT_EQ(c1.LowNote, 48);
  EXPECT_EQ(c1.HighNote, 72);
  EXPECT_EQ(c1.Volume, 100);
  EXPECT_EQ(c1.TargetVolume, 127);
  EXPECT_EQ(c1.Transpose, 12);
  EXPECT_EQ(ChannelInfo[1].Transpose, -12);
  EXPECT_EQ(ProgramEnable[0], 1);
  EXPECT_EQ(ProgramEnable[1], 0);
  EXPECT_EQ(ChannelMap[2], 9);
  for (int c = 3; c < 16; ++c) EXPECT_EQ(ChannelMap[c], c);
}

TEST_F(SetupFile, LowerCaseTSelectsNoTempoHeader) {
  Load("plain", SetupText(kPlainTitle, "  7  9", {{5, Line{.output = "6"}}}));
  EXPECT_EQ(state_.console, "");
  EXPECT_EQ(TempoDenominator, 120);
  EXPECT_EQ(TempoNumerator, 120);
  EXPECT_EQ(ChannelMap[4], 5);
}

TEST_F(SetupFile, EndOfFileCharacterEndsTheFile) {
  std::string text = SetupText(kPlainTitle, "0 0", {{16, Line{.output = "1"}}});
  std::size_t ninth = text.find("\r\n  9 ");
  text.insert(ninth + 2, "\x1A");
  Load("short", text);
  EXPECT_EQ(ChannelMap[15], 15);  // never read
  EXPECT_EQ(state_.console, test::TempDir() +
                                "/short.pla, line 12: the file ends; expected the line of channel 9 (a title line, a "
                                "line of numbers, a heading line, then one line for each of the 16 channels); "
                                "channels 9 to 16 keep their settings\n");
}

// A file that ends inside a channel line says so once, naming what is missing; the
// missing values keep their settings, so program changes pass and nothing is rescaled.
TEST_F(SetupFile, FileCutShortInsideAChannelLineSaysWhatIsMissing) {
  const Line given{.max_notes = "3", .low = "40", .high = "80", .volume = "90", .target = "110", .output = "2"};
  const std::string whole = SetupText(kPlainTitle, "0 0", {{16, given}, {9, given}});
  struct Case {
    const char* name;
    int channel;        // the line that is cut
    std::string after;  // the text of that line the file keeps
    std::string missing;
    int16_t map, target;
  } cases[] = {
      {"after-output", 16, " 16    3   40   80   90  110    2",
       "the program enable and the transpose are missing and keep their settings", 1, 110},
      {"after-separator", 16, " 16    3   40   80   90  110    2 ",
       "the program enable and the transpose are missing and keep their settings", 1, 110},
      {"before-transpose", 16, " 16    3   40   80   90  110    2  1", "the transpose is missing and keeps its setting",
       1, 110},
      {"after-volume", 16, " 16    3   40   80   90",
       "the target volume, the output channel, the program enable and the transpose are missing and keep their "
       "settings",
       15, 90},
      {"inside-channel-9", 9, "  9    3   40   80   90  110    2",
       "the program enable and the transpose are missing and keep their settings; channels 10 to 16 keep theirs", 1,
       110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_.console.clear();
    ResetChannelInfo();
    SetAllChannels(-1);
    for (int16_t& p : ProgramEnable) p = 1;
    const std::size_t line = whole.find("\r\n" + c.after.substr(0, 4)) + 2;
    Load(c.name, whole.substr(0, line) + c.after);
    const int ch = c.channel - 1;
    EXPECT_EQ(state_.console, test::TempDir() + "/" + c.name + ".pla, line " + std::to_string(c.channel + 3) +
                                  ": (channel " + std::to_string(c.channel) +
                                  ") the file ends inside the line: " + c.missing + "\n");
    EXPECT_EQ(ProgramEnable[ch], 1);
    EXPECT_EQ(ChannelInfo[ch].Transpose, 0);
    EXPECT_EQ(ChannelInfo[ch].Volume, 90);
    EXPECT_EQ(ChannelInfo[ch].TargetVolume, c.target);
    EXPECT_EQ(ChannelMap[ch], c.map);
    if (c.channel != 16) {
      EXPECT_EQ(ChannelMap[15], 15) << "nothing read after the cut";
    }
  }
}

// Line feeds alone end lines as CR LF do (as files written on Linux have them), also
// mixed in one file; a lone CR still ends a line too.
TEST_F(SetupFile, LineFeedsAloneEndLinesAsCarriageReturnLineFeedDoes) {
  Line piano{.max_notes = "4", .low = "48", .high = "72", .volume = "100", .target = "127", .transpose = "12"};
  const std::string crlf = SetupText(kTempoTitle, "   1   2  150   4  120",
                                     {{1, piano}, {3, Line{.output = "10"}}, {16, Line{.program = "0"}}});
  auto without_cr = [](std::string text, std::size_t from) {
    for (std::size_t at = text.find("\r\n", from); at != std::string::npos; at = text.find("\r\n", at))
      text.erase(at, 1);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {{"crlf", crlf}, {"lf", without_cr(crlf, 0)}, {"mixed", without_cr(crlf, crlf.size() / 2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetChannelInfo();
    SetAllChannels(-1);
    for (int16_t& p : ProgramEnable) p = 1;
    TempoNumerator = TempoDenominator = 120;
    state_.console.clear();
    Load(c.name, c.text);
    EXPECT_EQ(state_.console, "");
    EXPECT_EQ(TempoDenominator, 150);
    EXPECT_EQ(TempoNumerator, 120);
    EXPECT_EQ(ChannelInfo[0].MaxNotes, 4);
    EXPECT_EQ(ChannelInfo[0].TargetVolume, 127);
    EXPECT_EQ(ChannelInfo[0].Transpose, 12);
    EXPECT_EQ(ChannelMap[2], 9);
    EXPECT_EQ(ProgramEnable[15], 0);
  }
}

TEST_F(SetupFile, MissingFileChangesNothing) {
  ChannelMap[0] = 7;
  LoadSetupFile(test::TempDir() + "/no-setup-here.mid");
  EXPECT_EQ(ChannelMap[0], 7);
  EXPECT_EQ(state_.console, "");
}

// A set-up file that is there but cannot be read is said in one line; the song plays on.
TEST_F(SetupFile, FileThatCannotBeReadIsSaid) {
  const std::string dir_song = test::TempDir() + "/dir-setup.mid";
  std::filesystem::create_directories(test::TempDir() + "/dir-setup.pla");
  ChannelMap[0] = 7;
  LoadSetupFile(dir_song);
  EXPECT_EQ(ChannelMap[0], 7);
  EXPECT_EQ(state_.console,
            test::TempDir() + "/dir-setup.pla: cannot be read (is a directory); the song plays without it\n");
  if (::geteuid() != 0) {  // root reads any file
    state_.console.clear();
    test::WriteTempFile("locked.pla", SetupText(kPlainTitle, "0 0", {}));
    ::chmod((test::TempDir() + "/locked.pla").c_str(), 0);
    LoadSetupFile(test::TempDir() + "/locked.mid");
    EXPECT_EQ(state_.console,
              test::TempDir() + "/locked.pla: cannot be read (Permission denied); the song plays without it\n");
  }
}

// Only the lines that matter are read: a read that would fail far beyond them is never made.
TEST_F(SetupFile, ReadsOnlyAsFarAsItsLines) {
  std::string text = SetupText(kPlainTitle, "0 0", {{1, Line{.output = "5"}}});
  text += std::string(200 * 1024, 'x');  // a long tail, 200 blocks
  test::WriteTempFile("long-tail.pla", text);
  platform::FailBlockReadForTest(20);  // the 21st block read fails
  LoadSetupFile(test::TempDir() + "/long-tail.mid");
  platform::FailBlockReadForTest(-1);
  EXPECT_EQ(ChannelMap[0], 4);
  EXPECT_EQ(state_.console, "");
}

// A complaint that quotes the file's bytes shows its control characters escaped on a
// terminal, C1 ones too (as a byte, and in UTF-8), and as they are anywhere else.
TEST_F(SetupFile, ComplaintQuotesTheFileSafelyOnATerminal) {
  const std::string bad =
      "1\x7f\x9b"
      "1m\xc2\x9b"
      "2J";  // a number is a run of bytes above blank
  for (bool terminal : {true, false}) {
    state_.console.clear();
    platform::SetConsoleIsTerminalForTest(terminal);
    Load("escape", SetupText(kPlainTitle, "0 0", {{1, Line{.output = bad}}}));
    EXPECT_NE(state_.console.find(terminal ? "\"1^?M-^[1mM-^[2J\"" : "\"" + bad + "\""), std::string::npos)
        << state_.console;
  }
}

// Values that would break the output or the arithmetic are refused with one line on
// the console that names the file, the line and what was expected there; the setting
// stays as it was (or rescaling is turned off).
TEST_F(SetupFile, RefusesValuesOutOfRange) {
  const std::string kRescale =
      " cannot rescale velocities: expected the same two numbers, or a volume of 1 or more and a target from 0 to "
      "258; velocities pass unchanged";
  const std::string kTempo =
      "line 2: expected the tempo ratio as the third and fifth numbers, each a whole number from 1 to 32767 (3 and 2 "
      "play at 150% speed), found ";
  struct Case {
    const char* name;
    std::string title, header;
    Line line;
    std::string message;  // after the file's name and ", "
    int16_t map, target, transpose, numerator, denominator;
  } cases[] = {
      {"out17", kPlainTitle, "0 0", Line{.output = "17"},
       "line 4: (channel 1) expected the output channel, 1 to 16, found \"17\"; the channel keeps output channel 1", 0,
       0, 0, 120, 120},
      {"out0", kPlainTitle, "0 0", Line{.output = "0"},
       "line 4: (channel 1) expected the output channel, 1 to 16, found \"0\"; the channel keeps output channel 1", 0,
       0, 0, 120, 120},
      {"outx", kPlainTitle, "0 0", Line{.output = "1x"},
       "line 4: (channel 1) expected the output channel, 1 to 16, found \"1x\"; the channel keeps output channel 1", 0,
       0, 0, 120, 120},
      {"vol0", kPlainTitle, "0 0", Line{.volume = "0", .target = "100"},
       "line 4: (channel 1) volume 0 and target volume 100" + kRescale, 0, 0, 0, 120, 120},
      {"vol259", kPlainTitle, "0 0", Line{.volume = "100", .target = "259"},
       "line 4: (channel 1) volume 100 and target volume 259" + kRescale, 0, 100, 0, 120, 120},
      {"volneg", kPlainTitle, "0 0", Line{.volume = "-5", .target = "100"},
       "line 4: (channel 1) volume -5 and target volume 100" + kRescale, 0, -5, 0, 120, 120},
      {"transx", kPlainTitle, "0 0", Line{.transpose = "+-3"},
       "line 4: (channel 1) expected the transpose, a whole number from -32768 to 32767, found \"+-3\"; left unchanged",
       0, 0, 0, 120, 120},
      {"trans16", kPlainTitle, "0 0", Line{.transpose = "40000"},
       "line 4: (channel 1) expected the transpose, a whole number from -32768 to 32767, found \"40000\"; left "
       "unchanged",
       0, 0, 0, 120, 120},
      {"den0", kTempoTitle, "0 0 0 0 120", Line{}, kTempo + "\"0\" and \"120\"; the song keeps its tempo", 0, 0, 0, 120,
       120},
      {"numneg", kTempoTitle, "0 0 150 0 -1", Line{}, kTempo + "\"150\" and \"-1\"; the song keeps its tempo", 0, 0, 0,
       120, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_.console.clear();
    ResetChannelInfo();
    SetAllChannels(-1);
    TempoNumerator = TempoDenominator = 120;
    Load(c.name, SetupText(c.title, c.header, {{1, c.line}}));
    EXPECT_EQ(state_.console, test::TempDir() + "/" + c.name + ".pla, " + c.message + "\n");
    EXPECT_EQ(ChannelMap[0], c.map);
    EXPECT_EQ(ChannelInfo[0].TargetVolume, c.target);
    EXPECT_EQ(ChannelInfo[0].Transpose, c.transpose);
    EXPECT_EQ(TempoNumerator, c.numerator);
    EXPECT_EQ(TempoDenominator, c.denominator);
  }
}

TEST_F(SetupFile, TransposeNoteMovesNotesAndDropsThoseOutOfRange) {
  ChannelInfo[0].Transpose = 12;
  ChannelInfo[1].Transpose = -12;
  struct Case {
    int16_t channel, kind, note, sent;
  } cases[] = {
      {0, 0x90, 100, 112}, {0, 0x80, 115, 127}, {0, 0x90, 120, -1},  {1, 0x90, 5, -1},
      {1, 0x80, 30, 18},   {0, 0xB0, 120, 120}, {0, 0xA0, 120, 120}, {2, 0x90, 60, 60},
  };
  for (const Case& c : cases) EXPECT_EQ(TransposeNote(c.channel, c.kind, c.note), c.sent) << c.kind << " " << c.note;
}

TEST_F(SetupFile, ScaleVelocityMapsVolumeOntoTargetInPlayModeOnly) {
  ChannelInfo[0].Volume = 100;
  ChannelInfo[0].TargetVolume = 127;
  ChannelInfo[1].Volume = 90;
  ChannelInfo[1].TargetVolume = 90;
  const std::pair<int16_t, int16_t> rescaled[] = {{50, 63}, {100, 127}, {110, 127}, {0, 0}, {1, 1}};
  for (const auto& [in, out] : rescaled) EXPECT_EQ(ScaleVelocity(0, in), out) << in;
  EXPECT_EQ(ScaleVelocity(1, 50), 50);
  SetScanMode(true);
  EXPECT_EQ(ScaleVelocity(0, 50), 50);
  SetScanMode(false);
  SetDumpMode(true);
  EXPECT_EQ(ScaleVelocity(0, 50), 50);
}

}  // namespace
}  // namespace tonquil::sequencer
