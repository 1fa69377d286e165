// The player rendering songs to WAV files, end to end: the set-up file's transposition,
// velocity rescale and channel remapping heard in the samples, and the default run
// where no audio output exists.
#if TONQUIL_HAVE_FLUIDSYNTH
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "outputs/fluid_synth_output.h"
#include "tests/test_support.h"
#include "tests/wav_analysis.h"

namespace tonquil::test {
namespace {

// One track: a program change, then a note held for 240 ticks at 96 per quarter
// (1.25 s at the default tempo) on the first channel.
Bytes OneNoteSong(int program, int key, int velocity) {
  const Bytes body = Concat({VarLen(0),
                             {0xC0, static_cast<uint8_t>(program)},
                             VarLen(0),
                             {0x90, static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)},
                             VarLen(240),
                             {0x80, static_cast<uint8_t>(key), 0},
                             VarLen(0),
                             {0xFF, 0x2F, 0x00}});
  return Smf(0, 96, {body});
}

// A set-up file whose first channel line has the given volumes, output channel and
// transposition; the other channels are left as they are.
std::string SetupFile(int volume, int target_volume, int out_channel, int transpose) {
  std::string text = "Channel set-up for a test song\r\n0 0\r\nCh Max Low High Vol Target Out Prg Trn\r\n";
  for (int channel = 1; channel <= 16; ++channel) {
    const bool first = channel == 1;
    text += std::to_string(channel) + " 16 0 127 " + std::to_string(first ? volume : 0) + " " +
            std::to_string(first ? target_volume : 0) + " " + std::to_string(first ? out_channel : channel) + " 1 " +
            std::to_string(first ? transpose : 0) + "  Name     Description\r\n";
  }
  return text;
}

struct Heard {
  Wav wav;
  double from = -1;  // s: where the sound starts
};

// Renders name.mid (with name.pla beside it when setup is not empty) through the player.
Heard RenderSong(const std::string& name, const Bytes& song, const std::string& setup) {
  const std::string path = WriteTempFile(name + ".mid", song);
  if (!setup.empty()) WriteTempFile(name + ".pla", setup);
  const std::string wav = TempDir() + "/" + name + ".wav";
  const RunResult run = RunTonquil({path, "-w" + wav, SoundFontOption()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  Heard heard{ReadWav(wav)};
  heard.from = Onset(heard.wav);
  EXPECT_GE(heard.from, 0) << name << " is silent";
  return heard;
}

double Frequency(const Heard& h, double from, double to) {
  return Autocorrelate(h.wav, h.from + from, h.from + to).frequency;
}
double Pitchedness(const Heard& h, double from, double to) {
  return Autocorrelate(h.wav, h.from + from, h.from + to).strength;
}

class Render : public testing::Test {};

TEST_F(Render, SetupTransposeOfTwelveRaisesAnOctave) {
  const Bytes song = OneNoteSong(73, 60, 100);  // flute: a clean period
  const double plain = Frequency(RenderSong("octave_plain", song, ""), 0.3, 0.6);
  const double raised = Frequency(RenderSong("octave_up", song, SetupFile(0, 0, 1, 12)), 0.3, 0.6);
  EXPECT_NEAR(plain, 261.6, 261.6 * 0.03);
  EXPECT_NEAR(raised / plain, 2.0, 0.06);
}

TEST_F(Render, SetupVelocityRescaleLowersTheLevel) {
  const Bytes song = OneNoteSong(0, 60, 100);
  const Heard plain = RenderSong("level_plain", song, "");
  const Heard soft = RenderSong("level_soft", song, SetupFile(100, 30, 1, 0));
  EXPECT_LT(Rms(soft.wav, soft.from, soft.from + 0.5), 0.6 * Rms(plain.wav, plain.from, plain.from + 0.5));
}

TEST_F(Render, SetupRemapToChannelTenPlaysDrums) {
  // Key 46: a piano note on the first channel, an open hi-hat on channel 10.
  const Bytes song = OneNoteSong(0, 46, 110);
  EXPECT_GT(Pitchedness(RenderSong("remap_plain", song, ""), 0.05, 0.25), 0.8);
  EXPECT_LT(Pitchedness(RenderSong("remap_drums", song, SetupFile(0, 0, 10, 0)), 0.05, 0.25), 0.5);
}

TEST_F(Render, TheFileHoldsTheSongAndItsTailOnly) {
  const Heard h = RenderSong("length", OneNoteSong(0, 60, 100), "");
  const Wav& w = h.wav;
  EXPECT_EQ(w.rate, 44100);
  EXPECT_EQ(w.channels, 2);
  EXPECT_LT(h.from, 0.05) << "no silence padded in front";
  // 1.25 s of note, then the release and reverb tail, not seconds of padding.
  EXPECT_GT(Seconds(w) - h.from, 1.3);
  EXPECT_LT(Seconds(w) - h.from, 5.0);
  EXPECT_LT(Peak(w, w.left.size() - FrameAt(w, 0.05), w.left.size()), 1e-4);
}

// The rest before the first note is part of the song: 960 ticks of 5208 us.
TEST_F(Render, ALeadingRestIsPartOfTheSong) {
  const Bytes song =
      Smf(0, 96, {Concat({VarLen(960), {0x90, 60, 100}, VarLen(96), {0x80, 60, 0}, VarLen(0), {0xFF, 0x2F, 0x00}})});
  const Heard h = RenderSong("rest", song, "");
  EXPECT_NEAR(h.from, 5.0, 0.02);
  EXPECT_LT(Peak(h.wav, 0, FrameAt(h.wav, 4.99)), 1e-4) << "silence until the note";
}

TEST_F(Render, DefaultRunWithoutAudioSaysSoOnceAndEndsCleanly) {
  const std::string song = WriteTempFile("quiet.mid", OneNoteSong(0, 60, 100));
  const RunResult run = RunTonquil({song, SoundFontOption()});
  EXPECT_EQ(run.exit_code, 0);
  const std::string notice = "No audio output could be opened; playing silently. Render to a file with -wFILE.wav\n";
  const std::size_t at = run.err.find(notice);
  if (outputs::ListAudioOutputs().empty()) {
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(notice, at + 1), std::string::npos) << "said once";
  } else {
    EXPECT_EQ(at, std::string::npos) << "an audio output exists";
  }
  EXPECT_EQ(run.err.find("ALSA lib"), std::string::npos) << "no library chatter";
}

// A capture with the synthesizer plays in real time, and says so: a folder of songs
// would otherwise look hung.
TEST_F(Render, ACaptureThatPlaysInRealTimeSaysSo) {
  const std::string song = WriteTempFile("empty.mid", Smf(0, 96, {{0x00, 0xFF, 0x2F, 0x00}}));
  const std::string line = "-m plays in real time: the card's synthesizer sounds (-f); -w renders offline\n";
  const std::string capture = "-m" + TempDir() + "/empty-take.mid";
  struct Case {
    std::vector<std::string> args;
    bool said;
  } cases[] = {
      {{song, capture, SoundFontOption()}, true},
      {{song, capture, SoundFontOption(), "-w" + TempDir() + "/empty.wav"}, false},
      {{song, capture}, false},
  };
  for (const Case& c : cases) {
    const RunResult run = RunTonquil(c.args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.find(line) != std::string::npos, c.said) << run.err;
    EXPECT_EQ(run.out.find(line), std::string::npos) << "the console's alone";
  }
}

TEST_F(Render, AWavFileThatCannotBeWrittenStopsWithOneLine) {
  const RunResult run =
      RunTonquil({WriteTempFile("full.mid", OneNoteSong(0, 60, 100)), "-w/dev/full", SoundFontOption()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "tonquil: cannot write /dev/full: No space left on device\n");
}

TEST_F(Render, RealTimePlayReachesTheAudioDriver) {
  // SDL's disk driver stands in for a sound card: it takes the samples at the real-time
  // rate (16-bit stereo at 44.1 kHz) and writes them to a file.
  const std::string outputs = outputs::ListAudioOutputs();
  if (outputs.find("pulseaudio") != std::string::npos || outputs.find("alsa") != std::string::npos) {
    GTEST_SKIP() << "a real audio output comes first here";
  }
  const std::string raw = TempDir() + "/sdl_disk.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  const RunResult run = RunTonquil({WriteTempFile("live.mid", OneNoteSong(0, 60, 100)), SoundFontOption()});
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err.find("No audio output"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("SDL"), std::string::npos) << "no library chatter: " << run.err;

  const Wav w = ReadRawStereo16(raw, 44100);
  const double from = Onset(w);
  ASSERT_GE(from, 0) << "the note was heard";
  EXPECT_LT(from, 1.0) << "soon after start-up";
  EXPECT_GT(Rms(w, from, from + 1.0), 0.003);
  EXPECT_LT(Peak(w, w.left.size() - FrameAt(w, 0.05), w.left.size()), 0.01) << "faded out before the end";
}

}  // namespace
}  // namespace tonquil::test
#endif
