// The fuzz targets' song runner: it must hear every byte the player sends, so that the
// fuzzers' stream check sees the real stream.
#include "fuzz/song_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/song_memory.h"
#include "tests/test_support.h"

namespace tonquil::fuzz {
namespace {
using test::Bytes;

class SongRunner : public testing::Test {
 protected:
  // The runner empties the song memory itself; the budget is the normal one.
  void SetUp() override { platform::SetSongMemoryBudgetForTest(platform::SongMemoryBudget); }
};

// Two tracks: a note on each, the second under running status after the first track
// sent in between, so the status is sent again.
std::string TwoTrackSong() {
  Bytes track1 = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  Bytes track2 = {0x30, 0x91, 0x40, 0x50, 0x60, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  return test::WriteTempFile("runner_song.mid", test::Smf(1, 96, {track1, track2}));
}

TEST_F(SongRunner, RecordsWhatPlayAndDumpSendAndNothingFromAScan) {
  const std::string song = TwoTrackSong();
  Bytes expected = {0x90, 0x3C, 0x40, 0x91, 0x40, 0x50, 0x90, 0x3C, 0x00, 0x91, 0x40, 0x00};
  Bytes sweep = AllNotesOffSweep();
  expected.insert(expected.end(), sweep.begin(), sweep.end());

  for (RunMode mode : {RunMode::Play, RunMode::Dump}) {
    SongRun run = RunSong(song, mode, 1000);
    EXPECT_EQ(run.load_status, 0);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.sent, expected);
    EXPECT_EQ(FaultsOfRun(run, mode), "");
  }
  SongRun scan = RunSong(song, RunMode::Scan, 1000);
  EXPECT_TRUE(scan.finished);
  EXPECT_TRUE(scan.sent.empty());
  EXPECT_NE(scan.out.find("Tracks 2"), std::string::npos) << scan.out;
  EXPECT_EQ(FaultsOfRun(scan, RunMode::Scan), "");
}

TEST_F(SongRunner, ScanAndPlayToTheEndAgreeOnTheStepIndependentReport) {
  const std::string song = TwoTrackSong();
  SongRun dump = RunSong(song, RunMode::Dump, 1000, 2);
  SongRun scan = RunSong(song, RunMode::Scan, 1000);
  const std::string channels = "Channels used by track\n Track  1   Channels:   1\n Track  2   Channels:   2\n";
  const std::string report = StepIndependentReport(scan.out, true);
  EXPECT_EQ(report, channels + "Total playing time = 00:00");
  EXPECT_EQ(StepIndependentReport(dump.out, true), report);
  EXPECT_EQ(StepIndependentReport(dump.out, false), channels);
  // A text event that prints the same words before the report does not mislead it.
  EXPECT_EQ(StepIndependentReport("Total playing time = 99:99\n" + scan.out, true), report);
  EXPECT_EQ(StepIndependentReport("no report\n", true), "");
}

TEST_F(SongRunner, ExercisesThePauseRuleWhenAsked) {
  const std::string song = TwoTrackSong();
  SongRun run = RunSong(song, RunMode::Dump, 1000, 2);
  EXPECT_NE(run.out.find(" Adj=250000"), std::string::npos) << run.out;
  SongRun plain = RunSong(song, RunMode::Dump, 1000);
  EXPECT_EQ(plain.out.find(" Adj="), std::string::npos) << plain.out;
}

TEST_F(SongRunner, StopsAtTheStepLimitAndStillSilencesEveryChannel) {
  // A note, then the end of the track 100,000 ticks (520.8 s) later.
  Bytes track = {0x00, 0x90, 0x3C, 0x40, 0x86, 0x8D, 0x20, 0xFF, 0x2F, 0x00};
  const std::string song = test::WriteTempFile("runner_long.mid", test::Smf(0, 96, {track}));
  SongRun run = RunSong(song, RunMode::Play, 50);
  EXPECT_FALSE(run.finished);
  EXPECT_EQ(run.steps, 50);
  EXPECT_EQ(FaultsOfRun(run, RunMode::Play), "");
  EXPECT_EQ(run.sent.size(), 3 + AllNotesOffSweep().size());
}

TEST_F(SongRunner, FaultsNameWhatIsWrong) {
  SongRun run;
  run.load_status = 0;
  run.sent = {0x90, 0x3C};
  EXPECT_NE(FaultsOfRun(run, RunMode::Play).find("stream ends inside a message"), std::string::npos);
  run.sent = {0x90, 0x3C, 0x40};
  EXPECT_EQ(FaultsOfRun(run, RunMode::Play), "the stream does not end with the all-notes-off sweep");
  EXPECT_EQ(FaultsOfRun(run, RunMode::Scan), "3 bytes sent without playing");
  run.load_status = 9;
  EXPECT_EQ(FaultsOfRun(run, RunMode::Play), "load status 9");
}

}  // namespace
}  // namespace tonquil::fuzz
