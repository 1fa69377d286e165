// The driver's main sequence up to and through the load: the missing name, the missing
// song, the mode argument and the lines printed around the load.
#include "driver/play_driver.h"

#include <gtest/gtest.h>

#include "midifile/song_loader.h"
#include "platform/file_access.h"
#include "platform/keyboard.h"
#include "platform/run_time.h"
#include "platform/song_memory.h"
#include "platform/text_output.h"
#include "platform/time_source.h"
#include "sequencer/run_mode.h"
#include "sequencer/track_tables.h"
#include "tests/test_support.h"

namespace tonquil::driver {
namespace {

// Runs MainSequence against captured output, virtual time and a test keyboard, and compares exit
// codes, printed text and the sequencer's global state. The tests enter below RunProgram, so the
// fixture calls InitSequencer itself, before and after a test, to keep channel tables and mode
// flags from leaking into the next one. Most cases use a song that does not exist, which shows
// what happens before playback without playing anything.
class PlayDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetTextOutputForTest();
    platform::CaptureTextOutputForTest(&out_, &console_);
    platform::UseVirtualTime();
    platform::UseTestKeyboard(true);
    platform::SetSongMemoryBudgetForTest(platform::SongMemoryBudget);
    InitSequencer();
  }
  void TearDown() override {
    platform::UseTestKeyboard(false);
    platform::ResetTextOutputForTest();
    InitSequencer();
    platform::UseSystemTime();
  }
  int Run(const std::vector<std::string>& params) { return MainSequence(test::AskedFor(params)); }
  std::string Missing() const { return test::TempDir() + "/no-such-song"; }
  std::string out_, console_;
};

TEST_F(PlayDriver, NoParameterSaysOnlyThatWithAHintOnTheConsole) {
  EXPECT_EQ(Run({}), kExitNoSong);
  EXPECT_EQ(out_, "File name not specified\n");
  EXPECT_EQ(console_, "Usage: tonquil SONG... [MODE] [OPTION...]; tonquil --help tells more\n");
}

TEST_F(PlayDriver, MissingSongReportsFileNotFoundUnderTheNameAsTyped) {
  EXPECT_EQ(Run({Missing()}), kExitFailed);
  EXPECT_EQ(out_, "\nReading MIDI File: " + Missing() + "\n\nMIDI File Status: File not found\n");
  // The status text shows the name as typed, while the global keeps the last name tried, with the
  // extension added.
  EXPECT_EQ(FileName, Missing() + ".mff");
}

TEST_F(PlayDriver, DumpModeAlsoNamesTheFileTheReaderTries) {
  EXPECT_EQ(Run({Missing(), "d"}), kExitFailed);
  EXPECT_EQ(out_, "\nReading MIDI File: " + Missing() + "\nReading MIDI File: " + Missing() +
                      ".mff\n\nMIDI File Status: File not found\n");
}

TEST_F(PlayDriver, FailedLoadPrintsTheHeaderLineThenTheStatus) {
  // The track is a lone end-of-track event (delta 0, then FF 2F 00), so the format number 3 is
  // what makes the load fail. The header line is still expected, because the format is refused
  // after the header has been read.
  std::string song = test::WriteTempFile("format3.mid", test::Smf(3, 96, {test::Bytes{0x00, 0xFF, 0x2F, 0x00}}));
  EXPECT_EQ(Run({song, "Scan"}), kExitFailed);
  EXPECT_EQ(out_, "\nReading MIDI File: " + song +
                      "\n\nFormat 3     Tracks 1     Division 96\n\n\nMIDI File Status: Format 3 not supported\n");
}

// The load status the end-to-end tests cannot reach: a read that fails.
TEST_F(PlayDriver, ReadErrorIsAFailedLoad) {
  std::string song = test::WriteTempFile("read-error.mid", test::Smf(0, 96, {test::Bytes{0x00, 0xFF, 0x2F, 0x00}}));
  platform::FailBlockReadForTest(0);
  EXPECT_EQ(Run({song}), kExitFailed);
  // No header line is expected here, unlike the format 3 case: the read fails before there is a
  // header to print.
  EXPECT_EQ(out_, "\nReading MIDI File: " + song + "\n\nMIDI File Status: I/O error reading file\n");
}

