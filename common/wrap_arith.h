// Signed 16- and 32-bit arithmetic that wraps around as the player's arithmetic
// does, computed in unsigned types so that no operation is undefined.
#pragma once
#include <cstdint>

namespace tonquil::common {

inline int32_t Add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int16_t Add16(int32_t a, int32_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
}
inline int16_t Sub16(int32_t a, int32_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)));
}
inline int16_t Mul16(int32_t a, int32_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)));
}
// The low 16 bits of a value as a signed 16-bit number (65546 gives 10, 40000 gives -25536).
inline int16_t To16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }
inline int32_t To32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// Truncating division that cannot trap: INT32_MIN / -1 wraps to INT32_MIN; the divisor must not be 0.
inline int32_t Div32(int32_t a, int32_t b) { return (b == -1) ? Sub32(0, a) : a / b; }

// 64-bit times (µs) that stop at the largest or smallest value instead of wrapping:
// a wait that long never comes due, and nothing is undefined.
inline int64_t AddSat64(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? INT64_MAX : INT64_MIN;
}
inline int64_t SubSat64(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? INT64_MAX : INT64_MIN;
}
inline int64_t MulSat64(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
}
// a * b / c with the product in 128 bits, truncating toward zero, saturated; c must not be 0.
inline int64_t MulDivSat64(int64_t a, int64_t b, int64_t c) {
  __extension__ typedef __int128 Wide;
  Wide q = static_cast<Wide>(a) * b / c;
  if (q > INT64_MAX) return INT64_MAX;
  if (q < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(q);
}

}  // namespace tonquil::common
