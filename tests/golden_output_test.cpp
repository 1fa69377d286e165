// The player's whole standard output for small songs, in scan mode and in dump mode
// under the virtual clock, compared byte for byte with text worked out by hand.
// "@" in an expected text stands for the song's path.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/play_driver.h"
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

const std::string kBanner = "Tonquil 1.5d\nA player for Standard MIDI Files. Free software under the MIT licence.\n";

// A set-up file: title, header numbers, heading, and 16 channel lines of which the
// given ones differ from "own output channel, programs pass, nothing else".
std::string Pla(const std::string& title, const std::string& header,
                const std::vector<std::pair<int, std::string>>& lines) {
  std::string text = title + "\r\n" + header + "\r\n" + "Ch Max Low High Vol Target Out Prog Trans\r\n";
  for (int c = 1; c <= 16; ++c) {
    std::string line = std::to_string(c) + "  0 127 0 0 0 " + std::to_string(c) + " 1 0";
    for (const auto& [n, given] : lines)
      if (n == c) line = given;
    text += line + "  Name     Description\r\n";
  }
  return text;
}

struct Golden {
  const char* name;
  int16_t format;
  uint16_t division;
  std::vector<Bytes> tracks;
  std::string pla;       // empty: no set-up file
  std::string playback;  // everything after the loader's header and track lines
};

std::string Replace(std::string text, const std::string& path) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + path.size()))
    text.replace(at, 1, path);
  return text;
}

class GoldenOutput : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { state_.Reset(); }
  void TearDown() override { state_.Release(); }
  // Runs the player on the song as "tonquil SONG mode" and returns its standard output.
  std::string Run(const Golden& g, const std::string& mode) {
    std::string base = std::string("golden-") + g.name + "-" + mode;
    for (char& ch : base)
      if (ch == ' ') ch = '_';
    Bytes song = test::Smf(static_cast<uint16_t>(g.format), g.division, g.tracks);
    path_ = test::WriteTempFile(base + ".mid", song);
    if (!g.pla.empty()) test::WriteTempFile(base + ".pla", g.pla);
    EXPECT_EQ(driver::MainSequence(test::AskedFor({path_, mode})), 0);
    return state_.out;
  }
  // The lines before playback: the driver's, the loader's header and track lines.
  std::string LoadLines(const Golden& g, bool dump) const {
    std::string out = "\nReading MIDI File: @\n";
    if (dump) out += "Reading MIDI File: @\n";
    out += "\nFormat " + std::to_string(g.format) + "     Tracks " + std::to_string(g.tracks.size()) +
           "     Division " + std::to_string(static_cast<int16_t>(g.division)) + "\n\n";
    for (std::size_t i = 0; i < g.tracks.size(); ++i)
      out += "Reading track " + std::to_string(i + 1) + ", length = " + std::to_string(g.tracks[i].size()) + "\n";
    return out;
  }
  std::string path_;
  testing::SequencerState state_;
};

// --- Scan mode -------------------------------------------------------------------

const Bytes kTwoSeconds = Ev(0, {0x90, 0x3C, 0x40}) + Ev(384, {0x80, 0x3C, 0x00});

