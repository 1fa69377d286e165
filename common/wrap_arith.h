// Signed 16- and 32-bit arithmetic that wraps around as the player's arithmetic
// does, computed in unsigned types so that no operation is undefined.
#pragma once
#include <cstdint>

namespace tonquil::common {

inline int32_t Add32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t Sub32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t Mul32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
inline int16_t Add16(int32_t a, int32_t b) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b))); }
inline int16_t Sub16(int32_t a, int32_t b) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b))); }
inline int16_t Mul16(int32_t a, int32_t b) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b))); }
// The low 16 bits of a value as a signed 16-bit number (65546 gives 10, 40000 gives -25536).
inline int16_t To16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }
inline int32_t To32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// Truncating division that cannot trap: INT32_MIN / -1 wraps to INT32_MIN; the divisor must not be 0.
inline int32_t Div32(int32_t a, int32_t b) { return (b == -1) ? Sub32(0, a) : a / b; }

}  // namespace tonquil::common