// The mode argument is read before the load, so a missing song shows its effect and plays nothing.
TEST_F(PlayDriver, ModeArgumentSetsChannelsOrRunMode) {
  // Channel parameters 1 to 16 map to indexes 0 to 15. Values outside that range, and text that is
  // not wholly a number, leave the tables at their defaults; 65546 wraps to 10 and so gives index
  // 9.
  struct Case {
    std::vector<std::string> extra;  // the parameters after the song's name
    int16_t channel;                 // every ChannelMap entry; -1: each channel to itself
    bool scan, dump, report, collect;
  } cases[] = {
      {{"10"}, 9, false, false, false, false},
      {{"1"}, 0, false, false, false, false},
      {{"16"}, 15, false, false, false, false},
      {{"$A"}, 9, false, false, false, false},
      {{"65546"}, 9, false, false, false, false},  // 10 modulo 65536
      {{" 3"}, 2, false, false, false, false},
      {{}, -1, false, false, false, false},
      {{""}, -1, false, false, false, false},
      {{"0"}, -1, false, false, false, false},
      {{"17"}, -1, false, false, false, false},
      {{"-3"}, -1, false, false, false, false},
      {{"5x"}, -1, false, false, false, false},
      {{"-d"}, -1, false, false, false, false},
      {{"x"}, -1, false, false, false, false},
      {{"s"}, -1, true, false, true, true},
      {{"Scan"}, -1, true, false, true, true},
      {{"S", "D"}, -1, true, false, true, true},  // only the second parameter is the mode
      {{"d"}, -1, false, true, true, true},
      {{"Dump"}, -1, false, true, true, true},
  };
  for (const Case& c : cases) {
    std::string label = c.extra.empty() ? "(none)" : "\"" + c.extra[0] + "\"";
    SCOPED_TRACE(label);
    // The mode flags and channel tables are globals that a case changes, so they are put back
    // before the next one; otherwise a case expecting defaults would see the previous case's
    // channel.
    InitSequencer();
    std::vector<std::string> params{Missing()};
    params.insert(params.end(), c.extra.begin(), c.extra.end());
    out_.clear();
    // The missing song makes the load fail, yet the tables and flags set from the mode argument
    // stay as they were set and can be checked below.
    EXPECT_EQ(Run(params), kExitFailed);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(sequencer::ChannelMap[i], c.channel < 0 ? i : c.channel) << "channel " << i;
      // Forcing all channels to one also turns program changes off in the table: the entries are 0
      // with a forced channel and 1 without.
      EXPECT_EQ(sequencer::ProgramEnable[i], c.channel < 0 ? 1 : 0) << "channel " << i;
    }
    EXPECT_EQ(sequencer::PlayMode.Scan, c.scan);
    EXPECT_EQ(sequencer::PlayMode.Dump, c.dump);
    EXPECT_EQ(sequencer::PlayMode.Report, c.report);
    EXPECT_EQ(sequencer::PlayMode.Collect, c.collect);
    // The banner belongs to a run that got past its load, so a failed load must not print it.
    EXPECT_EQ(out_.find("Tonquil 1.5d"), std::string::npos);
  }
}

TEST_F(PlayDriver, SetterFlagsImplyOthersOnlyWhenSetTrue) {
  sequencer::SetDumpMode(true);
  // Clearing dump leaves report and collect set, so a caller that wants them off has to clear them
  // itself.
  sequencer::SetDumpMode(false);
  EXPECT_FALSE(sequencer::PlayMode.Dump);
  EXPECT_TRUE(sequencer::PlayMode.Report);
  EXPECT_TRUE(sequencer::PlayMode.Collect);
  sequencer::SetReportMode(false);
  EXPECT_FALSE(sequencer::PlayMode.Report);
  EXPECT_TRUE(sequencer::PlayMode.Collect);
  sequencer::SetScanMode(true);
  EXPECT_TRUE(sequencer::PlayMode.Scan);
  // Setting scan does not bring report back after it was cleared. A run with the mode S does end
  // with report on, so there it takes more than this setter.
  EXPECT_FALSE(sequencer::PlayMode.Report);
}

