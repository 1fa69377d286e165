// Renders in every format, end to end: each file read back through libsndfile holds
// the WAV render's sound (its length and level, and for the lossy codecs its envelope),
// and a render written to a pipe reaches the program reading it.
#if TONQUIL_HAVE_FLUIDSYNTH
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace tonquil::test {
namespace {

// Two seconds of a piano melody over a held string chord, loud and soft: an envelope
// with enough shape that a codec which smeared it would show.
Bytes Melody() {
  Bytes body = Concat({VarLen(0), {0xC1, 48}, VarLen(0), {0x91, 48, 70}, VarLen(0), {0x91, 55, 70}});
  const uint8_t keys[] = {60, 64, 67, 72, 67, 64, 60, 55};
  for (int i = 0; i < 8; ++i) {
    const auto velocity = static_cast<uint8_t>(i % 2 == 0 ? 110 : 50);
    body = Concat({body, VarLen(0), {0x90, keys[i], velocity}, VarLen(24), {0x80, keys[i], 0}});
  }
  body = Concat({body, VarLen(0), {0x81, 48, 0}, VarLen(0), {0x81, 55, 0}, VarLen(0), {0xFF, 0x2F, 0x00}});
  return Smf(0, 96, {body});
}

struct Audio {
  int rate = 0, channels = 0, format = 0;
  int as_written = 0;  // the format as the file has it
  std::vector<float> left;
  double Seconds() const { return rate == 0 ? 0 : static_cast<double>(left.size()) / rate; }
};

Audio ReadAudio(const std::string& path) {
  Audio a;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return a;
  a.rate = info.samplerate;
  a.channels = info.channels;
  a.as_written = info.format;
  // A WAV file of the extensible kind is still WAV (the kind that can grow into RF64).
  a.format = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX ? SF_FORMAT_WAV | (info.format & SF_FORMAT_SUBMASK)
                                                                   : info.format;
  std::vector<float> frames(static_cast<std::size_t>(info.channels) * 4096);
  for (sf_count_t n; (n = sf_readf_float(file, frames.data(), 4096)) > 0;)
    for (sf_count_t i = 0; i < n; ++i) a.left.push_back(frames[static_cast<std::size_t>(i * info.channels)]);
  sf_close(file);
  return a;
}

double LevelDb(const Audio& a) {
  double sum = 0;
  for (float x : a.left) sum += double{x} * x;
  return 10 * std::log10(sum / static_cast<double>(a.left.size()));
}

// The level in windows of 10 ms, so that files at other rates compare.
std::vector<double> Envelope(const Audio& a) {
  std::vector<double> windows;
  const std::size_t size = static_cast<std::size_t>(a.rate / 100);
  for (std::size_t at = 0; at + size <= a.left.size(); at += size) {
    double sum = 0;
    for (std::size_t i = at; i < at + size; ++i) sum += double{a.left[i]} * a.left[i];
    windows.push_back(std::sqrt(sum / static_cast<double>(size)));
  }
  return windows;
}

double Correlation(std::vector<double> x, std::vector<double> y) {
  const std::size_t n = std::min(x.size(), y.size());
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < n; ++i) mx += x[i] / n, my += y[i] / n;
  double xy = 0, xx = 0, yy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    xy += (x[i] - mx) * (y[i] - my);
    xx += (x[i] - mx) * (x[i] - mx);
    yy += (y[i] - my) * (y[i] - my);
  }
  return xy / std::sqrt(xx * yy);
}

class RenderFormats : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kSoundFont)) GTEST_SKIP() << "TimGM6mb is not installed";
    song_ = WriteTempFile("melody.mid", Melody());
  }
  Audio Render(const std::string& name, std::vector<std::string> options) {
    const std::string path = TempDir() + "/" + name;
    options.insert(options.begin(), {song_, std::string("-f") + kSoundFont, "-w" + path});
    const RunResult run = RunTonquil(options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "") << name;
    return ReadAudio(path);
  }
  std::string song_;
};

