/*
 * Holds the integer-based rounding functions to std::ceil, std::llround and std::lrint on halves,
 * values just under a half, negatives and the edges of the accepted range.
 */
#include "common/rounding.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tonquil::common {
namespace {

TEST(Rounding, EachAgreesWithTheStandardFunction) {
  const double doubles[] = {
      0.0,  0.5, 1.5,  2.5,  -0.5,  -1.5,        -2.5,      0.49999999999999994, -0.49999999999999994, 1.0,
      -1.0, 3.2, -3.2, 1e-9, -1e-9, 123456789.5, -98765.25, 4503599627370495.0,  -4503599627370495.0};
  for (double x : doubles) {
    EXPECT_EQ(CeilOf(x), std::ceil(x) + 0.0) << x;  // + 0.0: -0 and 0 alike
    EXPECT_EQ(RoundHalfAway(x), std::llround(x)) << x;
  }
  // 4194303.5 plus the shift is 16777215.5, a tie the float addition rounds to 16777216; taking
  // the shift off leaves the even 4194304.
  const float floats[] = {0.0f,         0.5f,       1.5f,       2.5f,       -0.5f,     -1.5f,
                          -2.5f,        32766.5f,   -32766.5f,  32767.0f,   -32767.0f, 0.49999997f,
                          -0.49999997f, 1234.4999f, 4194303.5f, -4194302.5f};
  for (float x : floats) EXPECT_EQ(RoundHalfEven(x), std::lrint(x)) << x;
}

}  // namespace
}  // namespace tonquil::common
