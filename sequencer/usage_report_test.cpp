// Note names and the usage report's lines, widths and skips.
#include "sequencer/usage_report.h"

#include <gtest/gtest.h>

#include "sequencer/sequencer_test_support.h"
#include "sequencer/tempo_scale.h"
#include "sequencer/track_tables.h"

namespace tonquil::sequencer {
namespace {

// Checks note names directly, and the report by setting the shared tables by hand, printing, and
// comparing the whole captured output. The fixture clears those tables before each test, so a test
// sets only what it needs and expects no other lines.
TEST(NoteName, NamesAndOctaves) {
  const std::pair<int16_t, const char*> cases[] = {
      {60, "C3"},
      {0, "C-2"},
      {61, "C#3"},
      {127, "G8"},
      {1, "C#-2"},
      {48, "C2"},
      {72, "C4"},
      {119, "B7"},
      // Below 0 the octaves go on downwards.
      {-1, "B-3"},
      {-12, "C-3"},
      {-13, "B-4"},
      {-32768, "E-2733"},
  };
  for (const auto& [note, name] : cases) EXPECT_EQ(NoteName(note), name) << note;
}

class UsageReport : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.Reset();
    ResetChannelInfo();
    // A set left over from an earlier test would add a track line to the output.
    for (uint16_t& set : TrackChannels) set = 0;
  }
  void TearDown() override { state_.Release(); }
  testing::SequencerState state_;
};

TEST_F(UsageReport, TwoTrackExample) {
  TrackCount = 2;
  // Bit 0 prints as channel 1. Track 1 has an empty set and so gets no line.
  TrackChannels[2] = 1u << 0;
  ChannelInfo[0] = ChannelRecord{.Sounding = 0, .MaxNotes = 4, .HighNote = 72, .LowNote = 48, .Volume = 100};
  // 125.3 seconds are cut, not rounded, to 02:05.
  SongTimeMicros = 125300000;
  PrintUsageReport();
  EXPECT_EQ(state_.out,
            "Channels used by track\n"
            " Track  2   Channels:   1\n"
            "Notes used by channel\n"
            " Channel  1   Max notes:  4    Low:   C2  High:   C4  Volume:  100\n"
            "Total playing time = 02:05\n");
}

TEST_F(UsageReport, WideValuesAndSkippedChannels) {
  TrackCount = 3;
  TrackChannels[1] = (1u << 0) | (1u << 9) | (1u << 15);
  TrackChannels[3] = 1u << 4;
  // A count of 100 is wider than its two columns and pushes the rest of the line right instead of
  // being cut.
  ChannelInfo[2] = ChannelRecord{.MaxNotes = 100, .HighNote = 127, .LowNote = 1, .Volume = 127};
  ChannelInfo[5] = ChannelRecord{.MaxNotes = -3, .HighNote = 60, .LowNote = 60, .Volume = 50};  // not above 0
  // Notes outside 0 to 127 are still named: 200 is pitch 8 in octave 16 - 2, so G#14.
  ChannelInfo[15] = ChannelRecord{.MaxNotes = 1, .HighNote = 200, .LowNote = -1, .Volume = 1};
  SongTimeMicros = 60000000;
  state_.out = "open dump line";  // the heading continues an open line
  PrintUsageReport();
  EXPECT_EQ(state_.out,
            "open dump lineChannels used by track\n"
            " Track  1   Channels:   1 10 16\n"
            " Track  3   Channels:   5\n"
            "Notes used by channel\n"
            " Channel  3   Max notes: 100    Low: C#-2  High:   G8  Volume:  127\n"
            " Channel 16   Max notes:  1    Low:  B-3  High: G#14  Volume:    1\n"
            "Total playing time = 01:00\n");
}

TEST_F(UsageReport, PlayingTime) {
  // The last case is 142 years, past what a 32-bit count of milliseconds holds.
  const std::pair<int64_t, const char*> cases[] = {{999, "00:00"},       {60000, "01:00"},
                                                   {6000000, "100:00"},  {32767999, "546:07"},
                                                   {40000000, "666:40"}, {int64_t{1} << 42, "73300775:11"}};
  // The cases are in milliseconds and the song time in microseconds, hence the factor of 1000.
  // 2^42 ms is 4,398,046,511 whole seconds, which is 73,300,775 minutes and 11 seconds.
  for (const auto& [ms, text] : cases) {
    // Printing appends to the captured text, so each case has to start from an empty one.
    state_.out.clear();
    SongTimeMicros = ms * 1000;
    TrackCount = 0;
    PrintUsageReport();
    EXPECT_EQ(state_.out,
              std::string("Channels used by track\nNotes used by channel\nTotal playing time = ") + text + "\n");
  }
}

}  // namespace
}  // namespace tonquil::sequencer
