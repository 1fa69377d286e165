// Converting interleaved float audio from one sample rate to another as it is made,
// through libsoxr: a render at a rate the synthesizer cannot make is made at one it
// can and converted.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace tonquil::outputs {

struct RateConverter {
  void* handle = nullptr;  // libsoxr's
  int channels = 2;
  std::vector<float> out;  // interleaved: the converted frames of the last call
};

// Opens libsoxr (once) and a high-quality converter from from_hz to to_hz. False,
// with one line in error, when it cannot.
bool StartRateConverter(RateConverter& converter, double from_hz, double to_hz, int channels, std::string& error);
// Takes frame_count frames and leaves in converter.out the converted frames ready so
// far; the converter's own delay is taken out, so the first frame out is at time 0.
void ConvertRate(RateConverter& converter, const float* frames, std::size_t frame_count);
// Once no frame follows: leaves the rest in converter.out (then every frame given
// has been converted: to_hz / from_hz times as many, rounded) and frees the converter.
void FinishRateConverter(RateConverter& converter);
// Frees the converter (without its rest); a converter never started is left alone.
void StopRateConverter(RateConverter& converter);

}  // namespace tonquil::outputs
