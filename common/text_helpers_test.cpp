// The shared text helpers: hexadecimal and minute:second forms, the number reader and writer,
// and the right-aligned field.
#include "common/text_helpers.h"

#include <gtest/gtest.h>

#include "common/wrap_arith.h"

namespace tonquil::common {
namespace {

// The values sit where the form changes: 9 and 15 are the last decimal digit and the last single
// digit, 16 the first to need two, and 32767 and -32768 the ends of the type.
TEST(TextHelpers, HexTextIsUpperCaseWithoutLeadingZerosAndMinusOneForNegatives) {
  const struct {
    int16_t value;
    const char* text;
  } cases[] = {{0, "0"},     {9, "9"},        {15, "F"},  {16, "10"}, {254, "FE"},
               {464, "1D0"}, {32767, "7FFF"}, {-1, "-1"}, {-2, "-1"}, {-32768, "-1"}};
  for (const auto& c : cases) EXPECT_EQ(HexText(c.value), c.text) << c.value;
}

// Minutes are never carried into hours, so the field grows past two digits: 32767 is 546 * 60 + 7.
TEST(TextHelpers, MinSecTextPadsBothPartsToTwoDigits) {
  const struct {
    int16_t seconds;
    const char* text;
  } cases[] = {{0, "00:00"},  {5, "00:05"},   {59, "00:59"},    {60, "01:00"},
               {65, "01:05"}, {599, "09:59"}, {6000, "100:00"}, {32767, "546:07"}};
  for (const auto& c : cases) EXPECT_EQ(MinSecText(c.seconds), c.text) << c.seconds;
}

// Refused texts expect the value 0 as well as valid false, so a caller that reads only the value
// still gets a defined number. Decimal and hexadecimal have different limits: 2147483648 is
// refused, while $80000000 is accepted and becomes INT32_MIN.
TEST(TextHelpers, IntValueReadsSignedDecimalOrDollarHex) {
  const struct {
    const char* text;
    bool valid;
    int32_t value;
    int16_t value16;  // the value where it is stored in 16 bits
  } cases[] = {
      // Mode arguments.
      {"10", true, 10, 10},
      {"0", true, 0, 0},
      {"17", true, 17, 17},
      {"-3", true, -3, -3},
      {"5x", false, 0, 0},
      {"-d", false, 0, 0},
      {"s", false, 0, 0},
      // Time-out values.
      {"1000", true, 1000, 1000},
      {"abc", false, 0, 0},
      {"", false, 0, 0},
      {"40000", true, 40000, -25536},
      {"0000000050", true, 50, 50},
      {"00000000500", true, 500, 500},
      {"65546", true, 65546, 10},
      // Blanks, signs and hexadecimal.
      {"   42", true, 42, 42},
      {"+7", true, 7, 7},
      {"-0", true, 0, 0},
      {"$FE", true, 254, 254},
      {"$fe", true, 254, 254},
      {"-$10", true, -16, -16},
      {"$FFFFFFFF", true, -1, -1},
      {"$0000000FF", true, 255, 255},
      {"$", false, 0, 0},
      {"$G", false, 0, 0},
      {"$-5", false, 0, 0},
      {"0x10", false, 0, 0},
      {"12 ", false, 0, 0},
      {" ", false, 0, 0},
      {"-", false, 0, 0},
      {"--5", false, 0, 0},
      {"+-5", false, 0, 0},
      // The limits of fitting.
      {"2147483647", true, 2147483647, -1},
      {"-2147483647", true, -2147483647, 1},
      {"2147483648", false, 0, 0},
      {"-2147483648", false, 0, 0},
      {"99999999999999999999", false, 0, 0},
      {"$100000000", false, 0, 0},
      {"$80000000", true, INT32_MIN, 0},
      {"-$80000000", true, INT32_MIN, 0},
  };
  for (const auto& c : cases) {
    // The quotes make the empty text and the single blank distinguishable in a failure message.
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    IntValueResult r = IntValue(c.text);
    EXPECT_EQ(r.valid, c.valid);
    EXPECT_EQ(r.value, c.value);
    // IntValue itself does not narrow; this checks what a 16-bit variable would keep. 65546 -
    // 65536 leaves 10, and 40000 - 65536 leaves -25536.
    EXPECT_EQ(To16(r.value), c.value16);
  }
}

// Quoted arguments pick the text overload and plain integers the number overload, which pads the
// result of IntText, so the minus sign counts toward the width: -12 in 5 columns gets two blanks.
// A width of zero or less adds none.
TEST(TextHelpers, IntTextAndRightAlignedFields) {
  EXPECT_EQ(IntText(0), "0");
  EXPECT_EQ(IntText(-5), "-5");
  EXPECT_EQ(IntText(INT32_MIN), "-2147483648");
  EXPECT_EQ(IntText(INT32_MAX), "2147483647");
  EXPECT_EQ(RightAligned("5", 3), "  5");
  EXPECT_EQ(RightAligned("1234", 3), "1234");  // longer values are written whole
  EXPECT_EQ(RightAligned("", 2), "  ");
  EXPECT_EQ(RightAligned(-12, 5), "  -12");
  EXPECT_EQ(RightAligned(7, 0), "7");
  EXPECT_EQ(RightAligned(7, -3), "7");
}

// 999 and 1000 lie on either side of the first comma. -999 is four characters long but has three
// digits, so it gets none, and INT64_MIN runs the insertion through all seven groups.
TEST(TextHelpers, GroupedIntTextPutsACommaBetweenGroupsOfThree) {
  const struct {
    int64_t value;
    const char* text;
  } cases[] = {{0, "0"},          {999, "999"},   {1000, "1,000"},     {70589, "70,589"},
               {-1000, "-1,000"}, {-999, "-999"}, {123456, "123,456"}, {INT64_MIN, "-9,223,372,036,854,775,808"}};
  for (const auto& c : cases) EXPECT_EQ(GroupedIntText(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace tonquil::common
