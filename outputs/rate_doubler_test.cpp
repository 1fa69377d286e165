// Doubling the rate: as many frames as asked, in time, and the waveform between the
// samples found again.
#include "outputs/rate_doubler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tonquil::outputs {
namespace {

// A stereo sine of frequency f at rate, left and right in opposite phase.
std::vector<float> Sine(double f, int rate, std::size_t frames) {
  std::vector<float> out;
  for (std::size_t i = 0; i < frames; ++i) {
    const float v = static_cast<float>(0.5 * std::sin(2 * std::acos(-1.0) * f * static_cast<double>(i) / rate));
    out.push_back(v);
    out.push_back(-v);
  }
  return out;
}

TEST(RateDoubler, ASineAtHalfTheRateBecomesTheSameSineAtTheRate) {
  const std::size_t frames = 9600;
  struct Case {
    double frequency;
    double error_db;  // the worst error against the sine made at the doubled rate
  };
  const Case cases[] = {{50, -85}, {1000, -85}, {10000, -85}, {18000, -85}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    const std::vector<float> in = Sine(c.frequency, 96000, frames);
    RateDoubler doubler;
    StartRateDoubler(doubler, 2);
    std::vector<float> out;
    // In uneven pieces, as the renderer gives them.
    for (std::size_t at = 0; at < frames;) {
      const std::size_t n = std::min<std::size_t>(frames - at, 1 + at % 700);
      DoubleRate(doubler, in.data() + 2 * at, n, out);
      at += n;
    }
    FinishRateDoubler(doubler, out);
    ASSERT_EQ(out.size(), 4 * frames) << "two frames for each";
    const std::vector<float> expected = Sine(c.frequency, 192000, 2 * frames);
    double worst = 0;
    for (std::size_t i = 2 * 64; i + 2 * 64 < out.size(); ++i)  // away from the ends
      worst = std::max(worst, std::fabs(double{out[i]} - expected[i]));
    EXPECT_LT(20 * std::log10(worst / 0.5), c.error_db);
  }
}

}  // namespace
}  // namespace tonquil::outputs
