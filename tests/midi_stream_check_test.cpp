// The MIDI stream checker that the fuzz targets apply to the bytes the player sends.
#include "fuzz/midi_stream_check.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tonquil::fuzz {
namespace {

// Table-driven checks of CheckMidiStream, plus two tests for what a table row cannot hold. Each
// row pairs a byte stream with its expected verdict; the parameterized test runs the checker on it
// and compares either the message count or the fault's place, depending on that verdict. The
// separate tests cover the count of exclusive messages closed by a status byte and the wording
// that DescribeMidiStreamError builds from a failed check.
struct StreamCase {
  const char* what;
  std::vector<uint8_t> bytes;
  bool well_formed;
  // For a message cut short this is the interrupting byte, not the message's own status: 90 3C 80
  // gives 2. A stream that simply ends gives its length, so E0 00 also gives 2.
  std::size_t offset;  // of the first fault, when not well-formed
  // Compared only for well-formed streams; the malformed rows hold 0 even where whole messages
  // precede the fault. A real-time byte counts as a message of its own: two notes with F8, FE, FA
  // and FF among them make 6.
  std::size_t messages;
};

class MidiStreamCheckCases : public testing::TestWithParam<StreamCase> {};

TEST_P(MidiStreamCheckCases, PlacesEveryByteOrNamesTheFirstItCannot) {
  const StreamCase& c = GetParam();
  // For the empty row data() may be null, so the checker has to go by the size alone.
  MidiStreamCheck check = CheckMidiStream(c.bytes.data(), c.bytes.size());
  EXPECT_EQ(check.well_formed, c.well_formed) << c.what << ": " << check.reason;
  if (c.well_formed) {
    EXPECT_TRUE(check.reason.empty());
    EXPECT_EQ(check.messages, c.messages) << c.what;
  } else {
    EXPECT_EQ(check.offset, c.offset) << c.what << ": " << check.reason;
    EXPECT_FALSE(check.reason.empty());
  }
}

// Data byte counts per kind, running status and its cancelling, exclusive messages and
// their two ways to end, real-time bytes in the middle of messages, and every fault.
const StreamCase kCases[] = {
    {"empty stream", {}, true, 0, 0},
    {"note on and note off", {0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00}, true, 0, 2},
    {"one data byte for program change and channel pressure", {0xC5, 0x07, 0xD5, 0x40}, true, 0, 2},
    {"two data bytes for key pressure, controller, pitch bend", {0xA0, 1, 2, 0xB0, 123, 0, 0xE0, 0, 0x40}, true, 0, 3},
    {"running status repeats the kind's size", {0x90, 0x3C, 0x40, 0x3E, 0x40, 0x3C, 0x00}, true, 0, 3},
    {"running status for a one-byte kind", {0xC0, 1, 2, 3}, true, 0, 3},
    {"real-time bytes within and between messages", {0x90, 0xF8, 0x3C, 0xFE, 0x40, 0xFA, 0x3E, 0x40, 0xFF}, true, 0, 6},
    {"exclusive message ended by F7", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, true, 0, 1},
    {"exclusive message ended by the next status", {0xF0, 0x43, 0x12, 0x90, 0x3C, 0x40}, true, 0, 2},
    {"empty exclusive message", {0xF0, 0xF7}, true, 0, 1},
    {"real-time byte inside an exclusive message", {0xF0, 0x01, 0xF8, 0x02, 0xF7}, true, 0, 2},
    {"system common messages with their data", {0xF1, 0x10, 0xF2, 0x00, 0x10, 0xF3, 0x05, 0xF6}, true, 0, 4},
    {"status re-sent after an exclusive message", {0x90, 0x3C, 0x40, 0xF0, 0x01, 0xF7, 0x90, 0x3E, 0x40}, true, 0, 3},

    {"data byte at the start", {0x3C, 0x40}, false, 0, 0},
    {"exclusive message cancels running status", {0x90, 0x3C, 0x40, 0xF0, 0x01, 0xF7, 0x3E, 0x40}, false, 6, 0},
    {"data byte after a system common message", {0xB0, 7, 100, 0xF6, 7, 90}, false, 4, 0},
    {"note cut short by a status byte", {0x90, 0x3C, 0x80, 0x3C, 0x00}, false, 2, 0},
    {"status byte where the second data byte belongs", {0xB0, 0x07, 0xC0, 0x01}, false, 2, 0},
    {"song position cut short", {0xF2, 0x01, 0x90, 0x3C, 0x40}, false, 2, 0},
    {"stray end of exclusive", {0x90, 0x3C, 0x40, 0xF7}, false, 3, 0},
    {"undefined status F4", {0xF4}, false, 0, 0},
    {"undefined status F5 after a message", {0xC0, 0x01, 0xF5}, false, 2, 0},
    {"undefined real-time F9 inside a message", {0x90, 0x3C, 0xF9, 0x40}, false, 2, 0},
    {"undefined real-time FD", {0xFD}, false, 0, 0},
    {"stream ends inside a channel message", {0xE0, 0x00}, false, 2, 0},
    {"stream ends inside a running-status group", {0x90, 0x3C, 0x40, 0x3E}, false, 4, 0},
    {"stream ends inside an exclusive message", {0xF0, 0x43, 0x12}, false, 3, 0},
};

// Cases are listed by what they show, not by their bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.what; }

INSTANTIATE_TEST_SUITE_P(Streams, MidiStreamCheckCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                           // gtest allows only letters, digits and underscores in these names, so
                           // the text in what cannot serve. The index follows the table order:
                           // "data byte at the start" is case13, and a row inserted above it
                           // renumbers it.
                           return "case" + std::to_string(info.index);
                         });

TEST(MidiStreamCheck, CountsExclusiveMessagesClosedByAStatusByte) {
  // Splits into F0 01, C0 05, F0 02 F7, F0 03 and B0 7B 00: five messages. C0 and B0 each close an
  // open exclusive message and also begin their own, while the middle one ends with F7 and so
  // stays out of the count of two.
  const std::vector<uint8_t> bytes = {0xF0, 0x01, 0xC0, 0x05, 0xF0, 0x02, 0xF7, 0xF0, 0x03, 0xB0, 123, 0};
  MidiStreamCheck check = CheckMidiStream(bytes.data(), bytes.size());
  ASSERT_TRUE(check.well_formed) << check.reason;
  EXPECT_EQ(check.exclusive_ended_by_status, 2u);
  EXPECT_EQ(check.messages, 5u);
}

TEST(MidiStreamCheck, DescriptionShowsTheOffendingByteInItsContext) {
  // The note on has one of its two data bytes when 80 arrives at index 2, so that byte is the one
  // bracketed.
  const std::vector<uint8_t> bytes = {0x90, 0x3C, 0x80, 0x3C, 0x00};
  MidiStreamCheck check = CheckMidiStream(bytes.data(), bytes.size());
  EXPECT_EQ(DescribeMidiStreamError(check, bytes.data(), bytes.size()),
            "offset 2 (byte 80): status byte inside an incomplete message; bytes 90 3C [80] 3C 00");

  // The fault lies past the last byte: the offset equals the size, 2, so the text says "(end)" and
  // brackets nothing.
  const std::vector<uint8_t> cut = {0xF0, 0x43};
  check = CheckMidiStream(cut.data(), cut.size());
  EXPECT_EQ(DescribeMidiStreamError(check, cut.data(), cut.size()),
            "offset 2 (end): stream ends inside an exclusive message; bytes F0 43");
}

}  // namespace
}  // namespace tonquil::fuzz
