// The WAV writer: its header, the size limit, and write failures.
#include "outputs/wav_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/test_support.h"
#include "tests/wav_analysis.h"

namespace tonquil::outputs {
namespace {

// Checks the writer through the bytes it leaves on disk, and its failures through the error text.
// The first test reads back header and samples, the second sets the frame count by hand to reach
// the size limit without writing gigabytes, and the third makes opening and then writing fail.
TEST(WavWriter, HeaderDescribesTheFramesWritten) {
  const std::string path = test::TempDir() + "/writer.wav";
  WavWriter wav;
  std::string error;
  ASSERT_TRUE(OpenWav(wav, path, 48000, 2, error)) << error;
  // Three stereo frames, 12 bytes. The extremes check the sign, and 256 the byte order: stored as
  // 00 01, it would read back as 1 if swapped.
  const int16_t frames[] = {1, -1, 32767, -32768, 0, 256};
  ASSERT_TRUE(WriteWavFrames(wav, frames, 3));
  ASSERT_TRUE(FinishWav(wav, error)) << error;

  const std::string bytes = test::ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), 44u + 12u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(test::LittleEndian(bytes, 4, 4), 36u + 12u);
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(test::LittleEndian(bytes, 16, 4), 16u);  // fmt chunk size
  EXPECT_EQ(test::LittleEndian(bytes, 20, 2), 1u);   // PCM
  EXPECT_EQ(test::LittleEndian(bytes, 22, 2), 2u);
  EXPECT_EQ(test::LittleEndian(bytes, 24, 4), 48000u);
  EXPECT_EQ(test::LittleEndian(bytes, 28, 4), 48000u * 4);  // bytes per second
  EXPECT_EQ(test::LittleEndian(bytes, 32, 2), 4u);          // bytes per frame
  EXPECT_EQ(test::LittleEndian(bytes, 34, 2), 16u);
  EXPECT_EQ(bytes.substr(36, 4), "data");
  EXPECT_EQ(test::LittleEndian(bytes, 40, 4), 12u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(static_cast<int16_t>(test::LittleEndian(bytes, 44 + 2 * i, 2)), frames[i]) << i;
  }
}

TEST(WavWriter, SizesBeyondTheFormatLimitAreWrittenAsTheLimit) {
  const std::string path = test::TempDir() + "/huge.wav";
  WavWriter wav;
  std::string error;
  ASSERT_TRUE(OpenWav(wav, path, 44100, 2, error)) << error;
  // At 4 bytes a frame this is 2^33 bytes, which 32-bit arithmetic would wrap to 0. No samples are
  // written, so the file stays at 44 bytes.
  wav.frames = uint64_t{1} << 31;  // 8 GiB of frames, as counted after a very long render
  ASSERT_TRUE(FinishWav(wav, error)) << error;
  const std::string bytes = test::ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(test::LittleEndian(bytes, 4, 4), 0xFFFFFFFFu);
  EXPECT_EQ(test::LittleEndian(bytes, 40, 4), 0xFFFFFFFFu - 36);
}

TEST(WavWriter, FailuresNameTheFileAndTheReason) {
  WavWriter wav;
  std::string error;
  EXPECT_FALSE(OpenWav(wav, test::TempDir() + "/no/such/dir/x.wav", 44100, 2, error));
  EXPECT_NE(error.find("cannot create "), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

  // A full disk: writes fail once the buffer reaches the device, at the latest on finishing.
  error.clear();
  ASSERT_TRUE(OpenWav(wav, "/dev/full", 44100, 2, error)) << error;
  const int16_t silence[2 * 1024] = {};
  // The condition does the writing: up to 64 blocks of 4096 bytes, 256 KiB, ending at the first
  // one refused.
  for (int i = 0; i < 64 && WriteWavFrames(wav, silence, 1024); ++i) {
  }
  EXPECT_FALSE(FinishWav(wav, error));
  // The reason is the errno kept from the first failed write, whichever call met it.
  EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
}

}  // namespace
}  // namespace tonquil::outputs
