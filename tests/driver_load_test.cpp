// The program as a user runs it: finding the song, and the lines around the load.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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

// A path that is there but cannot be a song gives the same status, and one line on
// the console that says why.
TEST(ProgramLoad, PathThatCannotBeASongSaysWhy) {
  const std::string dir = TempDir() + "/load/a-folder";
  std::filesystem::create_directories(dir);
  const std::string fifo = TempDir() + "/load/a-fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::pair<std::string, std::string>> cases = {
      {dir, "is a directory with no song in it (.mid, .midi, .kar, .smf, .rmi, .mff)"}, {fifo, "is a FIFO"}};
  if (::geteuid() != 0) {  // root reads any file
    const std::string locked = WriteTempFile("load/locked.mid", Smf(0, 96, {kEndOnly}));
    ::chmod(locked.c_str(), 0);
    cases.push_back({locked, "Permission denied"});
  }
  for (const auto& [path, why] : cases) {
    SCOPED_TRACE(path);
    RunResult r = RunTonquil({path});
    EXPECT_EQ(r.out, "\nReading MIDI File: " + path + "\n\nMIDI File Status: File not found\n");
    EXPECT_EQ(r.err, path + ": cannot be read as a song: " + why + "\n");
    EXPECT_EQ(r.exit_code, 1);
    // The report's record names the file; its reason does not repeat the name.
    if (path == dir) continue;  // a folder is a list of songs
    RunResult json = RunTonquil({path, "S", "-o-"});
    EXPECT_NE(json.out.find("\"reason\": \"" + why + "\""), std::string::npos) << json.out;
  }
}

}  // namespace
}  // namespace tonquil::test
