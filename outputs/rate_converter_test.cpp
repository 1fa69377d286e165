// Converting the rate: every frame given comes out, in time, and a sine stays that sine.
#include "outputs/rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tonquil::outputs {
namespace {

// A stereo sine of frequency f at rate, left and right in opposite phase.
std::vector<float> Sine(double f, double rate, std::size_t frames) {
  std::vector<float> out;
  for (std::size_t i = 0; i < frames; ++i) {
    const float v = static_cast<float>(0.5 * std::sin(2 * std::acos(-1.0) * f * static_cast<double>(i) / rate));
    out.push_back(v);
    out.push_back(-v);
  }
  return out;
}

TEST(RateConverter, ASineAtTheSynthesizersRateBecomesTheSameSineAtTheFilesRate) {
  const std::size_t frames = 48000;
  struct Case {
    double to_hz;
    double frequency;
  };
  const Case cases[] = {{192000, 50},    {192000, 1000},  {192000, 18000}, {176400, 1000},
                        {176400, 18000}, {100001, 10000}, {100001, 18000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.to_hz) + " Hz, a sine of " + std::to_string(c.frequency));
    const std::vector<float> in = Sine(c.frequency, 96000, frames);
    RateConverter converter;
    std::string error;
    ASSERT_TRUE(StartRateConverter(converter, 96000, c.to_hz, 2, error)) << error;
    std::vector<float> out;
    // In uneven pieces, as the renderer gives them.
    for (std::size_t at = 0; at < frames;) {
      const std::size_t n = std::min<std::size_t>(frames - at, 1 + at % 7000);
      ConvertRate(converter, in.data() + 2 * at, n);
      out.insert(out.end(), converter.out.begin(), converter.out.end());
      at += n;
    }
    FinishRateConverter(converter);
    out.insert(out.end(), converter.out.begin(), converter.out.end());
    EXPECT_EQ(converter.handle, nullptr);
    ASSERT_EQ(out.size() / 2, static_cast<std::size_t>(std::lround(frames * c.to_hz / 96000))) << "every frame";
    const std::vector<float> expected = Sine(c.frequency, c.to_hz, out.size() / 2);
    double worst = 0;
    for (std::size_t i = 2 * 2000; i + 2 * 2000 < out.size(); ++i)  // away from the ends
      worst = std::max(worst, std::fabs(double{out[i]} - expected[i]));
    EXPECT_LT(20 * std::log10(worst / 0.5), -90) << "in time and undistorted, each channel its own";
  }
}

}  // namespace
}  // namespace tonquil::outputs
