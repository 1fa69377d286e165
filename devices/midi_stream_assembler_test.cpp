// The MIDI stream assembler: byte streams in, complete messages out.
#include "devices/midi_stream_assembler.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace tonquil::devices {
namespace {

using Bytes = std::vector<uint8_t>;

// The state stays in a between calls, so a test can send a stream in parts. The bytes are copied
// inside the handler, because the pointer leads into the assembler's own buffer, which the next
// message overwrites.
std::vector<Bytes> Assemble(MidiStreamAssembler& a, const Bytes& stream) {
  std::vector<Bytes> out;
  for (uint8_t b : stream)
    AssembleMidiByte(a, b, [&out](const uint8_t* m, std::size_t n) { out.emplace_back(m, m + n); });
  return out;
}

// One stream and the messages it must give, in order of completion: a real-time byte inside
// another message therefore comes before it.
struct AssemblyCase {
  const char* what;
  Bytes stream;
  std::vector<Bytes> messages;
};

class AssemblerCases : public ::testing::TestWithParam<AssemblyCase> {};

TEST_P(AssemblerCases, GivesTheMessages) {
  // The assembler carries its whole system-exclusive buffer, 64 KiB, so it is put on the heap and
  // not on the stack. Each case gets a new one and starts with no running status.
  auto a = std::make_unique<MidiStreamAssembler>();
  EXPECT_EQ(Assemble(*a, GetParam().stream), GetParam().messages) << GetParam().what;
}

// Cases are listed by what they show, not by their bytes.
void PrintTo(const AssemblyCase& c, std::ostream* os) { *os << c.what; }

// The tests are named by index because the descriptions contain spaces, which test names may not;
// PrintTo shows the description instead.
INSTANTIATE_TEST_SUITE_P(
    ByteStreams, AssemblerCases,
    ::testing::Values(
        AssemblyCase{"running status continues a note-on",
                     {0x90, 0x3C, 0x40, 0x3E, 0x41, 0x40, 0x00},
                     {{0x90, 0x3C, 0x40}, {0x90, 0x3E, 0x41}, {0x90, 0x40, 0x00}}},
        AssemblyCase{"one-data-byte kinds under running status",
                     {0xC3, 0x05, 0x06, 0xD0, 0x70},
                     {{0xC3, 0x05}, {0xC3, 0x06}, {0xD0, 0x70}}},
        AssemblyCase{"pitch bend and control change",
                     {0xE1, 0x00, 0x40, 0xB2, 0x07, 0x64},
                     {{0xE1, 0x00, 0x40}, {0xB2, 0x07, 0x64}}},
        AssemblyCase{
            "system exclusive whole", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}},
        AssemblyCase{"system exclusive ends running status",
                     {0x90, 0x3C, 0x40, 0xF0, 0x01, 0xF7, 0x3E, 0x40},
                     {{0x90, 0x3C, 0x40}, {0xF0, 0x01, 0xF7}}},
        AssemblyCase{"real-time bytes inside a channel message",
                     {0x90, 0xF8, 0x3C, 0xFE, 0x40},
                     {{0xF8}, {0xFE}, {0x90, 0x3C, 0x40}}},
        AssemblyCase{"real-time byte inside system exclusive",
                     {0xF0, 0x01, 0xFA, 0x02, 0xF7},
                     {{0xFA}, {0xF0, 0x01, 0x02, 0xF7}}},
        AssemblyCase{"real-time byte keeps running status",
                     {0x90, 0x3C, 0x40, 0xFC, 0x3E, 0x40},
                     {{0x90, 0x3C, 0x40}, {0xFC}, {0x90, 0x3E, 0x40}}},
        AssemblyCase{
            "a status byte cuts a channel message short", {0x90, 0x3C, 0x80, 0x3C, 0x00}, {{0x80, 0x3C, 0x00}}},
        AssemblyCase{"a status byte closes system exclusive",
                     {0xF0, 0x01, 0x02, 0x90, 0x3C, 0x40},
                     {{0xF0, 0x01, 0x02, 0xF7}, {0x90, 0x3C, 0x40}}},
        AssemblyCase{
            "tune request closes system exclusive and counts itself", {0xF0, 0x01, 0xF6}, {{0xF0, 0x01, 0xF7}, {0xF6}}},
        AssemblyCase{"data bytes with no status are dropped", {0x3C, 0x40, 0x90, 0x3C, 0x40}, {{0x90, 0x3C, 0x40}}},
        AssemblyCase{"system common messages end running status",
                     {0x90, 0x3C, 0x40, 0xF2, 0x01, 0x02, 0xF1, 0x10, 0xF3, 0x05, 0x3C, 0x40},
                     {{0x90, 0x3C, 0x40}, {0xF2, 0x01, 0x02}, {0xF1, 0x10}, {0xF3, 0x05}}},
        AssemblyCase{"undefined bytes and a lone F7 give nothing", {0xF4, 0x01, 0xF5, 0xF9, 0xFD, 0xF7, 0x01}, {}},
        AssemblyCase{
            "undefined real-time bytes leave a message alone", {0x90, 0xF9, 0x3C, 0xFD, 0x40}, {{0x90, 0x3C, 0x40}}}),
    [](const ::testing::TestParamInfo<AssemblyCase>& info) { return "case" + std::to_string(info.index); });

