// Text from a song shown to a person.
#include "common/display_text.h"

#include <cstdint>

namespace tonquil::common {

namespace {
// The length of the UTF-8 sequence at text[at] and its code point; 0 when it is not
// a valid, shortest-form sequence of a code point other than a surrogate.
int Decode(std::string_view text, std::size_t at, uint32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t b = byte(at);
  // The high bits of the lead byte give the length. A continuation byte (0x80 to 0xBF) or anything
  // from 0xF8 up cannot start a sequence and gives 0.
  int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || at + static_cast<std::size_t>(n) > text.size()) return 0;
  // Keeps the lead byte's payload bits; each further byte then adds six. E2 82 AC starts as 0x02,
  // becomes 0x82 and ends as 0x20AC.
  code = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
  for (int i = 1; i < n; ++i) {
    uint8_t c = byte(at + static_cast<std::size_t>(i));
    if ((c & 0xC0) != 0x80) return 0;
    code = (code << 6) | (c & 0x3Fu);
  }
  // The least code point that needs n bytes, indexed by n. C0 80 decodes to 0, below 0x80, and is
  // refused as an overlong form. On refusal code may already have been changed, so callers must
  // test the result before using it.
  static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

// The reverse of Decode, without its range and surrogate checks. Utf8Text passes single byte
// values, so 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Code point ranges by the columns they take: the East Asian wide and full-width
// blocks (two) and the common combining marks (none).
struct Range {
  uint32_t first, last;
};
constexpr Range kWide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},  {0x3400, 0x4DBF},
                           {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},  {0xF900, 0xFAFF},
                           {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F},
                           {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
constexpr Range kZeroWidth[] = {{0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
                                {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE20, 0xFE2F}};

bool In(const Range* ranges, std::size_t count, uint32_t code) {
  for (std::size_t i = 0; i < count; ++i)
    if (code >= ranges[i].first && code <= ranges[i].last) return true;
  return false;
}

// A control character counts as one column, so the width matches the screen only for text already
// passed through TerminalSafeText.
int Columns(uint32_t code) {
  if (In(kZeroWidth, std::size(kZeroWidth), code)) return 0;
  return In(kWide, std::size(kWide), code) ? 2 : 1;
}

// The next character of valid UTF-8 (a stray byte counts as one character).
uint32_t Next(std::string_view text, std::size_t& at) {
  // Needs at below text.size(). It moves at forward by at least one byte even on invalid input,
  // which is what ends the callers' loops.
  uint32_t code = 0;
  int n = Decode(text, at, code);
  if (n == 0) {
    code = static_cast<uint8_t>(text[at]);
    n = 1;
  }
  at += static_cast<std::size_t>(n);
  return code;
}
}  // namespace

// The choice is made for the whole text: one invalid sequence anywhere makes every byte be read as
// Latin-1, including sequences before it that were valid UTF-8.
std::string Utf8Text(std::string_view bytes) {
  uint32_t code = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    int n = Decode(bytes, at, code);
    if (n == 0) {
      std::string latin;
      for (char c : bytes) AppendUtf8(latin, static_cast<uint8_t>(c));
      return latin;
    }
    at += static_cast<std::size_t>(n);
  }
  return std::string(bytes);
}

// Control characters become visible: 0x1B gives "^[", 0x7F gives "^?" and U+009B gives "M-^[". A
// stray byte 0x9B takes the same path as U+009B, because Next returns its plain value. Other stray
// bytes are copied unchanged.
std::string TerminalSafeText(std::string_view utf8) {
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t start = at;
    uint32_t code = Next(utf8, at);
    if (code < 0x20 || code == 0x7F) {
      out.push_back('^');
      out.push_back(code == 0x7F ? '?' : static_cast<char>(code + 0x40));
    } else if (code >= 0x80 && code <= 0x9F) {
      out += "M-^";
      out.push_back(static_cast<char>(code - 0x80 + 0x40));
    } else {
      out.append(utf8.substr(start, at - start));
    }
  }
  return out;
}

// Tabs and newlines pass through as they are, and the pieces between them go through
// TerminalSafeText, so a carriage return still shows as "^M".
std::string TerminalSafeLines(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\t\n", at);  // never inside a UTF-8 sequence
    if (end == std::string_view::npos) end = text.size();
    out += TerminalSafeText(text.substr(at, end - at));
    if (end < text.size()) out.push_back(text[end]);
    // Steps over the separator. After the last piece this goes past the end, which also stops the
    // loop.
    at = end + 1;
  }
  return out;
}

int DisplayColumns(std::string_view utf8) {
  int columns = 0;
  for (std::size_t at = 0; at < utf8.size();) columns += Columns(Next(utf8, at));
  return columns;
}

// Text that fits is returned whole. Otherwise the dots count towards the width: "abcdefgh" in 6
// columns leaves room for 3 and gives "abc...".
std::string FitColumns(std::string_view utf8, int columns) {
  if (DisplayColumns(utf8) <= columns) return std::string(utf8);
  const std::string_view ellipsis = "...";
  int room = columns - static_cast<int>(ellipsis.size());
  // Too narrow for the full ellipsis: 2 columns give "..", and zero or fewer give an empty string.
  if (room < 0) return std::string(ellipsis.substr(0, columns < 0 ? 0 : static_cast<std::size_t>(columns)));
  std::size_t at = 0;
  int used = 0;
  while (at < utf8.size()) {
    std::size_t next = at;
    int width = Columns(Next(utf8, next));
    // A two-column character is never split, so the result can be one column short. Combining
    // marks have width 0 and stay with the last character that fitted.
    if (used + width > room) break;
    used += width;
    at = next;
  }
  return std::string(utf8.substr(0, at)) + std::string(ellipsis);
}

}  // namespace tonquil::common