std::vector<Golden> ScanCases() {
  const std::string kTempoTitle = "Channel setup   Tempo";
  const std::string kPlainTitle = "Channel setup";
  Bytes hundred = Ev(0, {0x90, 0x3C, 0x40});
  for (int i = 0; i < 99; ++i) hundred = hundred + Ev(0, {0x3C, 0x40});
  const Bytes conductor = Tempo(960, 250000) + EndOfTrack();
  const Bytes entering = Ev(1920, {0x90, 0x3C, 0x40}) + Ev(1920, {0x80, 0x3C, 0x00}) + EndOfTrack();
  const std::string one_c3 =
      "Notes used by channel\n"
      " Channel  1   Max notes:  1    Low:   C3  High:   C3  Volume:   64\n";
  return {
      // Four notes at once from 48 to 72, velocities up to 100, 24,060 ticks of 5208 µs.
      {"usage report example",
       1,
       96,
       {EndOfTrack(), Ev(0, {0x90, 0x30, 0x64}) + Ev(0, {0x3C, 0x5A}) + Ev(0, {0x40, 0x50}) + Ev(0, {0x48, 0x46}) +
                          Ev(96, {0x30, 0x00}) + Ev(0, {0x3C, 0x00}) + Ev(0, {0x40, 0x00}) + Ev(0, {0x48, 0x00}) +
                          Ev(96, {0x37, 0x40}) + Ev(96, {0x37, 0x00}) + EndOfTrack(23772)},
       "",
       "Channels used by track\n"
       " Track  2   Channels:   1\n"
       "Notes used by channel\n"
       " Channel  1   Max notes:  4    Low:   C2  High:   C4  Volume:  100\n"
       "Total playing time = 02:05\n"},
      // Note-offs with nothing sounding, a note-on of velocity 0, controller 7, then 123.
      {"sounding notes",
       0,
       96,
       {Ev(0, {0x80, 0x32, 0x00}) + Ev(0, {0x32, 0x00}) + Ev(0, {0x90, 0x3C, 0x50}) + Ev(0, {0x3E, 0x50}) +
        Ev(0, {0x3E, 0x00}) + Ev(0, {0x40, 0x50}) + Ev(0, {0xB0, 0x07, 0x64}) + Ev(0, {0x90, 0x41, 0x50}) +
        Ev(0, {0xB0, 0x7B, 0x00}) + Ev(0, {0x90, 0x43, 0x50}) + Ev(0, {0x45, 0x50}) + EndOfTrack(96)},
       "",
       "Channels used by track\n"
       " Track  1   Channels:   1\n"
       "Notes used by channel\n"
       " Channel  1   Max notes:  3    Low:   C3  High:   A3  Volume:   80\n"
       "Total playing time = 00:00\n"},
      // The set-up file deletes channel 1's program changes and sends channel 2 on 10;
      // the starting-tempo scan of the load prints the lines before the file is read.
      {"deleted program change",
       0,
       96,
       {Ev(0, {0xC0, 0x05}) + Ev(0, {0xC1, 0x10}) + Ev(96, {0x91, 0x3C, 0x40}) + Ev(96, {0x81, 0x3C, 0x00}) +
        EndOfTrack()},
       Pla(kPlainTitle, "0 0", {{1, "1 0 127 0 0 0 1 0 0"}, {2, "2 0 127 0 0 0 10 1 0"}}),
       "Channels used by track\n"
       " Track  1   Channels:   1  2\n"
       "Notes used by channel\n"
       " Channel  2   Max notes:  1    Low:   C3  High:   C3  Volume:   64\n"
       "Total playing time = 00:00\n"},
      // Track 1 of a format 1 song doubles the tempo at 5 s; track 2 enters at tick 1920.
      {"format 1 tempo",
       1,
       96,
       {conductor, entering},
       "",
       "Channels used by track\n Track  2   Channels:   1\n" + one_c3 + "Total playing time = 00:12\n"},
      // In format 1 the tempo map may sit in any track: the same song, tracks swapped.
      {"format 1 tempo of track 2",
       1,
       96,
       {entering, conductor},
       "",
       "Channels used by track\n Track  1   Channels:   1\n" + one_c3 + "Total playing time = 00:12\n"},
      // Track 3 slows the song at tick 202 and track 2 speeds it up at tick 221: one scan
      // step meets them out of time order, and the song goes on at the later one's tempo,
      // as it does when played (2,325,372 µs).
      {"format 1 tempo changes of two tracks in one step",
       1,
       96,
       {Ev(250, {0x90, 0x3C, 0x40}) + Ev(384, {0x80, 0x3C, 0x00}) + EndOfTrack(), Tempo(221, 250000) + EndOfTrack(),
        Tempo(202, 1000000) + EndOfTrack()},
       "",
       "Channels used by track\n Track  1   Channels:   1\n" + one_c3 + "Total playing time = 00:02\n"},
      {"format 2 tempo",
       2,
       96,
       {conductor, entering},
       "",
       "Channels used by track\n Track  2   Channels:   1\n" + one_c3 + "Total playing time = 00:19\n"},
      {"format 0 tempo",
       0,
       96,
       {conductor, entering},
       "",
       "Channels used by track\n Track  2   Channels:   1\n" + one_c3 + "Total playing time = 00:19\n"},
      // 25 frames of 40 ticks: 1000 µs a tick, the tempo event ignored.
      {"frames E728",
       0,
       0xE728,
       {Tempo(0, 250000) + Ev(1000, {0x90, 0x3C, 0x40}) + Ev(1500, {0x80, 0x3C, 0x00}) + EndOfTrack()},
       "",
       "Channels used by track\n Track  1   Channels:   1\n" + one_c3 + "Total playing time = 00:02\n"},
      // 30 frames of 80 ticks: 416 µs a tick, so 24,000 ticks are 9.984 s.
      {"frames E250",
       0,
       0xE250,
       {Ev(0, {0x90, 0x3C, 0x40}) + Ev(24000, {0x80, 0x3C, 0x00}) + EndOfTrack()},
       "",
       "Channels used by track\n Track  1   Channels:   1\n" + one_c3 + "Total playing time = 00:09\n"},
      // A text's time is its track's before the text's own delta time.
      {"text events",
       0,
       96,
       {Text(0, 1, "") + Text(0, 3, "Title") + kTwoSeconds + Text(288, 2, "(c)") + Text(0, 5, "lyric") + EndOfTrack()},
       "",
       "00:00 Track  1: \n"
       "00:00 Track  1: Title\n"
       "00:01 Track  1: (c)\n"
       "Channels used by track\n Track  1   Channels:   1\n" +
           one_c3 + "Total playing time = 00:03\n"},
      {"no tracks", 0, 96, {}, "", "Channels used by track\nNotes used by channel\nTotal playing time = 00:00\n"},
      {"a hundred notes",
       0,
       96,
       {hundred + EndOfTrack(96)},
       "",
       "Channels used by track\n"
       " Track  1   Channels:   1\n"
       "Notes used by channel\n"
       " Channel  1   Max notes: 100    Low:   C3  High:   C3  Volume:   64\n"
       "Total playing time = 00:00\n"},
      // 1000 ticks at (500,000 div 96) x 120 div 150 = 4166 µs.
      {"set-up tempo scale",
       0,
       96,
       {Ev(1000, {0x90, 0x3C, 0x40}) + EndOfTrack()},
       Pla(kTempoTitle, "0 0 150 0 120", {}),
       "Channels used by track\n Track  1   Channels:   1\n" + one_c3 + "Total playing time = 00:04\n"},
      // +12 on channel 1 (100 is 112, 120 is dropped), -12 on channel 2 (5 dropped, 30 is 18).
      {"transposition",
       0,
       96,
       {Ev(0, {0x90, 0x64, 0x40}) + Ev(0, {0x78, 0x40}) + Ev(0, {0x91, 0x05, 0x40}) + Ev(0, {0x1E, 0x40}) +
        Ev(96, {0x80, 0x64, 0x00}) + Ev(0, {0x78, 0x00}) + Ev(0, {0x81, 0x05, 0x00}) + Ev(0, {0x1E, 0x00}) +
        EndOfTrack()},
       Pla(kPlainTitle, "0 0", {{1, "1 0 127 0 0 0 1 1 12"}, {2, "2 0 127 0 0 0 2 1 -12"}}),
       "Channels used by track\n"
       " Track  1   Channels:   1  2\n"
       "Notes used by channel\n"
       " Channel  1   Max notes:  1    Low:   E7  High:   E7  Volume:   64\n"
       " Channel  2   Max notes:  1    Low: F#-1  High: F#-1  Volume:   64\n"
       "Total playing time = 00:00\n"},
      // Two waits of 300,000 ticks: 52:04.8, past 2^31 µs.
      {"long song",
       0,
       96,
       {Ev(0, {0x90, 0x3C, 0x40}) + Ev(300000, {0x80, 0x3C, 0x00}) + Ev(300000, {0x90, 0x3E, 0x40}) +
        Ev(0, {0x80, 0x3E, 0x00}) + EndOfTrack()},
       "",
       "Channels used by track\n"
       " Track  1   Channels:   1\n"
       "Notes used by channel\n"
       " Channel  1   Max notes:  1    Low:   C3  High:   D3  Volume:   64\n"
       "Total playing time = 52:04\n"},
      // Single waits of 2^31 µs or more: 576,037 and 921,659 ticks, and half a second
      // made 10,000 times slower by the set-up file.
      {"50-minute pause",
       0,
       96,
       {Ev(0, {0x90, 0x3C, 0x40}) + Ev(576037, {0x80, 0x3C, 0x00}) + EndOfTrack()},
       "",
       "Channels used by track\n Track  1   Channels:   1\n" + one_c3 + "Total playing time = 50:00\n"},
      {"80-minute pause",
       0,
       96,
       {Ev(0, {0x90, 0x3C, 0x40}) + Ev(921659, {0x80, 0x3C, 0x00}) + EndOfTrack()},
       "",
       "Channels used by track\n Track  1   Channels:   1\n" + one_c3 + "Total playing time = 80:00\n"},
      {"10,000 times slower",
       0,
       96,
       {Ev(0, {0x90, 0x3C, 0x40}) + Ev(96, {0x80, 0x3C, 0x00}) + EndOfTrack()},
       Pla(kTempoTitle, "0 0 1 0 10000", {}),
       "Channels used by track\n Track  1   Channels:   1\n" + one_c3 + "Total playing time = 83:19\n"},
  };
}

