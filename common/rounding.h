// Rounding without the maths library, so that the program maps one shared object fewer
// at start-up. Each gives the standard function's result for the arguments the program
// meets (finite, below 2^52 in size; RoundHalfEven below 2^22).
#pragma once
#include <cstdint>

namespace tonquil::common {

// std::ceil
inline double CeilOf(double x) {
  const auto whole = static_cast<int64_t>(x);  // toward zero
  return static_cast<double>(x > static_cast<double>(whole) ? whole + 1 : whole);
}

// std::llround: halves away from zero
inline int64_t RoundHalfAway(double x) {
  const auto whole = static_cast<int64_t>(x);
  const double part = x - static_cast<double>(whole);  // exact below 2^52
  if (part >= 0.5) return whole + 1;
  if (part <= -0.5) return whole - 1;
  return whole;
}

// std::lrint in the default rounding mode: halves to even. Adding 1.5 * 2^23 leaves no
// bits below the units, so the float addition itself rounds.
inline int32_t RoundHalfEven(float x) {
  constexpr float kShift = 12582912.0f;
  const float rounded = (x + kShift) - kShift;
  return static_cast<int32_t>(rounded);
}

}  // namespace tonquil::common
