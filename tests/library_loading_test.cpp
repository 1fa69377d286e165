// The output libraries are opened only by the runs that use them: a scan, a capture,
// --help and --version map none of them; an output whose library is missing
// ends with one line that names it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "outputs/audio_file_writer.h"
#include "outputs/rate_converter.h"
#include "platform/library_loader.h"
#include "tests/test_support.h"
#if TONQUIL_HAVE_FLUIDSYNTH
#include "outputs/fluid_synth_output.h"
#endif
#if TONQUIL_HAVE_ALSA
#include "outputs/alsa_seq_output.h"
#endif
#if TONQUIL_HAVE_JACK
#include "outputs/jack_midi_output.h"
#endif

namespace tonquil::test {
namespace {

constexpr const char* kOutputLibraries[] = {"libfluidsynth", "libasound", "libjack", "libsndfile", "libsoxr"};

// The shared objects the dynamic loader opened for a run (its LD_DEBUG=files trace):
// those the program was linked with and those it opened at run time.
std::string LoadedObjects(const std::vector<std::string>& args) {
  RunResult run = RunShell("LD_DEBUG=files \"$0\" \"$@\" 2>&1 >/dev/null </dev/null | grep -o 'file=[^ ]*'", args);
  return run.out;
}

TEST(LibraryLoading, RunsThatPlayNothingMapNoOutputLibrary) {
  const std::string song = WriteTempFile(
      "libraries/song.mid",
      Smf(0, 96, {Concat({VarLen(0), {0x90, 60, 100}, VarLen(96), {0x80, 60, 0}, VarLen(0), {0xFF, 0x2F, 0}})}));
  const std::string capture = TempDir() + "/libraries/capture.mid";
  const std::string not_a_soundfont = WriteTempFile("libraries/not_a_soundfont.sf2", std::string("RIFF"));
  struct {
    const char* name;
    std::vector<std::string> args;
  } runs[] = {
      {"scan", {song, "S"}},
      // A dump played aloud opens the synthesizer, as any play does.
      {"dump into a capture", {song, "D", "-m" + capture}},
      {"capture", {song, "-m" + capture}},
      {"help", {"--help"}},
      {"version", {"--version"}},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    const std::string loaded = LoadedObjects(r.args);
    EXPECT_NE(loaded.find("libc.so"), std::string::npos) << "the trace lists what was opened:\n" << loaded;
    for (const char* library : kOutputLibraries) EXPECT_EQ(loaded.find(library), std::string::npos) << library;
  }
#if TONQUIL_HAVE_FLUIDSYNTH
  // A render opens the synthesizer's library even when the SoundFont then turns out unusable.
  EXPECT_NE(
      LoadedObjects({song, "-w" + TempDir() + "/libraries/out.wav", "-f" + not_a_soundfont}).find("libfluidsynth"),
      std::string::npos);
  // Only a render at a rate the synthesizer cannot make converts the rate.
  if (std::filesystem::exists(kSoundFont)) {
    const std::string wav = "-w" + TempDir() + "/libraries/rates.wav";
    EXPECT_EQ(LoadedObjects({song, wav, SoundFontOption()}).find("libsoxr"), std::string::npos);
    EXPECT_NE(LoadedObjects({song, wav, SoundFontOption(), "--rate", "192000"}).find("libsoxr"), std::string::npos);
  }
#endif
}

#if TONQUIL_HAVE_FLUIDSYNTH
// A SoundFont whose header passes the check but whose load fails shows whether it was
// loaded: a song that cannot be played ends the run first, and costs no load.
TEST(LibraryLoading, TheSongLoadsBeforeTheSoundFont) {
  const std::string damaged = WriteTempFile("libraries/damaged.sf2", Bytes{'R', 'I', 'F', 'F', 12,  0,   0, 0, 's', 'f',
                                                                           'b', 'k', 'L', 'I', 'S', 'T', 0, 0, 0,   0});
  const std::string song = WriteTempFile(
      "libraries/one_note.mid",
      Smf(0, 96, {Concat({VarLen(0), {0x90, 60, 100}, VarLen(96), {0x80, 60, 0}, VarLen(0), {0xFF, 0x2F, 0}})}));
  const std::string not_a_song = WriteTempFile("libraries/not_a_song.mid", std::string("not a song"));
  const std::string wav = TempDir() + "/libraries/damaged.wav";
  struct {
    const char* name;
    std::string song;
    const char* out;
    std::string err;
  } cases[] = {
      {"unusable song", not_a_song, "MIDI File Status: Not MIDI File format", ""},
      {"usable song", song, "Press any key", "tonquil: cannot load SoundFont " + damaged + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(wav.c_str());
    const RunResult run = RunTonquil({c.song, "-w" + wav, "-f" + damaged});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_EQ(run.err, c.err);
    EXPECT_NE(::access(wav.c_str(), F_OK), 0) << "no file is left";
  }
}
#endif

// A machine without the library: its file name cannot be found.
TEST(LibraryLoading, AMissingLibraryIsNamedInOneLine) {
  struct Case {
    const char* title;
    const char* file;
    bool (*open)(std::string& error);
  };
  const Case cases[] = {
#if TONQUIL_HAVE_FLUIDSYNTH
    {"FluidSynth", "libfluidsynth.so.3",
     [](std::string& error) {
       outputs::SynthSettings settings;
       settings.file_path = TempDir() + "/libraries/missing.wav";
       outputs::MidiSink sink;
       std::string notice;
       return outputs::OpenSynthOutput(settings, sink, error, notice);
     }},
#endif
    {"libsndfile", "libsndfile.so.1",
     [](std::string& error) {
       outputs::AudioFileSettings settings;
       settings.path = TempDir() + "/libraries/missing.flac";
       outputs::AudioFileWriter writer;
       return outputs::OpenAudioFile(writer, settings, error);
     }},
    {"libsoxr", "libsoxr.so.0",
     [](std::string& error) {
       outputs::RateConverter converter;
       return outputs::StartRateConverter(converter, 96000, 192000, 2, error);
     }},
#if TONQUIL_HAVE_ALSA
    {"ALSA", "libasound.so.2",
     [](std::string& error) {
       outputs::MidiSink sink;
       return outputs::OpenAlsaOutput("128:0", sink, error);
     }},
#endif
#if TONQUIL_HAVE_JACK
    {"JACK", "libjack.so.0",
     [](std::string& error) {
       outputs::MidiSink sink;
       return outputs::OpenJackOutput("system:playback_1", sink, error);
     }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string missing = std::string("missing-") + c.file;
    platform::SetLibraryFileForTest(c.title, missing);
    std::string error;
    EXPECT_FALSE(c.open(error));
    platform::SetLibraryFileForTest(c.title, "");
    EXPECT_NE(error.find(std::string("the ") + c.title + " library " + missing), std::string::npos) << error;
    EXPECT_NE(error.find("install it"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(LibraryLoading, ALibraryWithoutAFunctionIsRefusedWithItsName) {
  double (*cosine)(double) = nullptr;
  int (*missing)() = nullptr;
  const platform::LibraryInfo maths{"maths", "libm.so.6", "libc6"};
  const platform::LibraryFunction functions[] = {{"cos", &cosine}, {"no_such_function", &missing}};
  std::string error;
  EXPECT_FALSE(platform::LoadLibrary(maths, functions, error));
  EXPECT_NE(error.find("no_such_function"), std::string::npos) << error;
  EXPECT_EQ(cosine, nullptr) << "nothing is filled from a library that is refused";
  const platform::LibraryFunction present[] = {{"cos", &cosine}};
  platform::SetLibraryFileForTest("maths", "");  // forget the first answer
  ASSERT_TRUE(platform::LoadLibrary(maths, present, error)) << error;
  EXPECT_EQ(cosine(0.0), 1.0);
}

}  // namespace
}  // namespace tonquil::test
