// Text helpers shared by every subsystem: hexadecimal and minute:second forms,
// the number reader and writer, and the right-aligned field.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tonquil::common {

// Parameters and messages of the system are at most this long; a file name may be longer.
constexpr std::size_t MaxTextLength = 255;

// "-1" for every negative value, else upper-case base 16 without leading zeros (464 gives "1D0").
std::string HexText(int16_t value);
// Minutes and seconds, each at least two digits, joined by ":" (65 gives "01:05", 6000 gives "100:00").
std::string MinSecText(int16_t seconds);
// A duration in µs as mm:ss, or h:mm:ss from an hour on (negative counts as 0).
std::string ClockText(int64_t us);
// Signed decimal without blanks.
std::string IntText(int64_t value);
// The same with its digits in groups of three for people to read (70589 gives "70,589").
std::string GroupedIntText(int64_t value);

struct IntValueResult {
  int32_t value;  // 0 when the text is not valid
  bool valid;
};
// Leading blanks, an optional sign, then decimal digits or "$" and hexadecimal digits.
// Valid only when the text ends right after at least one digit and the digits fit.
IntValueResult IntValue(std::string_view text);

// The "-p" option's value: hexadecimal digits in 16-bit arithmetic, where a character
// outside the digits counts as -1 (so the result may be negative: no port).
int16_t HexPortValue(std::string_view digits);

// The value preceded by as many blanks as bring it to width characters; written whole when longer.
std::string RightAligned(std::string_view value, int width);
std::string RightAligned(int64_t value, int width);

}  // namespace tonquil::common
