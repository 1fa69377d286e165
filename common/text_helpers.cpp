// Text helpers shared by every subsystem.
#include "common/text_helpers.h"

#include <cstdio>

#include "common/wrap_arith.h"

namespace tonquil::common {

std::string HexText(int16_t value) {
  if (value < 0) return "-1";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  unsigned v = static_cast<unsigned>(value);
  // Digits come lowest first, so each goes in front: 464 yields 0, D, 1. Testing at the end lets 0
  // still write one digit.
  do {
    out.insert(out.begin(), kDigits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  return out;
}

int16_t HexPortValue(std::string_view digits) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  int16_t v = 0;
  for (char c : digits) {
    char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    std::size_t at = kDigits.find(upper);
    // Position plus one, less the 1 taken off below, is the digit's value, or -1 for an unknown
    // character: "3G" gives 3, then 48 + 0 - 1 = 47.
    int32_t d = at == std::string_view::npos ? 0 : static_cast<int32_t>(at) + 1;
    v = Sub16(Add16(Mul16(v, 16), d), 1);
  }
  return v;
}

static std::string TwoDigits(int v) {
  std::string s = std::to_string(v);
  if (s.size() < 2) s.insert(0, 2 - s.size(), '0');
  return s;
}

std::string ClockText(int64_t us) {
  const int64_t s = us < 0 ? 0 : us / 1000000;
  char text[48];
  if (s < 3600)
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  return text;
}

std::string MinSecText(int16_t seconds) {
  int s = seconds < 0 ? 0 : seconds;
  return TwoDigits(s / 60) + ":" + TwoDigits(s % 60);
}

std::string IntText(int64_t value) { return std::to_string(value); }

std::string GroupedIntText(int64_t value) {
  std::string digits = std::to_string(value);
  const std::size_t first = digits[0] == '-' ? 1 : 0;
  // Works from the right, so an insertion never shifts the places still to come: 1234567 gets
  // commas at 4, then 1. Counting from first keeps -999 from becoming "-,999".
  for (std::size_t at = digits.size(); at > first + 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

IntValueResult IntValue(std::string_view text) {
  const IntValueResult invalid{0, false};
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint64_t v = 0;
  std::size_t digits = 0;
  if (i < text.size() && text[i] == '$') {
    ++i;
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i, ++digits) {
      v = v * 16 + static_cast<uint64_t>(HexDigit(text[i]));
      // Checked after each digit, so v * 16 cannot overflow 64 bits however long the text is, and
      // leading zeros cost nothing.
      if (v > 0xFFFFFFFFull) return invalid;
    }
  } else {
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      v = v * 10 + static_cast<uint64_t>(text[i] - '0');
      // The limit applies before the sign, so "-2147483648" is refused; only the hexadecimal form
      // reaches INT32_MIN.
      if (v > 2147483647ull) return invalid;
    }
  }
  // No digits refuses "", "-" and "$"; text left over refuses "12 " and "5x".
  if (digits == 0 || i != text.size()) return invalid;
  uint32_t u = static_cast<uint32_t>(v);
  // Negated unsigned because $80000000 is its own negative, which signed negation could not
  // represent.
  if (negative) u = 0u - u;
  return {static_cast<int32_t>(u), true};
}

std::string RightAligned(std::string_view value, int width) {
  std::string out;
  // The sign of width is tested before the cast, which would turn -3 into a huge size.
  if (width > 0 && value.size() < static_cast<std::size_t>(width))
    out.assign(static_cast<std::size_t>(width) - value.size(), ' ');
  out.append(value);
  return out;
}

std::string RightAligned(int64_t value, int width) { return RightAligned(IntText(value), width); }

}  // namespace tonquil::common
