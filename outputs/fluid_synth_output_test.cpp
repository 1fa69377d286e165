// The built-in synthesizer rendering into WAV files, measured on the samples.
#include "outputs/fluid_synth_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/text_output.h"
#include "platform/time_source.h"
#include "tests/test_support.h"
#include "tests/wav_analysis.h"

namespace tonquil::outputs {
namespace {

using test::Autocorrelate;
using test::Peak;
using test::ReadWav;
using test::Rms;
using test::Wav;

constexpr int kRate = 44100;
constexpr int64_t kMs = 1000000;  // ns

struct Timed {
  int64_t time_ns;
  std::vector<uint8_t> bytes;
};

// Renders the messages (times from 0) on that many cores (0: the default) and closes
// the sink at close_ns; the file is name.wav in the temporary folder.
Wav Render(const std::string& name, const std::vector<Timed>& messages, int64_t close_ns, int cores = 0) {
  const std::string path = test::TempDir() + "/" + name + ".wav";
  SynthSettings settings;
  settings.soundfont = test::kSoundFont;
  settings.file_path = path;
  settings.render_cores = cores;
  MidiSink sink;
  std::string error, notice;
  EXPECT_TRUE(OpenSynthOutput(settings, sink, error, notice)) << error;
  EXPECT_TRUE(sink.is_file);
  for (const Timed& m : messages) sink.message(m.time_ns, m.bytes.data(), m.bytes.size());
  sink.close(close_ns);
  return ReadWav(path);
}

std::size_t Frame(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

std::vector<Timed> OneNote(int channel, int program, int key, int velocity, int64_t on_ns, int64_t off_ns) {
  const auto c = static_cast<uint8_t>(channel);
  return {{0, {static_cast<uint8_t>(0xC0 | c), static_cast<uint8_t>(program)}},
          {on_ns, {static_cast<uint8_t>(0x90 | c), static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)}},
          {off_ns, {static_cast<uint8_t>(0x80 | c), static_cast<uint8_t>(key), 0}}};
}

TEST(SynthWav, HeaderAndSoundWhereNotesPlayOnly) {
  std::vector<Timed> song = OneNote(0, 0, 60, 100, 100 * kMs, 600 * kMs);
  song.push_back({2600 * kMs, {0x90, 64, 100}});
  song.push_back({3000 * kMs, {0x90, 64, 0}});  // note on with velocity 0 ends the note
  const Wav w = Render("windows", song, 3000 * kMs);

  EXPECT_EQ(w.rate, kRate);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.bits, 16);
  EXPECT_EQ(w.data_size, w.file_size - w.data_offset);
  EXPECT_EQ(w.riff_size, w.file_size - 8);

