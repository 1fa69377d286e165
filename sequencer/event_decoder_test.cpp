// The event decoder: variable-length numbers, the bytes sent for each kind of event,
// running status across tracks and after system exclusive, tempo events, text events,
// and the malformed tracks that must still give a well-formed stream and an end.
#include "sequencer/event_decoder.h"

#include <gtest/gtest.h>

#include "fuzz/midi_stream_check.h"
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
using testing::Text;
using testing::operator+;

class EventDecoder : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.Reset();
    SetScanMode(true);
  }
  void TearDown() override { state_.Release(); }
  // Plays the song to its end and checks that what was sent is well-formed MIDI.
  void Play(int16_t format, const std::vector<Bytes>& tracks) {
    song_.Set(format, 96, tracks);
    state_.sent.clear();
    state_.out.clear();  // what the starting-tempo scan printed
    ASSERT_GT(testing::PlayToEnd(), 0) << "the song does not end";
    fuzz::MidiStreamCheck check = fuzz::CheckMidiStream(state_.sent.data(), state_.sent.size());
    EXPECT_TRUE(check.well_formed) << fuzz::DescribeMidiStreamError(check, state_.sent.data(), state_.sent.size());
  }
  testing::SequencerState state_;
  testing::HandSong song_;
};

TEST_F(EventDecoder, ReadVarLenAndReadDelta) {
  struct Case {
    Bytes bytes;
    int32_t value;
    int64_t delta;  // at 5208 µs per tick
  } cases[] = {
      {{0x00}, 0, 0},
      {{0x7F}, 127, 661416},
      {{0x81, 0x00}, 128, 666624},
      {{0xC0, 0x80, 0x00}, 1048576, 5460983808},
      {{0xFF, 0xFF, 0xFF, 0x7F}, 268435455, 1398011849640},  // the product is 64-bit: 16 days
      {{0x9E, 0xC2, 0x20}, 500000, 2604000000},              // 43:24, past 2^31 µs
      {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, -1, 0},               // no limit on the bytes; the value wraps
  };
  for (const Case& c : cases) {
    song_.Set(0, 96, {c.bytes, c.bytes});
    for (int16_t track : {1, 2}) {
      CurrentTrack = track;
      SelectTrack();
      Tracks[track]->Position = 0;
      Tracks[track]->MicrosPerTick = 5208;
    }
    CurrentTrack = 1;
    SelectTrack();
    EXPECT_EQ(ReadVarLen(), c.value) << c.value;
    CurrentTrack = 2;
    SelectTrack();
    EXPECT_EQ(ReadDelta(), c.delta) << c.value;
    EXPECT_FALSE(Tracks[2]->Ended);
  }
}

TEST_F(EventDecoder, RunningStatusIsResentAfterAnotherTracksBytes) {
  Play(1, {
              Ev(0, {0x90, 0x3C, 0x40}) + Ev(192, {0x3E, 0x40}) + Ev(96, {0x40, 0x40}) + EndOfTrack(),
              Ev(96, {0x91, 0x40, 0x40}) + EndOfTrack(),
          });
  EXPECT_EQ(state_.sent, (Bytes{0x90, 0x3C, 0x40, 0x91, 0x40, 0x40, 0x90, 0x3E, 0x40, 0x40, 0x40}));
}

// No dummy data bytes after system exclusive: each track's next message carries its status.
TEST_F(EventDecoder, SystemExclusiveSendsItsBytesAndCancelsRunningStatus) {
  Play(1, {
              Ev(0, {0x90, 0x3C, 0x40}) + Ev(96, {0xF0, 0x05, 0x43, 0x10, 0x4C, 0x00, 0x00}) +
                  Ev(96, {0xF7, 0x05, 0x01, 0x02, 0x03, 0x04, 0xF7}) + Ev(96, {0x3E, 0x40}) + EndOfTrack(),
              Ev(48, {0x92, 0x30, 0x40}) + Ev(288, {0x32, 0x40}) + EndOfTrack(),
          });
  EXPECT_EQ(state_.sent, (Bytes{0x90, 0x3C, 0x40, 0x92, 0x30, 0x40,  //
                                0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00,  // F0 and 5 bytes
                                0x01, 0x02, 0x03, 0x04, 0xF7,        // F7 event: its 5 bytes
                                0x90, 0x3E, 0x40, 0x92, 0x32, 0x40}));
}

