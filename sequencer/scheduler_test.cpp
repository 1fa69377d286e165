// The scheduler: simulated and clock time, the pause rule, the end of a song, the
// starting tempo, pending delays at a tempo change, and songs past 2^31 µs.
#include "sequencer/scheduler.h"

#include <gtest/gtest.h>

#include "clock/micro_clock.h"
#include "common/wrap_arith.h"
#include "devices/due_time.h"
#include "interface/interface_setup.h"
#include "platform/time_source.h"
#include "sequencer/run_mode.h"
#include "sequencer/sequencer_test_support.h"
#include "sequencer/tempo_scale.h"
#include "sequencer/track_tables.h"

namespace tonquil::sequencer {
namespace {

using test::Bytes;
using testing::EndOfTrack;
using testing::Ev;
using testing::Tempo;
using testing::operator+;

constexpr int64_t kNsPerUs = 1000;

class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override { state_.Reset(); }
  void TearDown() override { state_.Release(); }
  testing::SequencerState state_;
  testing::HandSong song_;
};

// The start of playback restarts the clock, unless the run is a scan.
TEST_F(Scheduler, StartOfPlaybackRestartsTheClockUnlessScanning) {
  TrackCount = 0;
  struct {
    bool scan;
    bool restarted;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    PlayMode = PlayModeFlags{};
    PlayMode.Scan = c.scan;
    platform::AdvanceVirtualTime(10'000'000'000);
    int64_t before = clock::ReadClock();
    platform::SetVirtualStepPerRead(1);
    StartPlayback();
    platform::SetVirtualStepPerRead(0);
    int64_t after = clock::ReadClock();
    if (c.restarted) {
      EXPECT_LT(after, 2510) << "from 0, plus the self-test's 25 ms";
    } else {
      EXPECT_GE(after, before) << "a scan leaves the clock running";
    }
  }
  PlayMode = PlayModeFlags{};
}

TEST_F(Scheduler, ScanReadingsRiseBy199999AndNeverAdjust) {
  SetScanMode(true);
  SetDumpMode(true);
  song_.Set(0, 96, {Ev(0, {0x90, 0x3C, 0x40}) + EndOfTrack(9600)});  // 50 s
  StartPlayback();
  EXPECT_EQ(StepTime, 199999);
  int32_t expected = 199999;
  long steps = 0;
  while (!PlayStep()) {
    expected += 199999;
    EXPECT_EQ(StepTime, expected);
    ++steps;
  }
  EXPECT_EQ(state_.out.find("Adj="), std::string::npos);
  EXPECT_EQ(SongTime, 49996);  // 9600 x 5208 µs
  EXPECT_EQ(steps, 250);       // the last of them plays the end of track; the next reports the end
}

TEST_F(Scheduler, TheStepAfterTheLastEndOfTrackReportsTheEnd) {
  SetScanMode(true);
  SetReportMode(true);
  song_.Set(1, 96, {EndOfTrack(0), EndOfTrack(0)});
  state_.out.clear();
  StartPlayback();
  EXPECT_FALSE(PlayStep());
  EXPECT_TRUE(Tracks[1]->Ended && Tracks[2]->Ended);
  EXPECT_EQ(state_.out, "");
  EXPECT_TRUE(PlayStep());
  EXPECT_EQ(state_.out, "Channels used by track\nNotes used by channel\nTotal playing time = 00:00\n");

  song_.Set(1, 96, {});  // no track at all
  StartPlayback();
  EXPECT_TRUE(PlayStep());
  TrackCount = -1;  // a header's count of 0xFFFF
  StartPlayback();
  EXPECT_TRUE(PlayStep());
}

// On the clock, a gap of more than 200,000 µs between two steps is a pause: it is
// taken out of the schedule rather than caught up.
TEST_F(Scheduler, PauseRuleOnTheClock) {
  SetDumpMode(true);
  song_.Set(1, 96, {Ev(0, {0x90, 0x3C, 0x40}) + EndOfTrack(960), EndOfTrack(960)});
  StartPlayback();
  ASSERT_FALSE(PlayStep());
  const int32_t due1 = Tracks[1]->DueTime, due2 = Tracks[2]->DueTime;

  platform::AdvanceVirtualTime(200000 * kNsPerUs);
  ASSERT_FALSE(PlayStep());
  EXPECT_EQ(Tracks[1]->DueTime, due1);

  state_.out.clear();
  platform::AdvanceVirtualTime(250000 * kNsPerUs);
  ASSERT_FALSE(PlayStep());
  EXPECT_EQ(state_.out, " Adj=250000");
  EXPECT_EQ(Tracks[1]->DueTime, due1 + 250000);
  EXPECT_EQ(Tracks[2]->DueTime, due2 + 250000);

  platform::AdvanceVirtualTime(200010 * kNsPerUs);  // the clock counts in 10 µs
  ASSERT_FALSE(PlayStep());
  EXPECT_EQ(Tracks[1]->DueTime, due1 + 450010);
}

TEST_F(Scheduler, StartingTempo) {
  const Bytes tempo600 = Tempo(0, 600000);
  struct Case {
    const char* name;
    int16_t format;
    uint16_t division;
    Bytes track1;
    int32_t start_tempo;
    int16_t scale;
  } cases[] = {
      {"at delta 0", 1, 96, tempo600 + EndOfTrack(), 600000, 100},
      {"at delta 1", 1, 96, Tempo(1, 600000) + EndOfTrack(), 500000, 120},
      {"behind a text", 0, 96, testing::Text(0, 1, "x") + tempo600 + EndOfTrack(), 600000, 100},
      {"behind a note", 0, 96, Ev(0, {0x90, 0x3C, 0x40}) + tempo600 + EndOfTrack(), 600000, 100},
      {"behind a late note", 0, 96, Ev(5, {0x90, 0x3C, 0x40}) + tempo600 + EndOfTrack(), 500000, 120},
      {"behind system exclusive", 1, 96, Ev(0, {0xF0, 0x01, 0xF7}) + tempo600 + EndOfTrack(), 500000, 120},
      {"behind end of track", 1, 96, EndOfTrack() + tempo600, 500000, 120},
      {"format 2 is not read", 2, 96, tempo600 + EndOfTrack(), 500000, 120},
      {"frame-based", 1, 0xE728, tempo600 + EndOfTrack(), 500000, 100},
      {"tempo 0 is not taken", 1, 96, Tempo(0, 0) + EndOfTrack(), 500000, 120},
      // 60,000 beats per minute do not fit 16 bits; the two equal halves still scale by 1.
      {"very fast", 1, 96, Tempo(0, 1000) + EndOfTrack(), 1000, -5536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_.out.clear();
    state_.console.clear();
    SetDumpMode(true);
    song_.Set(c.format, static_cast<int16_t>(c.division), {c.track1, EndOfTrack()});
    EXPECT_EQ(StartTempo, c.start_tempo);
    EXPECT_EQ(TempoNumerator, c.scale);
    EXPECT_EQ(TempoDenominator, c.scale);
    std::string tail = "\nStarting tempo =" + std::to_string(c.start_tempo) + "\n";
    ASSERT_GE(state_.out.size(), tail.size());
    EXPECT_EQ(state_.out.substr(state_.out.size() - tail.size()), tail);
    EXPECT_EQ(state_.console.empty(), c.start_tempo != 500000 || c.scale != 120 || c.format != 1 ||
                                          std::string(c.name) != "tempo 0 is not taken");
  }
  EXPECT_EQ(QuarterNoteRate(1000), 10);
}

// Moves the virtual clock on as an offline run's wait does: to the next due time, but
// less than 200 ms past the last step.
void WaitForNextEvent() {
  int64_t due;
  if (!NextDueTime(due)) return;
  int64_t ahead = due - CurrentTime();
  int64_t room = StepTime + 199980 - CurrentTime();
  if (ahead > room) ahead = room;
  if (ahead > 0) platform::AdvanceVirtualTime(ahead * kNsPerUs);
}

// A track that enters after a format 1 tempo change, of track 1 or of a later track,
// comes in on time by the clock: the part of its delay that lies after the change is
// converted to the new rate.
TEST_F(Scheduler, PendingDelaysFollowAFormatOneTempoChangeOfAnyTrack) {
  const Bytes conductor = Tempo(960, 250000) + EndOfTrack();  // 5 s at 500,000, then twice as fast
  const Bytes entering = Ev(1920, {0x90, 0x3C, 0x40}) + Ev(1920, {0x80, 0x3C, 0x00}) + EndOfTrack();
  struct Case {
    int16_t format;
    int conductor_track;
    int64_t note_on, end;  // µs after the start
  } cases[] = {
      {1, 1, 4999680 + 2499840, 4999680 + 2499840 + 4999680},
      {1, 2, 4999680 + 2499840, 4999680 + 2499840 + 4999680},
      {2, 1, 9999360, 19998720},  // each track keeps its own tempo
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format * 10 + c.conductor_track);
    const int n = c.conductor_track == 1 ? 2 : 1;  // the entering track
    song_.Set(c.format, 96, n == 2 ? std::vector<Bytes>{conductor, entering} : std::vector<Bytes>{entering, conductor});
    state_.sent.clear();  // what the starting-tempo scan of the load went through
    StartPlayback();
    const int64_t start = StepTime;
    int64_t entered = 0;
    while (!PlayStep()) {
      if (entered == 0 && Tracks[n]->Elapsed != 0) entered = StepTime - start;
      WaitForNextEvent();
    }
    EXPECT_GE(entered, c.note_on);
    EXPECT_LT(entered, c.note_on + 20);  // the clock counts in 10 µs
    EXPECT_EQ(Tracks[n]->Elapsed, c.end);
    EXPECT_EQ(SongTimeMicros, c.end);
    EXPECT_EQ(state_.sent, (Bytes{0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00}));
    state_.sent.clear();
  }
}

// A note at 468,720 µs and the tempo change at 499,968 µs fall in one scan step. The
// delay after the note still runs at the old rate up to the change: 6 of its 96 ticks
// at 5208 µs, the other 90 at 2604 µs, so the note-off comes at 734,328 µs when
// scanning and when playing in small steps alike, whether the tempo's track goes
// before the note's track in the step or after it.
TEST_F(Scheduler, ScanAndPlayAgreeWhenATrackCatchesUpWithATempoChange) {
  const Bytes conductor = Tempo(96, 250000) + EndOfTrack();
  const Bytes notes = Ev(90, {0x90, 0x3C, 0x40}) + Ev(96, {0x80, 0x3C, 0x00}) + EndOfTrack();
  for (int conductor_track : {1, 2}) {
    for (bool scan : {true, false}) {
      SCOPED_TRACE(std::to_string(conductor_track) + (scan ? " scanned" : " played"));
      state_.Reset();
      SetScanMode(scan);
      song_.Set(1, 96,
                conductor_track == 1 ? std::vector<Bytes>{conductor, notes} : std::vector<Bytes>{notes, conductor});
      StartPlayback();
      while (!PlayStep())
        if (!scan) WaitForNextEvent();
      EXPECT_EQ(Tracks[conductor_track == 1 ? 2 : 1]->Elapsed, 734328);
    }
  }
}

// Two tempo changes of two tracks fall into one scan step out of time order. Track 3's,
// at tick 202 (1,052,016 µs), halves the speed; track 2's, at tick 221 (1,150,968 µs as
// the step first meets it, 1,249,920 once the 19 slower ticks before it count), then
// doubles the first speed. The song goes on at the later change's tempo; track 1's note,
// pending across both, and track 4's delay, read across both, are converted piece by
// piece in time order, so that a scan and a play in small steps give the same times.
TEST_F(Scheduler, TempoChangesOfOneStepTakeEffectInTimeOrder) {
  const Bytes pending = Ev(250, {0x90, 0x3C, 0x40}) + Ev(384, {0x80, 0x3C, 0x00}) + EndOfTrack();
  const Bytes faster = Tempo(221, 250000) + EndOfTrack();
  const Bytes slower = Tempo(202, 1000000) + EndOfTrack();
  const Bytes across = Ev(200, {0x91, 0x3C, 0x40}) + Ev(100, {0x81, 0x3C, 0x00}) + EndOfTrack();
  for (bool scan : {true, false}) {
    SCOPED_TRACE(scan ? "scanned" : "played");
    state_.Reset();
    SetScanMode(scan);
    song_.Set(1, 96, {pending, faster, slower, across});
    StartPlayback();
    while (!PlayStep())
      if (!scan) WaitForNextEvent();
    // 202 ticks at 5208 µs, 19 at 10,416, then 413 at 2604.
    EXPECT_EQ(Tracks[1]->Elapsed, 2325372);
    // 200 ticks at 5208, 2 more to the first change, 19 at 10,416, 79 at 2604.
    EXPECT_EQ(Tracks[4]->Elapsed, 1455636);
    EXPECT_EQ(SongTimeMicros, 2325372);
    EXPECT_EQ(Tracks[1]->Tempo, 250000);
    EXPECT_EQ(Tracks[1]->MicrosPerTick, 2604);
  }
}

TEST_F(Scheduler, SongsPast35MinutesRunToTheirEnd) {
  // Seven waits of 300,000 ticks (26:02.4 each): 3:02:16.8 in all, past 2^32 µs.
  Bytes track = Ev(0, {0x90, 0x3C, 0x40});
  for (int i = 0; i < 7; ++i) track = track + Ev(300000, {0x3C, static_cast<uint8_t>(i % 2 == 0 ? 0 : 0x40)});
  track = track + EndOfTrack();
  for (bool scan : {true, false}) {
    SCOPED_TRACE(scan);
    state_.Reset();
    SetScanMode(scan);
    SetReportMode(true);
    song_.Set(0, 96, {track});
    state_.out.clear();
    state_.sent.clear();
    StartPlayback();
    bool finished = false;
    while (!finished) {
      finished = PlayStep();
      if (!scan) WaitForNextEvent();
    }
    EXPECT_EQ(SongTimeMicros, int64_t{7} * 300000 * 5208);
    EXPECT_EQ(state_.sent.size(), 3u + 7 * 2);
    EXPECT_NE(state_.out.find("Max notes:  1"), std::string::npos);
    EXPECT_NE(state_.out.find("Total playing time = 182:16\n"), std::string::npos) << state_.out;
    EXPECT_EQ(state_.out.find("Adj="), std::string::npos);
  }
}

// One wait of 2^31 µs (35:47) or more, from a long delta time or a slowed tempo, lasts
// as long as the song says, by the scan's clock and by the virtual clock alike.
TEST_F(Scheduler, SingleWaitsPast2To31MicrosecondsLastTheirLength) {
  struct Case {
    const char* name;
    int32_t ticks;
    int16_t numerator, denominator;  // the tempo scale, as a set-up file gives it
    int64_t wait_us;
  } cases[] = {
      {"50-minute pause", 576037, 120, 120, int64_t{576037} * 5208},      // 50:00.0007
      {"80-minute pause", 921659, 120, 120, int64_t{921659} * 5208},      // 80:00.0001
      {"10,000 times slower", 96, 10000, 1, int64_t{96} * 5208 * 10000},  // 0.5 s becomes 83:19.68
  };
  for (const Case& c : cases) {
    for (bool scan : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (scan ? " scanned" : " played"));
      state_.Reset();
      SetScanMode(scan);
      song_.Set(0, 96, {Ev(0, {0x90, 0x3C, 0x40}) + Ev(c.ticks, {0x80, 0x3C, 0x00}) + EndOfTrack()});
      TempoNumerator = c.numerator;
      TempoDenominator = c.denominator;
      state_.sent.clear();  // what the starting-tempo scan of the load went through
      StartPlayback();
      const int64_t start = StepTime;
      int64_t note_off_at = -1;
      while (!PlayStep()) {
        if (note_off_at < 0 && state_.sent.size() == 6) note_off_at = StepTime - start;
        if (!scan) WaitForNextEvent();
      }
      EXPECT_EQ(SongTimeMicros, c.wait_us);
      ASSERT_EQ(state_.sent, (Bytes{0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00}));
      EXPECT_GE(note_off_at, c.wait_us);
      EXPECT_LT(note_off_at, c.wait_us + (scan ? 199999 : 20));  // a scan step; the clock's 10 µs
    }
  }
}

// The longest wait a file can hold (2^28 ticks of 16.8 s: 142 years) scans in a few
// steps to its true time, each step the one the scan would have reached; a wait under
// the skip's threshold still takes its 199,999 µs steps.
TEST_F(Scheduler, ScanLeavesOutLongRunsOfEmptySteps) {
  SetScanMode(true);
  song_.Set(0, 1, {Tempo(0, 0xFFFFFF) + Ev(0x0FFFFFFF, {0x90, 0x3C, 0x40}) + Ev(1, {0x80, 0x3C, 0x00}) + EndOfTrack()});
  state_.sent.clear();
  StartPlayback();
  const int64_t start = StepTime;
  long steps = 0;
  while (!PlayStep()) {
    ASSERT_EQ((StepTime - start) % 199999, 0) << "a step the scan would have taken";
    ASSERT_LT(++steps, 100);
  }
  EXPECT_EQ(SongTimeMicros, (int64_t{0x0FFFFFFF} + 1) * 0xFFFFFF);
  EXPECT_EQ(state_.sent, (Bytes{0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00}));
}

// Each event's bytes carry the event's own due time (plus the output latency), however
// late the step that plays it; bytes sent outside a step carry the moment they leave.
TEST_F(Scheduler, BytesCarryTheirEventsDueTimeNotTheStepsTime) {
  struct Sent {
    uint8_t byte;
    int64_t time_ns;
  };
  static std::vector<Sent> sent;
  sent.clear();
  devices::RemoveAllPortDevices();
  devices::PortDevice mpu;
  mpu.first_port = 0x330;
  mpu.last_port = 0x331;
  mpu.read = [](uint16_t port) -> uint8_t { return port == 0x331 ? 0x80 : 0x00; };
  mpu.write = [](uint16_t port, uint8_t value) {
    if (port == 0x330) sent.push_back({value, devices::MessageDeliveryTime()});
  };
  devices::AddPortDevice(std::move(mpu));
  devices::SetOutputLatency(3'000'000);
  // Division 960 at 500,000 µs a quarter note: 520 µs a tick.
  song_.Set(1, 960,
            {Ev(0, {0x90, 0x3C, 0x40}) + Ev(192, {0x90, 0x3E, 0x40}) + EndOfTrack(),
             Ev(96, {0x91, 0x40, 0x40}) + EndOfTrack()});
  StartPlayback();
  ASSERT_FALSE(PlayStep());
  ASSERT_EQ(sent.size(), 3u);
  const int64_t first = sent[0].time_ns;
  platform::AdvanceVirtualTime(150'000 * kNsPerUs);  // the next step comes 50 ms late for track 2
  ASSERT_FALSE(PlayStep());
  ASSERT_EQ(sent.size(), 9u);
  EXPECT_EQ(sent[3].byte, 0x90);
  EXPECT_EQ(sent[3].time_ns - first, 192 * 520 * kNsPerUs) << "track 1's second note";
  EXPECT_EQ(sent[6].byte, 0x91);
  EXPECT_EQ(sent[6].time_ns - first, 96 * 520 * kNsPerUs) << "track 2's note, played after it in the step";
  const int64_t now = platform::MonotonicNanos();
  interface::AllNotesOff();
  ASSERT_GT(sent.size(), 9u);
  EXPECT_GE(sent.back().time_ns, now) << "no latency for bytes with no event behind them";
  EXPECT_LT(sent.back().time_ns, now + 1'000'000);
  devices::SetOutputLatency(0);
}

TEST_F(Scheduler, NextDueTimeIsTheEarliestOfTheRunningTracks) {
  song_.Set(1, 96, {EndOfTrack(), EndOfTrack(), EndOfTrack()});
  int64_t due = 0;
  for (int i = 1; i <= 3; ++i) Tracks[i]->Ended = true;
  EXPECT_FALSE(NextDueTime(due));
  Tracks[1]->Ended = Tracks[2]->Ended = false;
  Tracks[1]->DueTime = int64_t{5} << 32;  // hours ahead: later, not wrapped round
  Tracks[2]->DueTime = INT32_MAX - 15;
  Tracks[3]->DueTime = 0;  // ended: not counted
  ASSERT_TRUE(NextDueTime(due));
  EXPECT_EQ(due, INT32_MAX - 15);
}

}  // namespace
}  // namespace tonquil::sequencer
