// Quiet runs (-q): standard output holds only what was asked for, errors still reach
// the console, and what a quiet run leaves out is exactly the program's notices.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace tonquil::test {
namespace {

// A song with a track name and a text before its first note, and a program change.
Bytes TextSong() {
  return Smf(1, 96,
             {Concat({VarLen(0), {0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g'}, VarLen(0), {0xFF, 0x2F, 0}}),
              Concat({VarLen(0),
                      {0xFF, 0x01, 0x02, 'h', 'i'},
                      VarLen(0),
                      {0xC0, 0x05},
                      VarLen(0),
                      {0x90, 60, 100},
                      VarLen(96),
                      {0x80, 60, 0},
                      VarLen(0),
                      {0xFF, 0x2F, 0}})});
}

TEST(QuietRun, ScanPrintsOnlyItsReport) {
  const std::string song = WriteTempFile("quiet/song.mid", TextSong());
  const RunResult full = RunTonquil({song, "S"});
  const RunResult quiet = RunTonquil({song, "S", "-q"});
  ASSERT_EQ(full.exit_code, 0);
  EXPECT_EQ(quiet.exit_code, 0);
  // The report: from after "Scanning..." up to the banner, nothing before or after.
  const std::string start = "Scanning...\n";
  const std::size_t from = full.out.find(start) + start.size();
  const std::size_t to = full.out.find("Tonquil 1.5d");
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(quiet.out, full.out.substr(from, to - from));
  EXPECT_NE(quiet.out.find("00:00 Track  2: hi\n"), std::string::npos) << quiet.out;
  EXPECT_NE(quiet.out.find("Total playing time = 00:00\n"), std::string::npos) << quiet.out;
}

TEST(QuietRun, OtherRunsPrintWhatWasAskedForAndErrorsStillShow) {
  const std::string dir = TempDir() + "/quiet";
  std::filesystem::create_directories(dir + "/a_directory.mid");
  const std::string song = WriteTempFile("quiet/play.mid", TextSong());
  const std::string junk = WriteTempFile("quiet/junk.mid", std::string("not a song"));
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string console;  // a part of what the console shows; empty: anything
  } cases[] = {
      {{song, "-q", "-m" + dir + "/take.mid"}, 0, "", ""},
      {{junk, "S", "-q"}, 1, "MIDI File Status: Not MIDI File format\n", ""},
      {{dir + "/a_directory.mid", "-q", "S"}, 1, "MIDI File Status: File not found\n", "is a directory"},
      {{song, "-q", "-k999"}, 2, "", "-k999"},
      {{song, "-q", "-z", "-m" + dir + "/take2.mid"}, 0, "", "unknown option -z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const RunResult r = RunTonquil(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.console), std::string::npos) << r.err;
  }
  // With -o- the JSON is all that was asked for: the report stays off the console too.
  const RunResult json = RunTonquil({song, "S", "-q", "-o-"});
  EXPECT_EQ(json.out.rfind("{\"schema\": 1,", 0), 0u) << json.out;
  EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << json.out;
  EXPECT_EQ(json.err, "");
  // A dump's trace is what it asks for: it stays, without the loader's lines.
  const RunResult dump = RunTonquil({song, "D", "-q", "-m" + dir + "/take3.mid"});
  EXPECT_EQ(dump.out.find("Reading"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find(" Trk  2 "), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("Total playing time"), std::string::npos) << dump.out;
  EXPECT_EQ(dump.out.find("Tonquil 1.5d"), std::string::npos) << dump.out;
}

}  // namespace
}  // namespace tonquil::test