  EXPECT_EQ(Peak(w, 0, Frame(0.1)), 0.0) << "nothing before the first note";
  EXPECT_GT(Rms(w, 0.15, 0.55), 0.003);
  EXPECT_LT(Peak(w, Frame(2.0), Frame(2.6)), 1e-4) << "the first note has died away";
  EXPECT_GT(Rms(w, 2.65, 2.95), 0.003);
}

// FluidSynth shares the voices among the cores; the samples must not change with them.
TEST(SynthWav, EveryCoreCountWritesTheSameFile) {
  std::vector<Timed> song;
  for (int channel = 0; channel < 10; ++channel) {
    const auto c = static_cast<uint8_t>(channel);
    song.push_back({0, {static_cast<uint8_t>(0xC0 | c), static_cast<uint8_t>(channel * 11)}});
    for (int beat = 0; beat < 12; ++beat) {
      const int64_t at = beat * 150 * kMs + channel * kMs;
      for (int voice = 0; voice < 3; ++voice) {
        const auto key = static_cast<uint8_t>(40 + 3 * channel + 4 * voice + beat % 5);
        song.push_back({at, {static_cast<uint8_t>(0x90 | c), key, static_cast<uint8_t>(60 + 5 * voice)}});
        song.push_back({at + 140 * kMs, {static_cast<uint8_t>(0x80 | c), key, 0}});
      }
    }
  }
  std::stable_sort(song.begin(), song.end(), [](const Timed& a, const Timed& b) { return a.time_ns < b.time_ns; });
  const Wav one = Render("cores1", song, 1900 * kMs, 1);
  ASSERT_GT(Rms(one, 0.1, 1.5), 0.01) << "the song sounds";
  const std::string one_core = test::ReadWholeFile(test::TempDir() + "/cores1.wav");
  for (int cores : {0, 2, 3, 4, 8}) {
    SCOPED_TRACE(cores);
    const std::string name = "cores" + std::to_string(cores);
    Render(name, song, 1900 * kMs, cores);
    EXPECT_TRUE(test::ReadWholeFile(test::TempDir() + "/" + name + ".wav") == one_core) << "byte for byte";
  }
}

TEST(SynthWav, OtherRatesAndEmptyRuns) {
  // At 48 kHz the header says so and the pitch stays put.
  const std::string path = test::TempDir() + "/rate48.wav";
  SynthSettings settings;
  settings.soundfont = test::kSoundFont;
  settings.file_path = path;
  settings.sample_rate = 48000;
  MidiSink sink;
  std::string error, notice;
  ASSERT_TRUE(OpenSynthOutput(settings, sink, error, notice)) << error;
  for (const Timed& m : OneNote(0, 73, 60, 100, 0, 800 * kMs)) sink.message(m.time_ns, m.bytes.data(), m.bytes.size());
  sink.close(800 * kMs);
  const Wav w = ReadWav(path);
  EXPECT_EQ(w.rate, 48000);
  EXPECT_NEAR(Autocorrelate(w, 0.2, 0.5).frequency, 261.6, 261.6 * 0.03);

  // Nothing received: a valid file with no frames.
  const Wav empty = Render("empty", {}, 500 * kMs);
  EXPECT_EQ(empty.rate, kRate);
  EXPECT_EQ(empty.data_size, 0u);
  EXPECT_EQ(empty.file_size, empty.data_offset);
}

TEST(SynthWav, TailRendersUntilTheSoundDiesWithinABound) {
  struct Case {
    const char* name;
    int program;
    bool release;
    double min_seconds, max_seconds;
  };
  const Case cases[] = {
      // A released piano note rings on a little and its reverb fades; no long padding.
      {"released", 0, true, 1.05, 4.0},
      // An organ note never released sounds on: the tail stops at its bound.
      {"held", 19, false, 10.9, 11.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Timed> song = OneNote(0, c.program, 60, 100, 0, 1000 * kMs);
    if (!c.release) song.pop_back();
    const Wav w = Render(c.name, song, 1000 * kMs);
    const double seconds = static_cast<double>(w.left.size()) / kRate;
    EXPECT_GE(seconds, c.min_seconds);
    EXPECT_LE(seconds, c.max_seconds);
    if (c.release) {
      EXPECT_LT(Peak(w, w.left.size() - Frame(0.05), w.left.size()), 1e-4) << "ends in silence";
    }
  }
}

TEST(SynthWav, AnOctaveUpDoublesTheFrequency) {
  // Flute: a clean tone whose period the autocorrelation finds reliably.
  const Wav low = Render("c4", OneNote(0, 73, 60, 100, 0, 800 * kMs), 800 * kMs);
  const Wav high = Render("c5", OneNote(0, 73, 72, 100, 0, 800 * kMs), 800 * kMs);
  const double f_low = Autocorrelate(low, 0.2, 0.5).frequency;
  const double f_high = Autocorrelate(high, 0.2, 0.5).frequency;
  EXPECT_NEAR(f_low, 261.6, 261.6 * 0.03);
  EXPECT_NEAR(f_high / f_low, 2.0, 0.06);
}

TEST(SynthWav, VelocityChangesTheLevel) {
  const Wav loud = Render("loud", OneNote(0, 0, 60, 120, 0, 500 * kMs), 500 * kMs);
  const Wav soft = Render("soft", OneNote(0, 0, 60, 40, 0, 500 * kMs), 500 * kMs);
  EXPECT_LT(Rms(soft, 0.02, 0.45), 0.6 * Rms(loud, 0.02, 0.45));
  EXPECT_GT(Rms(soft, 0.02, 0.45), 0.0);
}

TEST(SynthWav, ChannelTenPlaysDrumsWithoutAStablePitch) {
  // Key 46 is an open hi-hat on the drum channel and a plain piano note elsewhere.
  const Wav drum = Render("drum", OneNote(9, 0, 46, 110, 0, 400 * kMs), 400 * kMs);
  const Wav piano = Render("piano", OneNote(0, 0, 46, 110, 0, 400 * kMs), 400 * kMs);
  EXPECT_GT(Rms(drum, 0.0, 0.2), 0.001) << "the drum sounds";
  EXPECT_GT(Autocorrelate(piano, 0.05, 0.25).strength, 0.8);
  EXPECT_LT(Autocorrelate(drum, 0.05, 0.25).strength, 0.5);
}

TEST(SynthWav, ANoteAfterSilenceStartsAtItsExactSample) {
  // 0.3 ms after the first message is frame 13.23: the note starts at frame 13, and its
  // sound is the same as the one started at frame 0, shifted.
  const Wav at_zero = Render("at0", OneNote(0, 0, 60, 100, 0, 200 * kMs), 200 * kMs);
  const Wav offset = Render("at13", OneNote(0, 0, 60, 100, 300000, 200 * kMs + 300000), 200 * kMs);
  ASSERT_GT(offset.left.size(), 4000u);
  ASSERT_GT(at_zero.left.size(), 4000u);
  EXPECT_EQ(Peak(offset, 0, 13), 0.0);
  int mismatches = 0;
  for (std::size_t i = 0; i < 4000; ++i) mismatches += offset.left[i + 13] != at_zero.left[i];
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(Peak(offset, 13, 400), 0.01);
}

// The first frame at which two renders differ, or -1.
int64_t FirstDifference(const Wav& a, const Wav& b) {
  for (std::size_t i = 0; i < a.left.size() && i < b.left.size(); ++i) {
    if (a.left[i] != b.left[i]) return static_cast<int64_t>(i);
  }
  return -1;
}

TEST(SynthWav, ANoteDuringSoundStartsWithinHalfABlock) {
  // While other notes sound, the synthesizer runs on in blocks of 64 frames and a message
  // takes effect at the block start nearest its frame. The second note's own sound is
  // the difference between renders with and without it; its attack stays below one
  // step of 16 bits for its first few frames, as long as it does when the note plays alone.
  const std::vector<Timed> held = OneNote(0, 19, 48, 80, 0, 900 * kMs);
  const Wav without = Render("held", held, 900 * kMs);
  const Wav alone = Render("alone", {{0, {0x91, 72, 120}}, {100 * kMs, {0x81, 72, 0}}}, 100 * kMs);
  const Wav nothing = Render("nothing", {{0, {0xB0, 7, 100}}}, 100 * kMs);
  const int64_t attack = FirstDifference(alone, nothing);
  ASSERT_GE(attack, 0);
  // Block starts are 64 frames apart from the first message: 22016, 22080, ...
  const int64_t frames[] = {22017, 22050, 22080};
  for (const int64_t frame : frames) {
    SCOPED_TRACE(frame);
    std::vector<Timed> song = held;
    const int64_t time_ns = frame * 1000000000 / kRate + 1;
    song.insert(song.end() - 1, {time_ns, {0x91, 72, 120}});  // before the note off
    const int64_t onset = FirstDifference(Render("held_plus", song, 900 * kMs), without) - attack;
    EXPECT_GE(onset, frame - 32);
    EXPECT_LE(onset, frame + 32 + 2);
  }
}

TEST(SynthWav, SilenceReleasesEveryNoteEvenUnderThePedal) {
  // An organ note that sustains for ever, and a piano note held by the sustain pedal.
  std::vector<Timed> song = OneNote(0, 19, 60, 100, 0, 0);
  song.pop_back();
  song.push_back({0, {0xB1, 64, 127}});
  song.push_back({0, {0x91, 67, 100}});
  song.push_back({0, {0x81, 67, 0}});
  const std::string path = test::TempDir() + "/silenced.wav";
  SynthSettings settings;
  settings.soundfont = test::kSoundFont;
  settings.file_path = path;
  MidiSink sink;
  std::string error, notice;
  ASSERT_TRUE(OpenSynthOutput(settings, sink, error, notice)) << error;
  for (const Timed& m : song) sink.message(m.time_ns, m.bytes.data(), m.bytes.size());
  sink.silence(500 * kMs);
  sink.close(500 * kMs);
  const Wav w = ReadWav(path);
  const double playing = Rms(w, 0.1, 0.45);
  EXPECT_GT(playing, 0.003);
  EXPECT_GT(Rms(w, 0.5, 0.505), 0.2 * playing) << "released, not cut off with a click";
  EXPECT_LT(Rms(w, 1.0, 1.1), 0.05 * playing) << "nothing sounds on";
  EXPECT_LT(static_cast<double>(w.left.size()) / kRate, 3.0) << "the tail ends once the release is over";
}

TEST(SynthOutput, FailuresGiveOneLineReasons) {
  struct Case {
    const char* name;
    SynthSettings settings;
  };
  const Case cases[] = {
      {"missing SoundFont", {"/nonexistent/none.sf2", test::TempDir() + "/x.wav", kRate}},
      {"not a SoundFont",
       {test::WriteTempFile("fake.sf2", std::string("not a soundfont")), test::TempDir() + "/y.wav", kRate}},
      {"WAV in a missing folder", {test::kSoundFont, test::TempDir() + "/no/such/dir/z.wav", kRate}},
      {"sample rate too high", {test::kSoundFont, test::TempDir() + "/r.wav", 200000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MidiSink sink;
    std::string error, notice;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(OpenSynthOutput(c.settings, sink, error, notice));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the library stays quiet";
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(SynthOutput, RealTimePlayWithoutAudioIsSilentWithOneNotice) {
  SynthSettings settings;
  settings.soundfont = test::kSoundFont;
  MidiSink sink;
  std::string error, notice;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(OpenSynthOutput(settings, sink, error, notice)) << error;
  const uint8_t note_on[] = {0x90, 60, 100};
  sink.message(0, note_on, sizeof note_on);
  sink.silence(0);
  EXPECT_FALSE(sink.receiver_gone());
  sink.close(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the library stays quiet";
  EXPECT_FALSE(sink.is_file);
  if (sink.name == "none") {
    EXPECT_EQ(notice, "No audio output could be opened; playing silently. Render to a file with -wFILE.wav");
  } else {
    EXPECT_EQ(notice, "");
  }
}

// In real time each message is applied at the block of the audio stream that its due
// time maps to, not when it arrives: the first of two notes due 5 ms apart arrives 3 ms
// late (a play loop that woke up late), the second on time, and they still sound 5 ms
// apart, to within one 64-frame block. FluidSynth's file driver stands in for the
// sound output, writing one period every millisecond of the clock; the notes are
// panned apart so each one's onset can be read from its own channel. Gives the frames
// between the two onsets, or -1 when the machine held the test up so long that a
// message came after its due time and the case did not arise.
int64_t FramesBetweenLateAndTimelyNotes(int attempt) {
  constexpr int kFileRate = 48000;
  const std::string path = test::TempDir() + "/realtime" + std::to_string(attempt) + ".raw";
  SynthSettings settings;
  settings.soundfont = test::kSoundFont;
  settings.sample_rate = kFileRate;
  settings.audio_file = path;
  MidiSink sink;
  std::string error, notice;
  EXPECT_TRUE(OpenSynthOutput(settings, sink, error, notice)) << error;
  EXPECT_EQ(sink.name, "synth") << notice;
  if (sink.name != "synth") return -2;
  const auto send = [&](int64_t due, std::vector<uint8_t> bytes) { sink.message(due, bytes.data(), bytes.size()); };
  const auto sleep_until = [](int64_t t) {
    while (platform::MonotonicNanos() < t) std::this_thread::sleep_for(std::chrono::microseconds(100));
  };
  sleep_until(platform::MonotonicNanos() + 300 * kMs);  // the stream's clock is followed by now
  const int64_t now = platform::MonotonicNanos();
  for (uint8_t c : {0, 1}) {
    send(now, {static_cast<uint8_t>(0xC0 | c), 80});  // square lead: a sharp attack
    send(now, {static_cast<uint8_t>(0xB0 | c), 10, static_cast<uint8_t>(c == 0 ? 0 : 127)});  // pan
    send(now, {static_cast<uint8_t>(0xB0 | c), 91, 0});  // no reverb or chorus to spread it
    send(now, {static_cast<uint8_t>(0xB0 | c), 93, 0});
  }
  constexpr int64_t kLatency = 10 * kMs;
  const int64_t due_a = now + 100 * kMs, due_b = due_a + 5 * kMs;
  sleep_until(due_a - kLatency + 3 * kMs);
  send(due_a, {0x90, 60, 100});
  const bool a_in_time = platform::MonotonicNanos() < due_a - 2 * kMs;
  sleep_until(due_b - kLatency);
  send(due_b, {0x91, 60, 100});
  const bool b_in_time = platform::MonotonicNanos() < due_b - 2 * kMs;
  sleep_until(due_b + 300 * kMs);
  sink.silence(platform::MonotonicNanos());
  sink.close(platform::MonotonicNanos());
  if (!a_in_time || !b_in_time) return -1;

  const std::string raw = test::ReadWholeFile(path);
  const std::size_t frames = raw.size() / 4;
  EXPECT_GT(frames, static_cast<std::size_t>(kFileRate / 2));
  const auto sample = [&](std::size_t frame, int channel) {
    const std::size_t at = 4 * frame + 2 * static_cast<std::size_t>(channel);
    return static_cast<int16_t>(static_cast<uint8_t>(raw[at]) | (static_cast<uint8_t>(raw[at + 1]) << 8));
  };
  // Each onset: the first frame above a fifth of its channel's peak (the other note
  // leaks into it at a few percent).
  const auto onset = [&](int channel) {
    int peak = 0;
    for (std::size_t f = 0; f < frames; ++f) peak = std::max(peak, std::abs(int{sample(f, channel)}));
    for (std::size_t f = 0; f < frames; ++f)
      if (std::abs(int{sample(f, channel)}) * 5 > peak) return static_cast<int64_t>(f);
    return int64_t{-1};
  };
  const int64_t a = onset(0), b = onset(1);
  EXPECT_GE(a, 0);
  EXPECT_GE(b, 0);
  return b - a;
}

TEST(SynthOutput, RealTimeNotesSoundAtTheirDueTimesWhenTheyArriveLate) {
  // A busy machine may hold the test's own thread past a due time; the case is then
  // played again (a few times at most).
  int64_t gap = -1;
  for (int attempt = 0; attempt < 5 && gap == -1; ++attempt) gap = FramesBetweenLateAndTimelyNotes(attempt);
  ASSERT_NE(gap, -1) << "the machine held the test up every time";
  EXPECT_NEAR(static_cast<double>(gap), 0.005 * 48000, 64.0) << "frames between the onsets";
}

TEST(SynthOutput, DefaultSoundFontIsReadable) {
  const std::string path = DefaultSoundFont();
  if (path.empty()) GTEST_SKIP() << "no SoundFont installed";
  EXPECT_FALSE(test::ReadWholeFile(path).empty());
}

}  // namespace
}  // namespace tonquil::outputs
