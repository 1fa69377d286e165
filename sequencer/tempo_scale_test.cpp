// The rate formula: truncation order, the tempo scale, frame-based divisions, and
// the divisors of 0 that must neither trap nor stop the song.
#include "sequencer/tempo_scale.h"

#include <gtest/gtest.h>

#include "sequencer/scheduler.h"
#include "sequencer/sequencer_test_support.h"
#include "sequencer/track_tables.h"

namespace tonquil::sequencer {
namespace {

class TempoScale : public ::testing::Test {
 protected:
  void SetUp() override { state_.Reset(); }
  void TearDown() override { state_.Release(); }
  testing::SequencerState state_;
};

TEST_F(TempoScale, QuarterNoteRateTruncatesBeforeScaling) {
  struct Case {
    int16_t division, numerator, denominator;
    int32_t tempo;
    int64_t rate;
  } cases[] = {
      {96, 120, 120, 500000, 5208},  // 5208.33 truncated first
      {96, 100, 120, 500000, 4340}, {96, 120, 150, 500000, 4166},          {480, 120, 120, 500000, 1041},
      {96, 120, 120, 0, 0},         {1, 32767, 1, 16777215, 549739003905},  // 64-bit: 6.4 days a tick
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tempo);
    Division = c.division;
    TempoNumerator = c.numerator;
    TempoDenominator = c.denominator;
    EXPECT_EQ(QuarterNoteRate(c.tempo), c.rate);
  }
}

// FindStartingTempo forms TicksPerSecond from the division; FrameRate follows it.
TEST_F(TempoScale, FrameBasedDivisions) {
  struct Case {
    uint16_t division;
    int32_t ticks_per_second, rate;
  } cases[] = {
      {0xE728, 1000, 1000},  // 25 frames of 40 ticks
      {0xE250, 2400, 416},   // 30 frames of 80 ticks
      {0xE300, 0, 0},        // 0 ticks per frame: no time base
      {0x0000, 0, 0},        // Division 0 counts as frame-based
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.division);
    state_.console.clear();
    Division = static_cast<int16_t>(c.division);
    MetricalTiming = Division > 0;
    TrackCount = 0;
    FindStartingTempo();
    EXPECT_EQ(TicksPerSecond, c.ticks_per_second);
    EXPECT_EQ(TempoNumerator, 100);
    EXPECT_EQ(TempoDenominator, 100);
    EXPECT_EQ(FrameRate(), c.rate);
    EXPECT_EQ(state_.console.empty(), c.ticks_per_second != 0) << state_.console;
  }
}

TEST_F(TempoScale, ZeroDivisorsGiveARateInsteadOfATrap) {
  Division = 0;
  EXPECT_EQ(QuarterNoteRate(500000), 0);
  // A denominator of 0 comes only with an equal numerator: the scale is 1.
  Division = 96;
  TempoNumerator = 0;
  TempoDenominator = 0;
  EXPECT_EQ(QuarterNoteRate(500000), 5208);
  TicksPerSecond = 1000;
  EXPECT_EQ(FrameRate(), 1000);
}

}  // namespace
}  // namespace tonquil::sequencer