// An escape (0xF7) event sends the complete messages it holds as they are; a byte that
// starts no complete message is dropped alone. Every track's next channel message then
// carries its status again.
TEST_F(EventDecoder, EscapeEventsSendEveryCompleteMessageWhole) {
  const Bytes note = Ev(0, {0x90, 0x3C, 0x40});
  struct Case {
    const char* name;
    Bytes events;
    Bytes sent;  // before the note that follows
  } cases[] = {
      {"song position pointer", Ev(0, {0xF7, 0x03, 0xF2, 0x10, 0x20}), {0xF2, 0x10, 0x20}},
      {"tune request", Ev(0, {0xF7, 0x01, 0xF6}), {0xF6}},
      {"real-time bytes", Ev(0, {0xF7, 0x03, 0xF8, 0xFA, 0xFC}), {0xF8, 0xFA, 0xFC}},
      {"time code and song select", Ev(0, {0xF7, 0x04, 0xF1, 0x23, 0xF3, 0x05}), {0xF1, 0x23, 0xF3, 0x05}},
      {"channel messages under their own running status",
       Ev(0, {0xF7, 0x07, 0x91, 0x3C, 0x40, 0x3E, 0x40, 0xC1, 0x05}),
       {0x91, 0x3C, 0x40, 0x3E, 0x40, 0xC1, 0x05}},
      {"a whole exclusive message", Ev(0, {0xF7, 0x04, 0xF0, 0x01, 0x02, 0xF7}), {0xF0, 0x01, 0x02, 0xF7}},
      {"continuation, then a message",
       Ev(0, {0xF0, 0x02, 0x01, 0x02}) + Ev(0, {0xF7, 0x06, 0x03, 0xF7, 0xF2, 0x01, 0x02, 0x04}),
       {0xF0, 0x01, 0x02, 0x03, 0xF7, 0xF2, 0x01, 0x02}},
      {"message cut short by the event's end", Ev(0, {0xF7, 0x02, 0xF2, 0x10}), {}},
      {"message cut short by a status byte", Ev(0, {0xF7, 0x04, 0xF2, 0x10, 0xF6, 0x20}), {0xF6}},
      {"undefined bytes and a lone end of exclusive", Ev(0, {0xF7, 0x05, 0xF4, 0xF5, 0xF9, 0xFD, 0xF7}), {}},
      {"data bytes with no status", Ev(0, {0xF7, 0x02, 0x3C, 0x40}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDecoder();
    Play(0, {note + c.events + note + EndOfTrack()});
    Bytes expected = {0x90, 0x3C, 0x40};
    expected.insert(expected.end(), c.sent.begin(), c.sent.end());
    expected.insert(expected.end(), {0x90, 0x3C, 0x40});
    EXPECT_EQ(state_.sent, expected);
  }
}

// Tracks that a loader accepts but that are broken: each ends, nothing is read past
// its buffer, and what goes out is well-formed.
TEST_F(EventDecoder, MalformedTracksEndAndStayWellFormed) {
  struct Case {
    const char* name;
    Bytes track;
    Bytes sent;
    int16_t transpose = 0;
    int16_t program_enable = 1;
  } cases[] = {
      {"no end of track", Ev(0, {0x90, 0x3C, 0x40}) + Ev(96, {0x80, 0x3C, 0x00}), {0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00}},
      {"event cut short", Ev(0, {0x90, 0x3C, 0x40}) + Ev(96, {0x80, 0x3C}), {0x90, 0x3C, 0x40}},
      {"cut inside a delta", Ev(0, {0x90, 0x3C, 0x40}) + Bytes{0x81}, {0x90, 0x3C, 0x40}},
      {"empty track", {}, {}},
      {"data byte before any status", Ev(0, {0x3C}) + Ev(0, {0x90, 0x3E, 0x40}) + EndOfTrack(), {0x90, 0x3E, 0x40}},
      {"data byte after a deleted program change",
       Ev(0, {0xC0, 0x05}) + Ev(0, {0x07}) + Ev(0, {0x90, 0x3C, 0x40}),
       {0x90, 0x3C, 0x40},
       0,
       0},
      // The dropped note-off leaves the receiver on 0x90: the next message must carry 0x80.
      {"transposed out of range",
       Ev(0, {0x90, 0x3C, 0x40}) + Ev(96, {0x80, 0x7B, 0x00}) + Ev(96, {0x3C, 0x00}) + EndOfTrack(),
       {0x90, 0x48, 0x40, 0x80, 0x48, 0x00},
       12},
      {"status byte as data", Ev(0, {0x90, 0x3C, 0x90}) + Ev(0, {0x80, 0x3C, 0x00}) + EndOfTrack(), {0x80, 0x3C, 0x00}},
      {"system common status",
       Ev(0, {0xF2, 0x01, 0x02}) + Ev(0, {0x90, 0x3C, 0x40}) + EndOfTrack(),
       {0x90, 0x3C, 0x40}},
      {"undefined status", Ev(0, {0xF4, 0x01, 0x02}) + Ev(0, {0xC0, 0x01}) + EndOfTrack(), {0xC0, 0x01}},
      {"exclusive cut short", Ev(0, {0xF0, 0x0A, 0x01, 0x02}), {}},
      {"exclusive cut before its length", Ev(0, {0x90, 0x3C, 0x40}) + Ev(0, {0xF0}), {0x90, 0x3C, 0x40}},
      {"exclusive cut inside its length", Ev(0, {0x90, 0x3C, 0x40}) + Ev(0, {0xF0, 0x81}), {0x90, 0x3C, 0x40}},
      {"escape outside an exclusive", Ev(0, {0xF7, 0x03, 0xF8, 0x01, 0x02}) + EndOfTrack(), {0xF8}},
      {"status bytes inside an exclusive",
       Ev(0, {0xF0, 0x04, 0x01, 0x90, 0xFA, 0xF7}) + EndOfTrack(),
       {0xF0, 0x01, 0xFA, 0xF7}},
      {"meta longer than the track",
       Ev(0, {0x90, 0x3C, 0x40}) + Ev(0, {0xFF, 0x06, 0x20, 'a'}) + Ev(0, {0x3E, 0x40}),
       {0x90, 0x3C, 0x40}},
      {"meta length beyond 31 bits", Ev(0, {0xFF, 0x06, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}) + Ev(0, {0x90, 0x3C, 0x40}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDecoder();
    ResetChannelInfo();
    ChannelInfo[0].Transpose = c.transpose;
    ProgramEnable[0] = c.program_enable;
    Play(0, {c.track});
    EXPECT_EQ(state_.sent, c.sent);
  }
}

TEST_F(EventDecoder, SetTempoOfOtherLengths) {
  struct Case {
    Bytes event;
    int32_t tempo;
  } cases[] = {
      {{0xFF, 0x51, 0x02, 0x03, 0xD0}, 500000},              // too short: changes nothing
      {{0xFF, 0x51, 0x04, 0x03, 0xD0, 0x90, 0x55}, 250000},  // the first three bytes; the rest skipped
      {{0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}, 250000},
  };
  for (const Case& c : cases) {
    // A delta before the tempo keeps it out of the starting tempo.
    Play(0, {Ev(1, c.event) + Ev(96, {0x90, 0x3C, 0x40}) + EndOfTrack()});
    EXPECT_EQ(Tracks[1]->Tempo, c.tempo);
    EXPECT_EQ(state_.sent, (Bytes{0x90, 0x3C, 0x40}));
  }
}

// In format 1 the tempo event of any track is the song's; format 0 and 2 tracks keep their own.
TEST_F(EventDecoder, TempoOfAnyTrackReachesEveryTrackOnlyInFormatOne) {
  struct Case {
    int16_t format;
    int tempo_track;
    int32_t ticks[3];  // MicrosPerTick of tracks 1..3 at the end
  } cases[] = {
      {1, 1, {2604, 2604, 2604}}, {1, 3, {2604, 2604, 2604}}, {1, 2, {2604, 2604, 2604}}, {0, 1, {2604, 5208, 5208}},
      {0, 3, {5208, 5208, 2604}}, {2, 1, {2604, 5208, 5208}}, {2, 3, {5208, 5208, 2604}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format * 10 + c.tempo_track);
    std::vector<Bytes> tracks(3, EndOfTrack(96));
    tracks[c.tempo_track - 1] = Tempo(1, 250000) + EndOfTrack(96);
    Play(c.format, tracks);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Tracks[i + 1]->MicrosPerTick, c.ticks[i]) << i + 1;
  }
}

TEST_F(EventDecoder, FrameBasedTimingIgnoresSetTempo) {
  song_.Set(0, static_cast<int16_t>(0xE728), {Tempo(0, 250000) + EndOfTrack(1000)});
  ASSERT_GT(testing::PlayToEnd(), 0);
  EXPECT_EQ(Tracks[1]->Tempo, 1000000);
  EXPECT_EQ(Tracks[1]->MicrosPerTick, 1000);
  EXPECT_EQ(SongTime, 1000);
}

// Note-on velocities are rescaled from Volume onto TargetVolume in play mode only;
// note-offs, other messages and the statistics keep the velocity as read.
TEST_F(EventDecoder, VelocitiesRescaledInPlayModeOnly) {
  const Bytes track = Ev(0, {0x90, 0x3C, 0x32}) + Ev(0, {0x3E, 0x64}) + Ev(0, {0x40, 0x6E}) + Ev(0, {0x3C, 0x00}) +
                      Ev(0, {0x80, 0x3E, 0x64}) + Ev(0, {0xA0, 0x40, 0x6E}) + EndOfTrack();
  struct Case {
    bool scan, dump;
    Bytes sent;
  } cases[] = {
      {false, false, {0x90, 0x3C, 0x3F, 0x3E, 0x7F, 0x40, 0x7F, 0x3C, 0x00, 0x80, 0x3E, 0x64, 0xA0, 0x40, 0x6E}},
      {true, false, {0x90, 0x3C, 0x32, 0x3E, 0x64, 0x40, 0x6E, 0x3C, 0x00, 0x80, 0x3E, 0x64, 0xA0, 0x40, 0x6E}},
      {false, true, {0x90, 0x3C, 0x32, 0x3E, 0x64, 0x40, 0x6E, 0x3C, 0x00, 0x80, 0x3E, 0x64, 0xA0, 0x40, 0x6E}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan * 2 + c.dump);
    state_.Reset();
    SetScanMode(c.scan);
    if (c.dump) SetDumpMode(true);
    song_.Set(2, 96, {track});  // format 2: no starting-tempo scan sends anything
    ChannelInfo[0].Volume = 100;
    ChannelInfo[0].TargetVolume = 127;
    state_.sent.clear();
    ASSERT_GT(testing::PlayToEnd(), 0);
    EXPECT_EQ(state_.sent, c.sent);
    if (c.dump) {
      EXPECT_EQ(ChannelInfo[0].Volume, 110);  // the loudest velocity as read
    }
  }
}

class TextEvents : public EventDecoder {
 protected:
  void SetUp() override {
    EventDecoder::SetUp();
    SetReportMode(true);
  }
  // The lines printed while playing, without the usage report at the end.
  std::string TextLines() const { return state_.out.substr(0, state_.out.find("Channels used by track")); }
};

TEST_F(TextEvents, ShownUnchangedToAFileAndEscapedOnATerminal) {
  // C0, DEL, a C1 control as a byte and in UTF-8, Latin-1 and UTF-8 letters.
  const std::string text =
      "a\x1B[2Jb\tc\x7F\x01\xE9\x9B"
      "1m\xC2\x9B"
      "2J\xC4\x80";
  for (bool terminal : {false, true}) {
    state_.out.clear();
    platform::SetStdoutIsTerminalForTest(terminal);
    Play(0, {Text(0, 0x01, text) + Text(0, 0x03, "") + EndOfTrack()});
    EXPECT_EQ(TextLines(), terminal ? "00:00 Track  1: a^[[2Jb\tc^?^A\xE9M-^[1mM-^[2J\xC4\x80\n00:00 Track  1: \n"
                                    : "00:00 Track  1: " + text + "\n00:00 Track  1: \n");
  }
}

TEST_F(TextEvents, TextLongerThan32767BytesIsReadWhole) {
  const std::string text(40000, 'x');
  Play(0, {Text(0, 0x04, text) + Ev(0, {0x90, 0x3C, 0x40}) + EndOfTrack()});
  EXPECT_EQ(TextLines(), "00:00 Track  1: " + text + "\n");
  EXPECT_EQ(state_.sent, (Bytes{0x90, 0x3C, 0x40}));
}

TEST_F(TextEvents, TimeIsTheTracksBeforeTheEventsOwnDelta) {
  // A note at 1.999872 s, then a text 1.5 s later: the line shows the track's time
  // before the text's own delta.
  Play(0, {Ev(384, {0x90, 0x3C, 0x40}) + Text(288, 0x01, "late") + EndOfTrack()});
  EXPECT_EQ(TextLines(), "00:01 Track  1: late\n");
}

}  // namespace
}  // namespace tonquil::sequencer