TEST(AssemblerReset, ForgetsHalfAMessageAndRunningStatus) {
  auto a = std::make_unique<MidiStreamAssembler>();
  // Five bytes give one note-on and leave a second one waiting for its last byte.
  EXPECT_EQ(Assemble(*a, {0x90, 0x3C, 0x40, 0x90, 0x3E}).size(), 1u);
  ResetAssembler(*a);
  // Without the reset, 0x40 would complete the waiting note-on, and 0x3C 0x40 would make another
  // by running status.
  EXPECT_TRUE(Assemble(*a, {0x40, 0x3C, 0x40}).empty());
  EXPECT_EQ(Assemble(*a, {0xF0, 0x01}).size(), 0u);
  ResetAssembler(*a);
  // After the second reset, 0x02 has no status and the F7 closes nothing. Had the system-exclusive
  // message survived, F0 01 02 F7 would come out first.
  EXPECT_EQ(Assemble(*a, {0x02, 0xF7, 0x80, 0x3C, 0x00}), (std::vector<Bytes>{{0x80, 0x3C, 0x00}}));
}

TEST(AssemblerSysexLimit, LongestPassesLongerIsDroppedWhole) {
  auto a = std::make_unique<MidiStreamAssembler>();
  Bytes longest = {0xF0};
  // F0 and the filler make kMaxSysexLength - 1 bytes, and the F7 brings the message to exactly the
  // limit. The assembler keeps one place free for that F7, so this is the most it can hold.
  longest.resize(kMaxSysexLength - 1, 0x11);
  longest.push_back(0xF7);
  std::vector<Bytes> out = Assemble(*a, longest);
  // An assertion that stops the test, as out[0] below must not be read from an empty list.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], longest);

  for (uint8_t end : {uint8_t{0xF7}, uint8_t{0x90}}) {  // ended by its F7, or cut short by a status byte
    Bytes too_long = longest;
    // A data byte in place of the F7 is the first that finds no room: it would take the place kept
    // for the end mark, so the whole message is marked as too long.
    too_long.back() = 0x22;
    // The same two data bytes follow both endings. After F7 they belong to no status, since system
    // exclusive ended running status; after 0x90 they complete a note-on, which must arrive
    // although the message before it was dropped.
    too_long.insert(too_long.end(), {end, 0x3C, 0x40});
    std::vector<Bytes> expected;
    if (end == 0x90) expected.push_back({0x90, 0x3C, 0x40});
    // Both rounds use the same assembler, so the second also relies on the first having left
    // nothing behind.
    EXPECT_EQ(Assemble(*a, too_long), expected);
  }
}

}  // namespace
}  // namespace tonquil::devices
