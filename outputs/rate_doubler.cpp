// Doubling the sample rate with a windowed-sinc half-band filter.
#include "outputs/rate_doubler.h"

#include <array>
#include <cmath>

namespace tonquil::outputs {
namespace {

constexpr std::size_t kSide = kRateDoublerSide;

// The taps for a sample halfway between two inputs: sinc at j + 1/2 under a Blackman
// window, scaled so that a constant stays the same.
const std::array<float, kSide>& Taps() {
  static const std::array<float, kSide> taps = [] {
    std::array<float, kSide> t{};
    const double pi = std::acos(-1.0);
    double sum = 0;
    for (std::size_t j = 0; j < kSide; ++j) {
      const double x = static_cast<double>(j) + 0.5;
      const double u = x / (2.0 * static_cast<double>(kSide));  // 0 at the centre, 1/2 at the ends
      const double window = 0.42 + 0.5 * std::cos(2 * pi * u) + 0.08 * std::cos(4 * pi * u);
      t[j] = static_cast<float>(std::sin(pi * x) / (pi * x) * window);
      sum += 2 * t[j];
    }
    for (float& tap : t) tap = static_cast<float>(tap / sum);
    return t;
  }();
  return taps;
}

// Doubles the frames of held that have kSide frames after them, keeping kSide frames
// of history before the first one left.
void Emit(RateDoubler& d, std::vector<float>& out) {
  const auto channels = static_cast<std::size_t>(d.channels);
  const std::size_t frames = d.held.size() / channels;
  const std::array<float, kSide>& taps = Taps();
  std::size_t p = kSide;
  for (; p + kSide < frames; ++p) {
    for (std::size_t c = 0; c < channels; ++c) out.push_back(d.held[p * channels + c]);
    for (std::size_t c = 0; c < channels; ++c) {
      float between = 0;
      for (std::size_t j = 0; j < kSide; ++j)
        between += taps[j] * (d.held[(p - j) * channels + c] + d.held[(p + 1 + j) * channels + c]);
      out.push_back(between);
    }
  }
  d.held.erase(d.held.begin(), d.held.begin() + static_cast<std::ptrdiff_t>((p - kSide) * channels));
}

}  // namespace

void StartRateDoubler(RateDoubler& d, int channels) {
  d.channels = channels;
  d.held.assign(kSide * static_cast<std::size_t>(channels), 0.0f);  // silence before the start
}

void DoubleRate(RateDoubler& d, const float* frames, std::size_t frame_count, std::vector<float>& out) {
  d.held.insert(d.held.end(), frames, frames + frame_count * static_cast<std::size_t>(d.channels));
  Emit(d, out);
}

void FinishRateDoubler(RateDoubler& d, std::vector<float>& out) {
  d.held.insert(d.held.end(), kSide * static_cast<std::size_t>(d.channels), 0.0f);  // silence after the end
  Emit(d, out);
  d.held.clear();
}

}  // namespace tonquil::outputs
