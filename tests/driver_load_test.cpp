// The program as a user runs it: finding the song, and the lines around the load.
#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace tonquil::test {
namespace {

const Bytes kEndOnly = {0x00, 0xFF, 0x2F, 0x00};

TEST(ProgramLoad, SongThatExistsNeitherWayIsNotFoundAndNoBannerFollows) {
  std::string name = TempDir() + "/absent-song";
  RunResult r = RunTonquil({name});
  EXPECT_EQ(r.out, "\nReading MIDI File: " + name + "\n\nMIDI File Status: File not found\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST(ProgramLoad, SongNameWithoutExtensionLoadsTheMffFile) {
  WriteTempFile("load/song.mff", Smf(0, 96, {kEndOnly}));
  std::string name = TempDir() + "/load/song";
  RunResult r = RunTonquil({name, "S"});
  const std::string head =
      "\nReading MIDI File: " + name + "\n\nFormat 0     Tracks 1     Division 96\n\nReading track 1, length = 4\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_NE(r.out.find("Scanning..."), std::string::npos);
  EXPECT_EQ(r.out.find("MIDI File Status"), std::string::npos);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(ProgramLoad, FailedLoadEndsWithTheStatusMessage) {
  std::string name = WriteTempFile("load/short.mid", Concat({Header(1, 3, 96), Chunk("MTrk", kEndOnly)}));
  RunResult r = RunTonquil({name});
  EXPECT_EQ(r.out, "\nReading MIDI File: " + name + "\n\nMIDI File Status: Track 3 not found\n");
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
}  // namespace tonquil::test