TEST_F(RenderFormats, EveryFormatHoldsTheWavRendersSound) {
  const Audio wav = Render("reference.wav", {});
  ASSERT_EQ(wav.as_written, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << "plain PCM, which every reader takes";
  ASSERT_EQ(wav.rate, 44100);
  ASSERT_GT(wav.Seconds(), 2.0);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int format;
    int rate;
    bool lossy;
  };
  const Case cases[] = {
      {"a.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, false},
      {"b.flac", {"--bits", "24"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, false},
      {"c.wav", {"--bits=24"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, false},
      {"d.wav", {"--bits", "32f"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, false},
      {"e.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, false},
      {"f.aif", {"--bits", "32f"}, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 44100, false},
      {"g.wav", {"--rate", "48000"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, false},
      {"h.flac", {"--rate", "96000"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 96000, false},
      // Above the synthesizer's highest rate, rendered at 96000 and converted.
      {"m.wav", {"--rate", "192000"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 192000, false},
      {"n.flac", {"--rate", "176400"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 176400, false},
      {"o.wav", {"--rate=100001", "--bits", "32f"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 100001, false},
      {"i.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, true},
      {"j.opus", {}, SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, true},
      {"k.mp3", {}, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, true},
      {"l.sound", {"--format", "flac"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, false},
  };
  std::size_t frames_at_96000 = 0;  // h.flac's, which comes before the higher rates
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Audio a = Render(c.name, c.options);
    if (c.rate == 96000) frames_at_96000 = a.left.size();
    if (c.rate > 96000) {
      ASSERT_GT(frames_at_96000, 0u);
      EXPECT_EQ(a.left.size(),
                static_cast<std::size_t>(std::lround(static_cast<double>(frames_at_96000) * c.rate / 96000)))
          << "every frame the synthesizer made, converted";
    }
    EXPECT_EQ(a.format, c.format);
    EXPECT_EQ(a.rate, c.rate);
    EXPECT_EQ(a.channels, 2);
    if (c.rate == wav.rate && !c.lossy) {
      EXPECT_EQ(a.left.size(), wav.left.size()) << "the same frames";
    } else {
      // At another rate the tail is found to have died a few ms apart (50 ms below
      // -80 dBFS); codecs pad to their own frames.
      EXPECT_NEAR(a.Seconds(), wav.Seconds(), 0.06);
    }
    EXPECT_NEAR(LevelDb(a), LevelDb(wav), 0.1);
    if (c.lossy) {
      EXPECT_GE(Correlation(Envelope(a), Envelope(wav)), 0.99);
    }
  }
}

TEST_F(RenderFormats, ToStandardOutputIntoSoxAndFlac) {
  const Audio wav = Render("piped_reference.wav", {});
  struct Case {
    const char* script;  // $1 the song, $2 the SoundFont, $3 the file made
    const char* file;
  };
  const Case cases[] = {
      {R"("$0" "$1" -f"$2" -w- | sox -q -t wav - "$3")", "sox.wav"},
      {R"("$0" "$1" -f"$2" -w- --format flac | flac -s -d -f -o "$3" -)", "flac.wav"},
      {R"("$0" "$1" -f"$2" -w- --format opus > "$3")", "stdout.opus"},
      {R"("$0" "$1" -f"$2" -w- > "$3")", "redirected.wav"},  // a file: the header is completed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string made = TempDir() + "/" + c.file;
    const RunResult run = RunShell(std::string("set -o pipefail; ") + c.script, {song_, kSoundFont, made});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The program's texts go to the console (here standard error): none in the data.
    EXPECT_NE(run.err.find("Reading MIDI File: "), std::string::npos) << run.err;
    const Audio a = ReadAudio(made);
    ASSERT_GT(a.rate, 0) << "readable";
    EXPECT_NEAR(a.Seconds(), wav.Seconds(), 0.06);
    EXPECT_NEAR(LevelDb(a), LevelDb(wav), 0.1);
  }
  // A WAV header on a pipe leaves its sizes open: "to the end of the stream".
  const std::string head = TempDir() + "/head.bin";
  RunShell(R"("$0" "$1" -f"$2" -w- | cat > "$3")", {song_, kSoundFont, head});
  const std::string bytes = ReadWholeFile(head);
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\xFF'));
  EXPECT_EQ(bytes.substr(36, 8), "data" + std::string(4, '\xFF'));
}

TEST_F(RenderFormats, AReaderThatGoesAwayEndsTheRunQuietlyWith141) {
  const RunResult run =
      RunShell(R"("$0" "$1" -f"$2" -w- | head -c 1000 > /dev/null; echo "${PIPESTATUS[0]}")", {song_, kSoundFont});
  EXPECT_EQ(run.out, "141\n");
  EXPECT_EQ(run.err.find("tonquil:"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("receiver"), std::string::npos) << run.err;
}

TEST_F(RenderFormats, WhatCannotBeWrittenIsRefusedWithOneLine) {
  struct Case {
    std::vector<std::string> options;
    int exit_code;
    std::string error;
  };
  const std::string dir = TempDir() + "/";
  const Case cases[] = {
      {{"-w" + dir + "x.flac", "--bits", "32f"}, 2, "tonquil: --bits 32f: FLAC holds 16 or 24\n"},
      {{"-w" + dir + "x.wav", "--bits", "8"},
       2,
       "tonquil: --bits 8: not one of 16|24|32f; --bits takes the render's samples: 16, 24 or 32f (floating "
       "point), as in --bits 24\n"},
      {{"-w" + dir + "x.wav", "--rate", "11025"},
       2,
       "tonquil: --rate 11025: less than 22050; --rate takes the render's sample rate, 22050 to 192000 Hz, as in "
       "--rate 48000\n"},
      {{"-w" + dir + "x.wav", "--rate"},
       2,
       "tonquil: --rate: no value; --rate takes the render's sample rate, 22050 to 192000 Hz, as in --rate 48000\n"},
      {{"-w" + dir + "x.wav", "--format", "wma"},
       2,
       "tonquil: --format wma: the formats are wav, flac, ogg, opus, mp3, aiff\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> args = {song_, std::string("-f") + kSoundFont};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = RunTonquil(args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.err, c.error);
  }
  const RunResult aiff =
      RunShell(R"("$0" "$1" -f"$2" -w- --format aiff | cat; echo "${PIPESTATUS[0]}")", {song_, kSoundFont});
  EXPECT_EQ(aiff.out, "1\n");
  EXPECT_EQ(aiff.err,
            "tonquil: cannot write standard output: AIFF cannot be written to a pipe; use --format wav, flac, ogg, "
            "opus or mp3\n");
  // Without -w the render's options change nothing, and say so.
  const RunResult scan = RunTonquil({song_, "S", "--rate", "48000"});
  EXPECT_EQ(scan.exit_code, 0);
  EXPECT_NE(scan.err.find("--rate sets how -w renders; without -w it is ignored\n"), std::string::npos) << scan.err;
}

}  // namespace
}  // namespace tonquil::test
#endif