// Lines that the starting-tempo scan of the load prints in scan mode (its report lines).
std::string ScanLoadExtras(const std::string& name) {
  if (name == "deleted program change")
    return "00:00 Track  1 Chan  1 Program change:   5\n00:00 Track  1 Chan  2 Program change:  16\n";
  if (name == "text events") return "00:00 Track  1: \n00:00 Track  1: Title\n00:00 Track  1: (c)\n";
  return "";
}
// Lines that playback prints before the report, in scan mode.
std::string ScanPlayExtras(const std::string& name) {
  if (name == "deleted program change")
    return "00:00 Track  1 Chan  1 Program change:   5\n00:00 Track  1 Chan 10 Program change:  16\n";
  return "";
}

TEST_F(GoldenOutput, ScanMode) {
  for (const Golden& g : ScanCases()) {
    SCOPED_TRACE(g.name);
    state_.Reset();
    std::string out = Run(g, "S");
    std::string expected = LoadLines(g, false) + ScanLoadExtras(g.name) + "\nScanning...\n" + ScanPlayExtras(g.name) +
                           g.playback + kBanner;
    EXPECT_EQ(out, Replace(expected, path_));
  }
}

// --- Dump mode -------------------------------------------------------------------

std::vector<Golden> DumpCases() {
  return {
      // Track 1 under running status after track 2's message gets its status again.
      {"running status",
       1,
       96,
       {Ev(0, {0x90, 0x3C, 0x40}) + Ev(192, {0x3E, 0x40}) + Ev(96, {0x40, 0x40}) + EndOfTrack(),
        Ev(96, {0x91, 0x40, 0x40}) + EndOfTrack()},
       "",
       "\n         0 Trk  1   MIDI( 90 3C 40)"
       "\n         0 Trk  1   MIDI( 3E 40)"
       "\n         0 Trk  1   MIDI( 40 40)"
       "\n         0 Trk  1   META(2F)"
       "\nStarting tempo =500000\n"
       "\nPress any key to quit\n"
       "\n         0 Trk  1   MIDI( 90 3C 40)"
       "\n         0 Trk  2   MIDI( 91 40 40)"
       "\n       499 Trk  2   META(2F)"
       "\n       499 Trk  1   MIDI( 90 3E 40)"
       "\n       999 Trk  1   MIDI( 40 40)"
       "\n      1499 Trk  1   META(2F)"
       "Channels used by track\n"
       " Track  1   Channels:   1\n"
       " Track  2   Channels:   2\n"
       "Notes used by channel\n"
       " Channel  1   Max notes:  3    Low:   C3  High:   E3  Volume:   64\n"
       " Channel  2   Max notes:  1    Low:   E3  High:   E3  Volume:   64\n"
       "Total playing time = 00:01\n"},
      // The starting-tempo scan stops at the system-exclusive event, so the tempo behind
      // it does not start the song. No dummy bytes follow an exclusive event; each
      // track's next message starts with its status. Track 2's pending first delay is
      // converted to the new tempo (249,984 µs at 5208 become 300,000 at 6250).
      {"system exclusive",
       1,
       96,
       {Ev(0, {0x90, 0x3C, 0x40}) + Ev(0, {0xF0, 0x05, 0x43, 0x10, 0x4C, 0x00, 0x00}) + Tempo(0, 600000) +
            Ev(0, {0xF7, 0x05, 0x01, 0x02, 0x03, 0x04, 0xF7}) + Ev(96, {0x3E, 0x40}) + EndOfTrack(),
        Ev(48, {0x92, 0x30, 0x40}) + Ev(288, {0x32, 0x40}) + EndOfTrack()},
       "",
       "\n         0 Trk  1   MIDI( 90 3C 40)"
       "\n         0 Trk  1   SYSEX( F0 43 10 4C  0  0)"
       "\nStarting tempo =500000\n"
       "\nPress any key to quit\n"
       "\n         0 Trk  1   MIDI( 90 3C 40)"
       "\n         0 Trk  1   SYSEX( F0 43 10 4C  0  0)"
       "\n         0 Trk  1   META(51) Tempo=600000 Tick=6250"
       "\n         0 Trk  1   SYSEX(  1  2  3  4 F7)"
       "\n         0 Trk  2   MIDI( 92 30 40)"
       "\n       300 Trk  1   MIDI( 90 3E 40)"
       "\n       600 Trk  1   META(2F)"
       "\n       600 Trk  2   MIDI( 92 32 40)"
       "\n      2100 Trk  2   META(2F)"
       "Channels used by track\n"
       " Track  1   Channels:   1\n"
       " Track  2   Channels:   3\n"
       "Notes used by channel\n"
       " Channel  1   Max notes:  2    Low:   C3  High:   D3  Volume:   64\n"
       " Channel  3   Max notes:  2    Low:   C2  High:   D2  Volume:   64\n"
       "Total playing time = 00:02\n"},
      // Track 2's tempo change at 249,984 µs halves the rest of track 1's pending wait
      // (499,968 µs becomes 374,976) and every later delay of both tracks.
      {"format 1 tempo map in track 2",
       1,
       96,
       {Ev(0, {0xC0, 0x05}) + Ev(96, {0x90, 0x3C, 0x40}) + Ev(96, {0x80, 0x3C, 0x00}) + EndOfTrack(),
        Tempo(48, 250000) + Ev(48, {0x91, 0x40, 0x40}) + EndOfTrack()},
       "",
       "\n         0 Trk  1   MIDI( C0  5)"
       "\n         0 Trk  1   MIDI( 90 3C 40)"
       "\n         0 Trk  1   MIDI( 80 3C  0)"
       "\n         0 Trk  1   META(2F)"
       "\nStarting tempo =500000\n"
       "\nPress any key to quit\n"
       "\n         0 Trk  1   MIDI( C0  5)"
       "\n         0 Trk  2   META(51) Tempo=250000 Tick=2604"
       "\n       249 Trk  1   MIDI( 90 3C 40)"
       "\n       374 Trk  2   MIDI( 91 40 40)"
       "\n       374 Trk  2   META(2F)"
       "\n       374 Trk  1   MIDI( 80 3C  0)"
       "\n       624 Trk  1   META(2F)"
       "Channels used by track\n"
       " Track  1   Channels:   1\n"
       " Track  2   Channels:   2\n"
       "Notes used by channel\n"
       " Channel  1   Max notes:  1    Low:   C3  High:   C3  Volume:   64\n"
       " Channel  2   Max notes:  1    Low:   E3  High:   E3  Volume:   64\n"
       "Total playing time = 00:00\n"},
      // An escape event sends the song position pointer it holds whole; the starting-tempo
      // scan stops at it, as at every exclusive event.
      {"escaped song position pointer",
       0,
       96,
       {Ev(0, {0xF7, 0x03, 0xF2, 0x10, 0x20}) + Ev(0, {0x90, 0x3C, 0x40}) + EndOfTrack()},
       "",
       "\n         0 Trk  1   SYSEX( F2 10 20)"
       "\nStarting tempo =500000\n"
       "\nPress any key to quit\n"
       "\n         0 Trk  1   SYSEX( F2 10 20)"
       "\n         0 Trk  1   MIDI( 90 3C 40)"
       "\n         0 Trk  1   META(2F)"
       "Channels used by track\n Track  1   Channels:   1\n"
       "Notes used by channel\n"
       " Channel  1   Max notes:  1    Low:   C3  High:   C3  Volume:   64\n"
       "Total playing time = 00:00\n"},
      {"tempo at delta 0",
       1,
       96,
       {Tempo(0, 600000) + EndOfTrack(96), Ev(96, {0x90, 0x3C, 0x40}) + EndOfTrack()},
       "",
       "\n         0 Trk  1   META(51) Tempo=600000 Tick=6250"
       "\nStarting tempo =600000\n"
       "\nPress any key to quit\n"
       "\n         0 Trk  1   META(51) Tempo=600000 Tick=6250"
       "\n         0 Trk  1   META(2F)"
       "\n       600 Trk  2   MIDI( 90 3C 40)"
       "\n       600 Trk  2   META(2F)"
       "Channels used by track\n Track  2   Channels:   1\n"
       "Notes used by channel\n"
       " Channel  1   Max notes:  1    Low:   C3  High:   C3  Volume:   64\n"
       "Total playing time = 00:00\n"},
      // At delta 1 the song starts at 500,000; track 2's note, due at 499,968 µs, has
      // 494,760 µs still to wait at the tempo change: 593,750 at the new rate.
      {"tempo at delta 1",
       1,
       96,
       {Tempo(1, 600000) + EndOfTrack(96), Ev(96, {0x90, 0x3C, 0x40}) + EndOfTrack()},
       "",
       "\n         0 Trk  1   META(51) Tempo=600000 Tick=6250"
       "\nStarting tempo =500000\n"
       "\nPress any key to quit\n"
       "\n         0 Trk  1   META(51) Tempo=600000 Tick=6250"
       "\n         5 Trk  2   MIDI( 90 3C 40)"
       "\n       598 Trk  2   META(2F)"
       "\n       598 Trk  1   META(2F)"
       "Channels used by track\n Track  2   Channels:   1\n"
       "Notes used by channel\n"
       " Channel  1   Max notes:  1    Low:   C3  High:   C3  Volume:   64\n"
       "Total playing time = 00:00\n"},
      {"frames E728",
       0,
       0xE728,
       {Tempo(0, 250000) + Ev(1000, {0x90, 0x3C, 0x40}) + EndOfTrack()},
       "",
       "\nStarting tempo =500000\n"
       "\nPress any key to quit\n"
       "\n         0 Trk  1   META(51)"
       "\n         0 Trk  1   MIDI( 90 3C 40)"
       "\n      1000 Trk  1   META(2F)"
       "Channels used by track\n Track  1   Channels:   1\n"
       "Notes used by channel\n"
       " Channel  1   Max notes:  1    Low:   C3  High:   C3  Volume:   64\n"
       "Total playing time = 00:01\n"},
      {"frames E250",
       0,
       0xE250,
       {Ev(2400, {0x90, 0x3C, 0x40}) + EndOfTrack()},
       "",
       "\nStarting tempo =500000\n"
       "\nPress any key to quit\n"
       "\n         0 Trk  1   MIDI( 90 3C 40)"
       "\n       998 Trk  1   META(2F)"
       "Channels used by track\n Track  1   Channels:   1\n"
       "Notes used by channel\n"
       " Channel  1   Max notes:  1    Low:   C3  High:   C3  Volume:   64\n"
       "Total playing time = 00:00\n"},
      // The tempo scale of the set-up file applies from the start: 4166 µs a tick.
      {"set-up tempo scale",
       0,
       96,
       {Tempo(0, 500000) + Ev(1000, {0x90, 0x3C, 0x40}) + EndOfTrack()},
       Pla("Channel setup   Tempo", "0 0 150 0 120", {}),
       "\n         0 Trk  1   META(51) Tempo=500000 Tick=5208"
       "\nStarting tempo =500000\n"
       "\nPress any key to quit\n"
       "\n         0 Trk  1   META(51) Tempo=500000 Tick=4166"
       "\n         0 Trk  1   MIDI( 90 3C 40)"
       "\n      4166 Trk  1   META(2F)"
       "Channels used by track\n Track  1   Channels:   1\n"
       "Notes used by channel\n"
       " Channel  1   Max notes:  1    Low:   C3  High:   C3  Volume:   64\n"
       "Total playing time = 00:04\n"},
      // A text line ends the trace line, so the next event leaves an empty line; the
      // program change is deleted by the set-up file, read after the load's scan.
      {"text and deleted program",
       0,
       96,
       {Text(0, 3, "Name") + Text(0, 1, "") + Ev(0, {0xC0, 0x05}) + Ev(0, {0x90, 0x3C, 0x40}) + EndOfTrack()},
       Pla("Channel setup", "0 0", {{1, "1 0 127 0 0 0 1 0 0"}}),
       "\n         0 Trk  1   META(3)00:00 Track  1: Name\n"
       "\n         0 Trk  1   META(1)00:00 Track  1: \n"
       "\n         0 Trk  1   MIDI( C0  5)"
       "\n         0 Trk  1   MIDI( 90 3C 40)"
       "\n         0 Trk  1   META(2F)"
       "\nStarting tempo =500000\n"
       "\nPress any key to quit\n"
       "\n         0 Trk  1   META(3)00:00 Track  1: Name\n"
       "\n         0 Trk  1   META(1)00:00 Track  1: \n"
       "\n         0 Trk  1   MIDI(Deleted: C0  5)"
       "\n         0 Trk  1   MIDI( 90 3C 40)"
       "\n         0 Trk  1   META(2F)"
       "Channels used by track\n Track  1   Channels:   1\n"
       "Notes used by channel\n"
       " Channel  1   Max notes:  1    Low:   C3  High:   C3  Volume:   64\n"
       "Total playing time = 00:00\n"},
  };
}