TEST_F(PlayDriver, InitSequencerRestoresTheStartingTables) {
  // Dirties the tables, the flags and the loader's track count first, so that the checks prove a
  // reset and not just untouched defaults.
  sequencer::SetAllChannels(4);
  for (int16_t& p : sequencer::ProgramEnable) p = 0;
  sequencer::SetDumpMode(true);
  midifile::TrackCount = 7;
  InitSequencer();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(sequencer::ChannelMap[i], i);
    EXPECT_EQ(sequencer::ProgramEnable[i], 1);
  }
  EXPECT_FALSE(sequencer::PlayMode.Scan || sequencer::PlayMode.Dump || sequencer::PlayMode.Report ||
               sequencer::PlayMode.Collect);
  EXPECT_EQ(midifile::TrackCount, 0);
}

TEST_F(PlayDriver, ScanOfALoadedSongEndsWithTheBanner) {
  // The track is 11 bytes: note on for key 60 (00 90 3C 40), then after 60 hex = 96 ticks, one
  // quarter note at this division, the same key with velocity 0 under running status (60 3C 00),
  // which ends the note, and the end of track (00 FF 2F 00).
  std::string song = test::WriteTempFile(
      "scan.mid", test::Smf(0, 96, {test::Bytes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}}));
  EXPECT_EQ(Run({song, "s"}), 0);
  const std::string head =
      "\nReading MIDI File: " + song + "\n\nFormat 0     Tracks 1     Division 96\n\nReading track 1, length = 11\n";
  // Just the start is compared exactly; the rest is searched for single lines, so the report's
  // contents can change without breaking this test.
  EXPECT_EQ(out_.substr(0, head.size()), head);
  EXPECT_NE(out_.find("\nScanning...\n"), std::string::npos);
  EXPECT_EQ(out_.find("MIDI File Status"), std::string::npos);
  EXPECT_NE(out_.find("Tonquil 1.5d"), std::string::npos);
}

}  // namespace
}  // namespace tonquil::driver

namespace tonquil::driver {
namespace {

TEST_F(PlayDriver, EndlessKeysCannotHoldUpTheEnd) {
  // Keys that never run dry (one held down on the terminal) still let the run end after the flush.
  std::string song = test::WriteTempFile("keys-song.mid", test::Smf(0, 96, {{0x00, 0xFF, 0x2F, 0x00}}));
  for (int i = 0; i < 10000; ++i) platform::PushTestKey('y');
  EXPECT_EQ(Run({song, "S"}), 0);  // a scan: no interface is needed for the silence sweep
  EXPECT_NE(out_.find("Tonquil 1.5d"), std::string::npos);
  // Keys must be left over: a flush that read until the queue was empty would pass the exit code
  // check here but never end with a key held down.
  EXPECT_TRUE(platform::KeyPressed()) << "the flush stops after a bounded number of keys";
}

TEST_F(PlayDriver, SignalDuringTheLoadEndsTheRunBeforePlayback) {
  std::string song = test::WriteTempFile("signal-song.mid", test::Smf(0, 96, {{0x00, 0xFF, 0x2F, 0x00}}));
  // The exit happens in the death test's own process, so the pending signal does not reach the
  // other tests. Run enters at MainSequence, so the exit has to come from the song's own path and
  // not from RunProgram's check. The code is 128 + 15 = 143.
  EXPECT_EXIT(
      {
        platform::RaiseSignalForTest(15);
        Run({song});
      },
      ::testing::ExitedWithCode(143), "");
}

}  // namespace
}  // namespace tonquil::driver
