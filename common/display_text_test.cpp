// Song text shown to a person: UTF-8 kept or made from Latin-1, controls escaped, and
// widths counted and cut between characters.
#include "common/display_text.h"

#include <gtest/gtest.h>

namespace tonquil::common {
namespace {

TEST(DisplayText, Utf8IsKeptAndAnythingElseIsReadAsLatin1) {
  const struct {
    std::string bytes, utf8;
  } cases[] = {
      {"Minuet", "Minuet"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE6\x97\xA5\xE6\x9C\xAC",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE6\x97\xA5\xE6\x9C\xAC"},
      {"F\xFCr Elise", "F\xC3\xBCr Elise"},          // Latin-1
      {"\xC3", "\xC3\x83"},                          // a sequence cut short
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},              // an overlong form
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},  // a surrogate
      {"\xF0\x9F\x8E\xB9", "\xF0\x9F\x8E\xB9"},      // four bytes
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8Text(c.bytes), c.utf8) << c.bytes;
}

TEST(DisplayText, ControlsAreShownEscaped) {
  const struct {
    std::string utf8, shown;
  } cases[] = {
      {"a\x1b[31mb", "a^[[31mb"},
      {"tab\there", "tab^Ihere"},
      {"del\x7f", "del^?"},
      {"\xC2\x9B"
       "2J",
       "M-^[2J"},
      {"\xC2\x80", "M-^@"},
      {"\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalSafeText(c.utf8), c.shown) << c.utf8;
}

TEST(DisplayText, ColumnsCountWideAndCombiningCharacters) {
  EXPECT_EQ(DisplayColumns("abc"), 3);
  EXPECT_EQ(DisplayColumns("\xC3\xBC"), 1);                  // ü
  EXPECT_EQ(DisplayColumns("\xE6\x97\xA5\xE6\x9C\xAC"), 4);  // two CJK characters
  EXPECT_EQ(DisplayColumns("e\xCC\x81"), 1);                 // e and a combining acute
  EXPECT_EQ(FitColumns("short", 10), "short");
  EXPECT_EQ(FitColumns("a longer title", 9), "a long...");
  EXPECT_EQ(FitColumns("\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", 4), "\xC3\xBC...");
  EXPECT_EQ(FitColumns("\xE6\x97\xA5\xE6\x9C\xAC\xE6\x97\xA5", 4), "...");  // no half of a wide one
  EXPECT_EQ(FitColumns("\xE6\x97\xA5\xE6\x9C\xAC\xE6\x97\xA5", 5), "\xE6\x97\xA5...");
  EXPECT_EQ(FitColumns("abcdef", 2), "..");
}

}  // namespace
}  // namespace tonquil::common
