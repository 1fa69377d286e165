// The audio file writer: the format a name picks, the switch to RF64 past 4 GiB, and
// the one-line reasons for settings and files that cannot be written.
#include "outputs/audio_file_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"
#include "tests/wav_analysis.h"

namespace tonquil::outputs {
namespace {

// The chunk named id in a RIFF/RF64 header: its offset, or npos.
std::size_t FindChunk(const std::string& head, const char* id) {
  // Chunks start at byte 12, after the 4-byte container id, its 4-byte size and the "WAVE" tag.
  // The walk goes on only while a full 8-byte chunk header (id and size) is left, so a cut-off
  // header ends in npos.
  for (std::size_t at = 12; at + 8 <= head.size();) {
    if (head.compare(at, 4, id) == 0) return at;
    const uint32_t size = test::LittleEndian(head, at + 4, 4);
    // RIFF pads an odd-sized chunk to an even length without counting the pad byte in its size: a
    // 5-byte body advances 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return std::string::npos;
}

// The low half is stored first. The high half is widened before the shift, since shifting a 32-bit
// value by 32 is undefined. Halves 0x1F40 and 1 give 4294975296, the data size of the long case
// below.
uint64_t LittleEndian64(const std::string& b, std::size_t at) {
  return test::LittleEndian(b, at, 4) | (uint64_t{test::LittleEndian(b, at + 4, 4)} << 32);
}

TEST(AudioFileWriter, TheNameOrTheFormatOptionPicksTheContainer) {
  // An empty format leaves the choice to the name. The rows cover an extension in capitals, a
  // missing or unknown one, which falls back to WAV, and a format option that overrides the
  // extension in either case.
  struct Case {
    const char* name;
    const char* format;
    std::string magic;
  };
  const Case cases[] = {
      {"a.wav", "", "RIFF"},  {"b.WAV", "", "RIFF"},     {"c.flac", "", "fLaC"},    {"d.ogg", "", "OggS"},
      {"e.opus", "", "OggS"}, {"f.aiff", "", "FORM"},    {"g.aif", "", "FORM"},     {"take", "", "RIFF"},
      {"h.out", "", "RIFF"},  {"i.wav", "flac", "fLaC"}, {"j.dat", "AIFF", "FORM"},
  };
  const std::vector<float> frames(2 * 4800, 0.25f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioFileSettings settings;
    settings.path = test::TempDir() + "/" + c.name;
    settings.format = c.format;
    AudioFileWriter writer;
    std::string error;
    ASSERT_TRUE(OpenAudioFile(writer, settings, error)) << error;
    // The samples are interleaved stereo, so the frame count is half the vector's size.
    ASSERT_TRUE(WriteAudioFrames(writer, frames.data(), frames.size() / 2));
    ASSERT_TRUE(FinishAudioFile(writer, error)) << error;
    EXPECT_EQ(test::ReadWholeFile(settings.path).substr(0, 4), c.magic);
  }
}

TEST(AudioFileWriter, WavSwitchesToRf64OnceTheDataOutgrowsFourGiB) {
  // 32-bit float stereo: 8 bytes a frame. The data stays in memory uncounted; only the
  // header is kept, as rewritten when the file is finished.
  struct Case {
    uint64_t frames;
    const char* container;
  };
  // At 8 bytes a frame the first case is 8000 bytes of data; the second is 2^32 + 8000, just too
  // much for a 32-bit size field.
  const Case cases[] = {{1000, "RIFF"}, {(uint64_t{1} << 29) + 1000, "RF64"}};
  std::vector<float> block(2 * 65536, 0.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    AudioFileSettings settings;
    settings.path = "huge.wav";
    settings.bits = "32f";
    AudioFileWriter writer;
    std::string error;
    ASSERT_TRUE(OpenAudioFileHeaderOnlyForTest(writer, settings, error)) << error;
    for (uint64_t left = c.frames; left > 0;) {
      // The long case takes 8192 full blocks and a last one of 1000 frames.
      const uint64_t n = left < 65536 ? left : 65536;
      ASSERT_TRUE(WriteAudioFrames(writer, block.data(), n));
      left -= n;
    }
    // Taken before finishing, so it measures the header and samples as written, and the finished
    // header is checked against it.
    const int64_t length = writer.length;
    ASSERT_TRUE(FinishAudioFile(writer, error)) << error;
    const std::string& head = writer.head;
    ASSERT_EQ(head.substr(0, 4), c.container);
    EXPECT_EQ(head.substr(8, 4), "WAVE");
    const std::size_t data = FindChunk(head, "data");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(static_cast<int64_t>(data + 8 + c.frames * 8), length) << "the samples follow the header";
    // Wrapped in a string to compare the text; two plain char pointers would compare addresses.
    if (c.container == std::string("RIFF")) {
      EXPECT_EQ(test::LittleEndian(head, data + 4, 4), c.frames * 8);
      // The RIFF size leaves out its own id and size field, hence the 8.
      EXPECT_EQ(test::LittleEndian(head, 4, 4), static_cast<uint64_t>(length - 8));
    } else {
      // The 32-bit sizes say "see ds64", which holds the real ones.
      EXPECT_EQ(test::LittleEndian(head, 4, 4), 0xFFFFFFFFu);
      EXPECT_EQ(test::LittleEndian(head, data + 4, 4), 0xFFFFFFFFu);
      const std::size_t ds64 = FindChunk(head, "ds64");
      ASSERT_EQ(ds64, 12u) << "ds64 comes first";
      // After the 8-byte chunk header, ds64 holds three 64-bit values in a row: RIFF size, data
      // size and frame count.
      EXPECT_EQ(LittleEndian64(head, ds64 + 8), static_cast<uint64_t>(length - 8));
      EXPECT_EQ(LittleEndian64(head, ds64 + 16), c.frames * 8);
      EXPECT_EQ(LittleEndian64(head, ds64 + 24), c.frames);
    }
  }
}

TEST(AudioFileWriter, SettingsThatCannotBeWrittenGiveOneLine) {
  struct Case {
    const char* path;
    const char* format;
    const char* bits;
    int rate;
    const char* error;
  };
  // 44100 and 96000 lie inside the general range and fail only for their format, while 192001 is
  // one past its upper end.
  const Case cases[] = {
      {"bad1.flac", "", "32f", 0, "--bits 32f: FLAC holds 16 or 24"},
      {"bad2.ogg", "", "24", 0, "--bits 24: Ogg Vorbis has no bit depth; --bits is for wav, flac and aiff"},
      {"bad3.opus", "", "", 44100, "--rate 44100: Opus holds 24000 or 48000 Hz"},
      {"bad4.mp3", "", "", 96000, "--rate 96000: MP3 holds 22050, 24000, 32000, 44100 or 48000 Hz"},
      {"bad5.wav", "wma", "", 0, "--format wma: the formats are wav, flac, ogg, opus, mp3, aiff"},
      {"bad6.wav", "", "", 8000, "--rate 8000: the rate is 22050 to 192000 Hz"},
      {"bad7.wav", "", "", 192001, "--rate 192001: the rate is 22050 to 192000 Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    AudioFileSettings settings;
    settings.path = test::TempDir() + "/" + c.path;
    settings.format = c.format;
    settings.bits = c.bits;
    settings.sample_rate = c.rate;
    AudioFileWriter writer;
    std::string error;
    EXPECT_FALSE(OpenAudioFile(writer, settings, error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(test::ReadWholeFile(settings.path).size() > 0) << "nothing written";
  }
}

TEST(AudioFileWriter, AFormatTheLibraryCannotWriteIsNamedWithTheOnesItCan) {
  SetUnwritableFormatForTest("mp3");
  AudioFileSettings settings;
  settings.path = test::TempDir() + "/unwritable.mp3";
  AudioFileWriter writer;
  std::string error;
  EXPECT_FALSE(OpenAudioFile(writer, settings, error));
  // The override is not tied to this writer, so it is lifted right after the call it is meant for.
  SetUnwritableFormatForTest("");
  EXPECT_EQ(error, "the installed libsndfile cannot write MP3 at 44100 Hz; it writes wav, flac, ogg, opus, aiff");
  EXPECT_FALSE(std::filesystem::exists(settings.path));
}

TEST(AudioFileWriter, FilesThatCannotBeWrittenNameTheFileAndTheReason) {
  AudioFileWriter writer;
  std::string error;
  AudioFileSettings settings;
  settings.path = test::TempDir() + "/no/such/dir/x.flac";
  EXPECT_FALSE(OpenAudioFile(writer, settings, error));
  EXPECT_EQ(error, "cannot create " + settings.path + ": No such file or directory");

  // A full disk: the first write that reaches it fails, and finishing says why.
  settings.path = "/dev/full";
  // Drops the first case's message, so the checks below see only text from this one.
  error.clear();
  // The device may refuse the header at opening or only later data; both paths must give the same
  // reason.
  if (!OpenAudioFile(writer, settings, error)) {
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
  } else {
    const std::vector<float> frames(2 * 4096, 0.5f);
    // The write is in the loop condition, so the loop stops at the first failure; 64 rounds bound
    // it.
    for (int i = 0; i < 64 && WriteAudioFrames(writer, frames.data(), 4096); ++i) {
    }
    EXPECT_FALSE(FinishAudioFile(writer, error));
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
  }
  // A full disk must not count as a departed reader: the synthesizer's file output exits without a
  // message for that, and would hide the reason.
  EXPECT_FALSE(AudioReaderGone(writer));
}

}  // namespace
}  // namespace tonquil::outputs
