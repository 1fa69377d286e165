// The committed demo song is what its generator writes, and it loads.
#include "tools/demo_song.h"

#include <gtest/gtest.h>

#include "midifile/song_loader.h"
#include "platform/song_memory.h"
#include "platform/text_output.h"
#include "sequencer/run_mode.h"
#include "sequencer/track_tables.h"
#include "tests/test_support.h"

namespace tonquil::test {
namespace {

// Holds the committed demo song to its generator byte for byte, then loads it and reads the
// results from the loader's and sequencer's globals. That state outlives a test, so the load test
// sets it up first.
const std::string kDemoPath = std::string(TONQUIL_SOURCE_DIR) + "/examples/demo.mid";

TEST(DemoSong, CommittedFileIsTheGeneratorsOutput) {
  std::vector<uint8_t> generated = tools::DemoSong();
  std::string committed = ReadWholeFile(kDemoPath);
  ASSERT_FALSE(committed.empty()) << kDemoPath;
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary songs.
  EXPECT_TRUE(std::string(generated.begin(), generated.end()) == committed)
      << "regenerate it with: make_demo_song examples/demo.mid";
}

TEST(DemoSong, LoadsAsAThreeTrackFormatOneSong) {
  platform::ResetTextOutputForTest();
  std::string out;
  platform::CaptureTextOutputForTest(&out, &out);
  platform::SetSongMemoryBudgetForTest(platform::SongMemoryBudget);
  midifile::ResetSongMemoryMark();
  sequencer::PlayMode = sequencer::PlayModeFlags{};
  // A copy, so the check after the load can show that the name came back unchanged.
  std::string name = kDemoPath;
  EXPECT_EQ(midifile::LoadSong(name), 0);
  EXPECT_EQ(name, kDemoPath);
  EXPECT_EQ(midifile::FileFormat, 1);
  EXPECT_EQ(midifile::TrackCount, 3);
  EXPECT_EQ(midifile::Division, 480);
  // Track numbers start at 1, not 0.
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const sequencer::TrackState* t = sequencer::Tracks[i];
    ASSERT_NE(t, nullptr);
    // The shortest track is one delta-time byte plus FF 2F 00; this also keeps Length - 3 inside
    // the data.
    ASSERT_GE(t->Length, 4);
    // Every track closes with the end-of-track event.
    EXPECT_EQ(std::vector<uint8_t>(t->Data + t->Length - 3, t->Data + t->Length),
              (std::vector<uint8_t>{0xFF, 0x2F, 0x00}));
  }
  platform::ResetTextOutputForTest();
}

}  // namespace
}  // namespace tonquil::test
