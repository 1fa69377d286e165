// A small WAV file writer: 16-bit PCM, interleaved frames, header fixed up at the end.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/file_access.h"

namespace tonquil::outputs {

struct WavWriter {
  std::FILE* file = nullptr;
  platform::OutputFile out;  // written beside path, renamed into place by FinishWav
  std::string path;
  int sample_rate = 0;
  int channels = 0;
  uint64_t frames = 0;   // frames written so far
  bool failed = false;   // a write failed; the file is unusable
  int error_number = 0;  // errno of the first failure
};

// Creates the file for path (under a temporary name until it is finished) and writes a
// provisional header. False, with the system's reason in error, when it cannot be created.
bool OpenWav(WavWriter& wav, const std::string& path, int sample_rate, int channels, std::string& error);
// Appends frames (frame_count * channels samples).
bool WriteWavFrames(WavWriter& wav, const int16_t* samples, std::size_t frame_count);
// Writes the final sizes into the header, closes the file and puts it in place of any
// older one. False, with "cannot write PATH: reason" in error, on any failure since
// opening; the older file then stays. A data size beyond the format's 4 GiB limit is
// written as the limit.
bool FinishWav(WavWriter& wav, std::string& error);
// Closes the file and removes it: path stays as it was (a run that played nothing).
void DiscardWav(WavWriter& wav);

}  // namespace tonquil::outputs
