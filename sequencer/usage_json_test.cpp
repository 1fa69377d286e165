// The JSON report's fields that the printed report does not hold: instruments and
// banks, note counts, signatures, lyrics, markers, the tempo map, the one-line form,
// and the record of a song that did not load.
#include "sequencer/usage_json.h"

#include <gtest/gtest.h>

#include "sequencer/playback_log.h"
#include "sequencer/run_mode.h"
#include "sequencer/sequencer_test_support.h"
#include "sequencer/tempo_scale.h"

namespace tonquil::sequencer {
namespace {

using test::Bytes;
using testing::EndOfTrack;
using testing::Ev;
using testing::Tempo;
using testing::Text;
using testing::operator+;

class UsageJson : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.Reset();
    SetScanMode(true);
    SetReportMode(true);
  }
  void TearDown() override { state_.Release(); }
  std::string Scan(int16_t format, const std::vector<Bytes>& tracks, bool one_line = false) {
    song_.Set(format, 100, tracks);
    StartPlaybackLog();
    EXPECT_GT(testing::PlayToEnd(), 0) << "the song does not end";
    EndPlaybackLog(SongTimeMicros);
    return UsageReportJson("songs/waltz.mid", one_line);
  }
  testing::SequencerState state_;
  testing::HandSong song_;
};

// Track 1 (100 ticks a quarter, 120 BPM, then 60 BPM at one second): signatures, a
// marker, a lyric; track 2: a bank select and a program on channel 1, a kit on channel
// 10, and notes on both.
std::vector<Bytes> Waltz() {
  return {Text(0, 3, "Waltz") + Ev(0, {0xFF, 0x58, 0x04, 3, 2, 24, 8}) + Ev(0, {0xFF, 0x59, 0x02, 0xFE, 1}) +
              Text(0, 6, "Intro") + Tempo(0, 500000) + Tempo(0, 600000) + Tempo(200, 1000000) + Tempo(0, 1000000) +
              Text(100, 5, "La") + EndOfTrack(100),
          Ev(0, {0xB0, 0x00, 0x01}) + Ev(0, {0xC0, 0x20}) + Ev(0, {0xC9, 0x20}) + Ev(0, {0x90, 60, 100}) +
              Ev(50, {0x80, 60, 0}) + Ev(0, {0x99, 36, 90}) + Ev(0, {0x90, 62, 90}) + Ev(50, {0x89, 36, 0}) +
              Ev(0, {62, 0}) + EndOfTrack()};
}

TEST_F(UsageJson, FieldsBeyondThePrintedReport) {
  const std::string json = Scan(1, Waltz());
  for (const char* part : {
           "\"schema\": 1,",
           "\"status\": \"No error\",",
           "\"title\": \"Waltz\",",
           "{\"channel\": 1, \"notes\": 2, ",
           "{\"channel\": 10, \"notes\": 1, ",
           "\"program\": 32, \"instrument\": \"Acoustic Bass\", \"bank\": {\"msb\": 1, \"lsb\": null}}",
           "\"program\": 32, \"instrument\": \"Jazz Kit\"}",
           "\"time_signatures\": [\n    {\"time\": 0.000, \"track\": 1, \"numerator\": 3, \"denominator\": 4}\n  ]",
           "{\"time\": 0.000, \"track\": 1, \"sharps\": -2, \"mode\": \"minor\", \"key\": \"G minor\"}",
           "\"markers\": [\n    {\"time\": 0.000, \"track\": 1, \"text\": \"Intro\"}\n  ]",
           // 200 ticks at 0.6 s a quarter, then 100 at 1 s.
           "\"lyrics\": [\n    {\"time\": 2.200, \"track\": 1, \"text\": \"La\"}\n  ]",
           // The two changes at 0 play as the second; a change to the same tempo is left out.
           "\"tempo_map\": [\n    {\"time\": 0.000, \"tempo\": 600000, \"bpm\": 100.00},\n"
           "    {\"time\": 1.200, \"tempo\": 1000000, \"bpm\": 60.00}\n  ]",
           "\"playing_time_seconds\": 3.200,",
       })
    EXPECT_NE(json.find(part), std::string::npos) << part << "\nin\n" << json;
}

TEST_F(UsageJson, OneLineFormIsTheSameRecord) {
  const std::string indented = Scan(1, Waltz());
  const std::string one_line = Scan(1, Waltz(), true);
  ASSERT_EQ(one_line.find('\n'), one_line.size() - 1);
  std::string squeezed;  // the indented form without its layout
  for (std::size_t i = 0; i < indented.size(); ++i) {
    if (indented[i] == '\n')
      while (i + 1 < indented.size() && indented[i + 1] == ' ') ++i;
    else
      squeezed.push_back(indented[i]);
  }
  EXPECT_EQ(one_line, squeezed + "\n");
  // A text's line end is escaped, so it cannot break the line.
  const std::string texts = Scan(0, {Text(0, 1, "two\nlines") + EndOfTrack()}, true);
  EXPECT_EQ(texts.find('\n'), texts.size() - 1);
  EXPECT_NE(texts.find("two\\u000alines"), std::string::npos);
}

TEST_F(UsageJson, RecordOfASongThatDidNotLoad) {
  EXPECT_EQ(LoadFailureJson("a\"b.mid", "Not MIDI File format", "the file does not begin with MThd", true),
            "{\"schema\": 1,\"file\": \"a\\\"b.mid\",\"status\": \"Not MIDI File format\",\"reason\": \"the file does "
            "not begin with MThd\"}\n");
}

// Times past 2^31 ms (24.8 days) stay right: a program change after a 30-day wait
// (its time is the song's time before its own delta, as its printed line).
TEST_F(UsageJson, TimesPastTwentyFourDays) {
  // 100 ticks a quarter at 1 s a quarter (tempo 1,000,000): 2,592,000 quarters are 30 days.
  const uint32_t ticks = 2592000u * 100u;  // fits in a variable-length quantity (< 2^28)
  const std::string json = Scan(
      0, {Tempo(0, 1000000) + Ev(ticks, {0x90, 60, 1}) + Ev(0, {0xC0, 5}) + Ev(100, {0x80, 60, 0}) + EndOfTrack()});
  EXPECT_NE(json.find("\"time\": 2592000.000, \"track\": 1, \"program\": 5"), std::string::npos) << json;
  EXPECT_NE(json.find("\"playing_time_seconds\": 2592001.000,"), std::string::npos) << json;
}

}  // namespace
}  // namespace tonquil::sequencer