TEST_F(GoldenOutput, DumpModeUnderTheVirtualClock) {
  for (const Golden& g : DumpCases()) {
    SCOPED_TRACE(g.name);
    state_.Reset();
    std::string out = Run(g, "D");
    EXPECT_EQ(out, Replace(LoadLines(g, true) + g.playback + kBanner, path_));
  }
}

// The size limits: by default the first 32 tracks play and a track over 65,535
// bytes is refused, with the loader's own texts and one console line that names -x; with
// -x the whole song plays, and 100 tracks or more widen the track columns.
TEST_F(GoldenOutput, SizeLimitsWithoutAndWithX) {
  const Bytes one_note = Ev(0, {0x90, 0x3C, 0x40}) + Ev(96, {0x80, 0x3C, 0x00}) + EndOfTrack();
  // 70,000 bytes: a sequencer-specific meta event of 69,982 bytes, then the note.
  Bytes long_track = Ev(0, {0xFF, 0x7F}) + test::VarLen(69982) + Bytes(69982, 0) + one_note;
  ASSERT_EQ(long_track.size(), 70000u);
  struct Case {
    const char* name;
    int tracks;  // of one_note each; 0: the long track alone
    bool lifted;
    int played;           // tracks loaded and reported
    std::string status;   // the load's status text; empty: the song plays
    std::string console;  // after the song's name and ": "
    uint16_t claimed;     // the header's track count; 0: the tracks there are
  } cases[] = {
      {"40 tracks", 40, false, 32, "", "40 tracks; only the first 32 play; -x plays them all\n", 0},
      {"40 tracks -x", 40, true, 40, "", "", 0},
      {"120 tracks -x", 120, true, 120, "", "", 0},
      {"70000 bytes", 0, false, 1, "Track too long", "track 1 is 70,000 bytes long; -x lifts the limit\n", 0},
      {"70000 bytes -x", 0, true, 1, "", "", 0},
      // A count that bit 15 would make negative is a count like any other.
      {"32768 claimed", 40, false, 32, "", "32,768 tracks; only the first 32 play; -x plays them all\n", 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_.Reset();
    std::vector<Bytes> tracks = c.tracks == 0 ? std::vector<Bytes>{long_track} : std::vector<Bytes>(c.tracks, one_note);
    Bytes song = test::Smf(1, 96, tracks);
    if (c.claimed != 0) {
      song[10] = static_cast<uint8_t>(c.claimed >> 8);
      song[11] = static_cast<uint8_t>(c.claimed);
    }
    std::string path = test::WriteTempFile(std::string("limits-") + c.name + ".mid", song);
    std::vector<std::string> params = {path, "S"};
    if (c.lifted) params.push_back("-x");
    driver::MainSequence(test::AskedFor(params));

    const int width = c.played >= 100 ? 3 : 2;
    std::string expected =
        "\nReading MIDI File: " + path + "\n\nFormat 1     Tracks " + std::to_string(c.played) + "     Division 96\n\n";
    for (int i = 1; i <= c.played; ++i)
      expected += "Reading track " + std::to_string(i) + ", length = " + std::to_string(tracks[i - 1].size()) + "\n";
    if (!c.status.empty()) {
      expected += "\nMIDI File Status: " + c.status + "\n";
    } else {
      expected += "\nScanning...\nChannels used by track\n";
      for (int i = 1; i <= c.played; ++i) {
        std::string number = std::to_string(i);
        expected += " Track " + std::string(width - number.size(), ' ') + number + "   Channels:   1\n";
      }
      std::string notes = std::to_string(c.played);
      expected += "Notes used by channel\n Channel  1   Max notes: " + std::string(notes.size() < 2 ? 1 : 0, ' ') +
                  notes + "    Low:   C3  High:   C3  Volume:   64\nTotal playing time = 00:00\n" + kBanner;
    }
    EXPECT_EQ(state_.out, expected);
    EXPECT_EQ(state_.console, c.console.empty() ? "" : path + ": " + c.console);
  }
}

// A song path of 300 characters and more is a path like any other: the song, its
// ".mff" alternative and its set-up file (here a tempo scale of 150 over 120) are found.
TEST_F(GoldenOutput, SongPathsLongerThan255Characters) {
  std::string dir = test::TempDir();
  while (dir.size() < 300) dir += "/" + std::string(60, 'd');
  Golden g{"long path", 0, 96, {Ev(1000, {0x90, 0x3C, 0x40}) + EndOfTrack()}, "", ""};
  const std::string pla = Pla("Channel setup   Tempo", "0 0 150 0 120", {});
  const std::string report =
      "Channels used by track\n Track  1   Channels:   1\nNotes used by channel\n"
      " Channel  1   Max notes:  1    Low:   C3  High:   C3  Volume:   64\nTotal playing time = 00:04\n";
  for (const char* extension : {".mid", ".mff"}) {
    SCOPED_TRACE(extension);
    state_.Reset();
    std::string base = dir + "/a song whose name is long too";
    test::WriteTempFile(base.substr(test::TempDir().size() + 1) + extension, test::Smf(0, 96, g.tracks));
    test::WriteTempFile(base.substr(test::TempDir().size() + 1) + ".pla", pla);
    std::string named = std::string(extension) == ".mid" ? base + ".mid" : base;
    ASSERT_GT(named.size(), 300u);
    EXPECT_EQ(driver::MainSequence(test::AskedFor({named, "S"})), 0);
    EXPECT_EQ(state_.out, Replace(LoadLines(g, false), named) + "\nScanning...\n" + report + kBanner);
    EXPECT_EQ(state_.console, "");
    std::filesystem::remove(base + extension);
  }
}

// A set-up file written on Linux (LF alone) gives the same run as the same text with
// CR LF, in scan and in dump mode, with nothing said on the console.
TEST_F(GoldenOutput, SetUpFileWithLineFeedsAloneGivesTheSameRun) {
  struct Mode {
    const char* mode;
    std::vector<Golden> cases;
  } modes[] = {{"S", ScanCases()}, {"D", DumpCases()}};
  for (const Mode& m : modes) {
    for (const Golden& crlf : m.cases) {
      if (crlf.pla.empty()) continue;
      SCOPED_TRACE(std::string(m.mode) + " " + crlf.name);
      Golden lf = crlf;
      std::string lf_name = std::string(crlf.name) + " lf";
      lf.name = lf_name.c_str();
      for (std::size_t at = lf.pla.find("\r\n"); at != std::string::npos; at = lf.pla.find("\r\n", at))
        lf.pla.erase(at, 1);
      ASSERT_EQ(lf.pla.find('\r'), std::string::npos);
      // The run's output with the song's name as "@".
      auto run = [&](const Golden& g) {
        state_.Reset();
        std::string out = Run(g, m.mode);
        EXPECT_EQ(state_.console, "") << g.name;
        for (std::size_t at = out.find(path_); at != std::string::npos; at = out.find(path_, at))
          out.replace(at, path_.size(), "@");
        return out;
      };
      EXPECT_EQ(run(lf), run(crlf));
    }
  }
}

}  // namespace
}  // namespace tonquil::sequencer
