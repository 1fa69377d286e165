// Tempo, key, volume and repeat from the command line, end to end: each gives the same
// capture and scan as its set-up file equivalent, a bad value is refused with exit
// code 2, and repeated rounds follow one another with nothing held across them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_support.h"
#if TONQUIL_HAVE_FLUIDSYNTH
#include "tests/wav_analysis.h"
#endif

namespace tonquil::test {
namespace {

// Two tracks at division 96: a tempo map (500,000 µs, then 400,000 at tick 192), and
// notes on channels 1 and 10 with running status.
Bytes Song() {
  Bytes tempo = Concat({VarLen(0),
                        {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                        VarLen(192),
                        {0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80},
                        VarLen(0),
                        {0xFF, 0x2F, 0x00}});
  Bytes notes = Concat({VarLen(0),
                        {0x90, 60, 100},
                        VarLen(96),
                        {62, 90},
                        VarLen(0),
                        {0x99, 36, 120},
                        VarLen(96),
                        {0x80, 60, 0},
                        VarLen(0),
                        {0x89, 36, 0},
                        VarLen(48),
                        {0x80, 62, 0},
                        VarLen(96),
                        {0x90, 64, 80},
                        VarLen(96),
                        {64, 0},
                        VarLen(0),
                        {0xFF, 0x2F, 0x00}});
  return Smf(1, 96, {tempo, notes});
}

// A set-up file: with the tempo header when denominator > 0 (the song runs
// denominator / numerator times as fast), every channel transposed by transpose. Its
// statistics fields hold the values a load starts with, so the scan report is the song's.
std::string SetupFile(int denominator, int numerator, int transpose) {
  std::string text = denominator > 0 ? "Set-up for test T\r\n0 0 " + std::to_string(denominator) + " 0 " +
                                           std::to_string(numerator) + "\r\n"
                                     : std::string("Set-up for test\r\n0 0\r\n");
  text += "Ch Max Low High Vol Target Out Prg Trn\r\n";
  for (int channel = 1; channel <= 16; ++channel)
    text += std::to_string(channel) + " 0 127 0 0 0 " + std::to_string(channel) + " 1 " + std::to_string(transpose) +
            "  Name     Description\r\n";
  return text;
}

// The song in a folder of its own, with a set-up file when one is given.
std::string SongIn(const std::string& folder, const std::string& setup = "") {
  std::string song = WriteTempFile(folder + "/song.mid", Song());
  if (!setup.empty()) WriteTempFile(folder + "/song.pla", setup);
  return song;
}

// The capture of a run, and its scan report with the song's folder taken out.
struct Outcome {
  std::string capture;
  std::string scan;
};
Outcome RunBoth(const std::string& folder, const std::string& song, const std::vector<std::string>& options) {
  std::string capture = TempDir() + "/" + folder + "/capture.mid";
  std::vector<std::string> play = {song, "-m" + capture};
  play.insert(play.end(), options.begin(), options.end());
  EXPECT_EQ(RunTonquil(play).exit_code, 0);
  std::vector<std::string> scan = {song, "S"};
  scan.insert(scan.end(), options.begin(), options.end());
  RunResult r = RunTonquil(scan);
  EXPECT_EQ(r.exit_code, 0);
  std::string text = r.out;
  for (std::size_t at; (at = text.find(song)) != std::string::npos;) text.replace(at, song.size(), "SONG");
  return {ReadWholeFile(capture), text};
}

// A capture's MIDI messages with their times (µs): one track, every event with its status.
struct Message {
  uint32_t time;
  Bytes bytes;
};
std::vector<Message> ReadMessages(const std::string& file) {
  std::vector<Message> out;
  std::size_t at = 22;
  uint32_t time = 0;
  auto byte = [&] { return at < file.size() ? static_cast<uint8_t>(file[at++]) : uint8_t{0}; };
  auto var = [&] {
    uint32_t v = 0;
    uint8_t b;
    do {
      b = byte();
      v = (v << 7) | (b & 0x7F);
    } while ((b & 0x80) && at < file.size());
    return v;
  };
  while (at < file.size()) {
    time += var();
    uint8_t status = byte();
    if (status == 0xFF) {
      byte();
      at += var();
    } else if (status == 0xF0 || status == 0xF7) {
      at += var();
    } else {
      Bytes m = {status, byte()};
      if ((status & 0xE0) != 0xC0) m.push_back(byte());
      out.push_back({time, m});
    }
  }
  return out;
}

TEST(RunOptions, EachControlActsAsItsSetupFileEquivalent) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string setup;             // beside the song run with the options; may be none
    std::string equivalent_setup;  // beside the song run without them
  } cases[] = {
      {"half speed", {"-s50"}, "", SetupFile(60, 120, 0)},
      {"150 percent", {"-s150"}, "", SetupFile(180, 120, 0)},
      {"tempo times the set-up file's", {"-s50"}, SetupFile(240, 120, 0), SetupFile(0, 0, 0)},
      {"up three", {"-k3"}, "", SetupFile(0, 0, 3)},
      {"down two", {"-k-2"}, "", SetupFile(0, 0, -2)},
      {"key added to the set-up file's", {"-k1"}, SetupFile(0, 0, 2), SetupFile(0, 0, 3)},
      {"both at once", {"-k-1", "-s200"}, SetupFile(120, 120, 0), SetupFile(240, 120, -1)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string with = "options/" + std::to_string(n) + "a", without = "options/" + std::to_string(n++) + "b";
    Outcome a = RunBoth(with, SongIn(with, c.setup), c.options);
    Outcome b = RunBoth(without, SongIn(without, c.equivalent_setup), {});
    EXPECT_FALSE(a.capture.empty());
    EXPECT_EQ(a.capture, b.capture);
    EXPECT_EQ(a.scan, b.scan);
  }
  // And they change something: half speed doubles the playing time.
  Outcome normal = RunBoth("options/normal", SongIn("options/normal"), {});
  Outcome slow = RunBoth("options/slow", SongIn("options/slow"), {"-s50"});
  std::vector<Message> at_normal = ReadMessages(normal.capture), at_slow = ReadMessages(slow.capture);
  ASSERT_FALSE(at_normal.empty());
  EXPECT_NEAR(double(at_slow.back().time), 2.0 * at_normal.back().time, 20.0);
  EXPECT_NE(slow.scan.find("Total playing time = 00:03"), std::string::npos) << slow.scan;  // 3.99 s
}

TEST(RunOptions, BadValuesAreRefusedWithExitCode2) {
  std::string song = SongIn("bad");
  std::string capture = TempDir() + "/bad/capture.mid";
  const std::vector<std::string> bad = {"-s0",   "-s1001", "-s5x", "-s",  "-k128",   "-k-128",  "-k+",
                                        "-k1.5", "-v11",   "-v-1", "-vx", "-v",      "-v1e1",   "-e0",
                                        "-e-2",  "-ex",    "-g",   "-o",  "-gx.svg", "-ox.json"};
  for (const std::string& option : bad) {
    SCOPED_TRACE(option);
    RunResult r = RunTonquil({song, option, "-m" + capture});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "") << "nothing runs";
    EXPECT_EQ(r.err.rfind("tonquil: -" + option.substr(1, 1), 0), 0u) << r.err;
    EXPECT_NE(r.err.find(option), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
  // The limits themselves are good values; the song's name is never an option.
  for (const char* option : {"-s1", "-s1000", "-k127", "-k-127", "-v0", "-v10", "-v0.5", "-e1"})
    EXPECT_EQ(RunTonquil({song, option, "-m" + capture}).exit_code, 0) << option;
  std::string odd = WriteTempFile("bad/-s0", Song());
  EXPECT_EQ(RunTonquil({odd, "-m" + capture}).exit_code, 0);
}

// True when a note is still on at the end of messages[from, to): ended by a note-off,
// a note-on of velocity 0, or an all-notes-off on its channel.
bool NoteHeld(const std::vector<Message>& messages, std::size_t from, std::size_t to) {
  std::vector<int> on(16 * 128, 0);
  for (std::size_t i = from; i < to; ++i) {
    const Bytes& m = messages[i].bytes;
    int kind = m[0] & 0xF0, channel = m[0] & 0x0F;
    if (kind == 0x90 && m[2] > 0) ++on[channel * 128 + m[1]];
    if (kind == 0x80 || (kind == 0x90 && m[2] == 0)) on[channel * 128 + m[1]] = 0;
    if (kind == 0xB0 && m[1] == 123)
      for (int n = 0; n < 128; ++n) on[channel * 128 + n] = 0;
  }
  for (int v : on)
    if (v > 0) return true;
  return false;
}

// Three rounds: the capture holds the one round's messages (song and silence sweep)
// three times, each round starting the moment the one before ends, with no note held
// across a boundary, even for a song that leaves a note on. The scan report of a
// repeated dump comes once, at the end.
TEST(RunOptions, RepeatPlaysRoundAfterRoundWithNothingHeld) {
  Bytes hanging = Smf(0, 96,
                      {Concat({VarLen(0),
                               {0x90, 48, 100},
                               VarLen(48),
                               {0x91, 72, 90},
                               VarLen(48),
                               {0x81, 72, 0},
                               VarLen(0),
                               {0xFF, 0x2F, 0x00}})});
  // A song that ends with the sustain pedal down on the second channel.
  Bytes pedal = Smf(0, 96,
                    {Concat({VarLen(0),
                             {0xB1, 64, 127},
                             VarLen(0),
                             {0x91, 60, 90},
                             VarLen(48),
                             {0x81, 60, 0},
                             VarLen(0),
                             {0xFF, 0x2F, 0x00}})});
  struct {
    const char* name;
    Bytes song;
  } songs[] = {{"tempo map", Song()}, {"a note left on", hanging}, {"the pedal left down", pedal}};
  // Between rounds, after the all-notes-off sweep: on every channel the sustain and
  // sostenuto pedals lifted and the controllers reset.
  constexpr std::size_t kReset = 16 * 3;
  for (const auto& s : songs) {
    SCOPED_TRACE(s.name);
    std::string song = WriteTempFile("repeat/song.mid", s.song);
    std::string once = TempDir() + "/repeat/once.mid", thrice = TempDir() + "/repeat/thrice.mid";
    ASSERT_EQ(RunTonquil({song, "-m" + once}).exit_code, 0);
    ASSERT_EQ(RunTonquil({song, "-e3", "-m" + thrice}).exit_code, 0);
    std::vector<Message> one = ReadMessages(ReadWholeFile(once)), three = ReadMessages(ReadWholeFile(thrice));
    ASSERT_FALSE(one.empty());
    ASSERT_EQ(three.size(), 3 * one.size() + 2 * kReset);
    const uint32_t length = one.back().time;  // the sweep at the song's end
    for (std::size_t round = 0; round < 3; ++round) {
      const std::size_t first = round * (one.size() + kReset);
      for (std::size_t i = 0; i < one.size(); ++i) {
        const Message& m = three[first + i];
        ASSERT_EQ(m.bytes, one[i].bytes) << "round " << round << " message " << i;
        // The song clock counts in 10 µs, the capture in 1 µs: each round may start a step apart.
        ASSERT_NEAR(double(m.time), double(one[i].time + round * length), 10.0 * round)
            << "round " << round << " message " << i;
      }
      EXPECT_FALSE(NoteHeld(three, 0, first + one.size())) << "after round " << round;
      if (round == 2) break;
      for (std::size_t k = 0; k < kReset; ++k) {
        const uint8_t controllers[] = {64, 66, 121};
        const Bytes reset = {static_cast<uint8_t>(0xB0 + k / 3), controllers[k % 3], 0};
        EXPECT_EQ(three[first + one.size() + k].bytes, reset) << "round " << round << " reset " << k;
        EXPECT_EQ(three[first + one.size() + k].time, three[first + one.size() - 1].time) << "with the sweep";
      }
    }
  }
  std::string song = WriteTempFile("repeat/song.mid", Song());
  std::string capture = TempDir() + "/repeat/dump.mid";
  RunResult dump = RunTonquil({song, "D", "-e2", "-m" + capture});
  EXPECT_EQ(dump.exit_code, 0);
  std::size_t first = dump.out.find("Total playing time");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(dump.out.find("Total playing time", first + 1), std::string::npos) << "one report";
  EXPECT_LT(dump.out.find("Starting tempo"), dump.out.rfind("Trk  2   MIDI( 90 40 50)")) << "two rounds traced";
  EXPECT_NE(dump.out.find("Trk  2   MIDI( 90 40 50)"), dump.out.rfind("Trk  2   MIDI( 90 40 50)"));
  // A scan runs once, however many rounds are asked for.
  EXPECT_EQ(RunTonquil({song, "S", "-e3"}).out, RunTonquil({song, "S"}).out);
}

#if TONQUIL_HAVE_FLUIDSYNTH
// A render with tempo and key from the command line is the render with the set-up file.
TEST(RunOptions, RenderActsAsItsSetupFileEquivalent) {
  std::string with = SongIn("render/a"), without = SongIn("render/b", SetupFile(240, 120, -1));
  std::string a = TempDir() + "/render/a.wav", b = TempDir() + "/render/b.wav";
  ASSERT_EQ(RunTonquil({with, "-k-1", "-s200", "-w" + a, SoundFontOption()}).exit_code, 0);
  ASSERT_EQ(RunTonquil({without, "-w" + b, SoundFontOption()}).exit_code, 0);
  std::string wav = ReadWholeFile(a);
  EXPECT_GT(wav.size(), 44u);
  EXPECT_TRUE(wav == ReadWholeFile(b)) << "the two renders differ";
}

// The synthesizer's gain scales what it renders: twice the gain, twice the level.
TEST(RunOptions, VolumeIsTheSynthesizersGain) {
  std::string song = SongIn("volume");
  std::string soft = TempDir() + "/volume/soft.wav", loud = TempDir() + "/volume/loud.wav";
  ASSERT_EQ(RunTonquil({song, "-w" + soft, SoundFontOption()}).exit_code, 0);
  ASSERT_EQ(RunTonquil({song, "-v0.4", "-w" + loud, SoundFontOption()}).exit_code, 0);
  Wav a = ReadWav(soft), b = ReadWav(loud);
  double ratio = Rms(b, 0.0, 1.5) / Rms(a, 0.0, 1.5);
  EXPECT_NEAR(ratio, 2.0, 0.1);
}
#endif

}  // namespace
}  // namespace tonquil::test
