// A small WAV file writer: 16-bit PCM, interleaved frames, header fixed up at the end.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace tonquil::outputs {

struct WavWriter {
  std::FILE* file = nullptr;
  std::string path;
  int sample_rate = 0;
  int channels = 0;
  uint64_t frames = 0;   // frames written so far
  bool failed = false;   // a write failed; the file is unusable
  int error_number = 0;  // errno of the first failure
};

// Creates (or truncates) path and writes a provisional header. False, with the
// system's reason in error, when the file cannot be created.
bool OpenWav(WavWriter& wav, const std::string& path, int sample_rate, int channels, std::string& error);
// Appends frames (frame_count * channels samples).
bool WriteWavFrames(WavWriter& wav, const int16_t* samples, std::size_t frame_count);
// Writes the final sizes into the header and closes the file. False, with "cannot
// write PATH: reason" in error, on any failure since opening. A data size beyond the
// format's 4 GiB limit is written as the limit.
bool FinishWav(WavWriter& wav, std::string& error);

}  // namespace tonquil::outputs
