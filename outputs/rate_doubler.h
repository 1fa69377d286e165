// Doubling the sample rate of interleaved audio: the synthesizer renders at most
// 96 kHz, so a render at 176.4 or 192 kHz is rendered at half its rate and doubled.
#pragma once
#include <cstddef>
#include <vector>

namespace tonquil::outputs {

// The frames given so far that have not yet been doubled, and the frames before them
// that the filter still reads.
struct RateDoubler {
  int channels = 2;
  std::vector<float> held;  // interleaved: kRateDoublerSide frames of history, then what waits
};
constexpr std::size_t kRateDoublerSide = 16;  // the filter's taps on each side of a new sample

void StartRateDoubler(RateDoubler& doubler, int channels);
// Takes frame_count frames and appends to out the doubled frames that can be made so
// far: each frame given yields two, kRateDoublerSide frames later, through a windowed
// half-band filter (every other output frame is an input frame unchanged).
void DoubleRate(RateDoubler& doubler, const float* frames, std::size_t frame_count, std::vector<float>& out);
// The rest, once no frame follows: the doubled frames then number twice those given.
void FinishRateDoubler(RateDoubler& doubler, std::vector<float>& out);

}  // namespace tonquil::outputs
