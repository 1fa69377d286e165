// The emulated Music Feature Card at the level of its ports.
#include "devices/emulated_card.h"

#include <gtest/gtest.h>

#include "devices/port_bus.h"
#include "outputs/recording_sink_test.h"
#include "platform/time_source.h"

namespace tonquil::devices {
namespace {

// Drives the card only through port reads and writes, and checks what comes back at the ports and
// what reaches a recording output. Each test starts with a fresh unit 0 on an otherwise cleared
// bus and under virtual time, so the counter tests move the clock by exact amounts instead of
// waiting. Helpers read reply words and counter values in the order that the card requires: status
// before reply, low byte before high. Tear-down takes the units away and gives the system clock
// back.
constexpr uint16_t kBase = kCardUnit0Base;
constexpr uint16_t kReply = kBase + 0, kData = kBase + 1, kStatus = kBase + 2, kControl = kBase + 3;
constexpr uint16_t kCounter1 = kBase + 5, kCounter2 = kBase + 6, kTimerControl = kBase + 7, kMode = kBase + 8;

class EmulatedCard : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseVirtualTime();
    RemoveAllPortDevices();
    // The card keeps its own record of which units are present, apart from the bus, so both are
    // cleared.
    RemoveEmulatedCards();
    AddEmulatedCard(0, outputs::RecordingSink(out));
  }
  void TearDown() override {
    RemoveEmulatedCards();
    RemoveAllPortDevices();
    platform::UseSystemTime();
  }
  void Write(uint16_t port, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) PortWrite(port, b);
  }
  // The reply words waiting, read as the driver reads them: status, then the data port.
  std::vector<int> Replies() {
    std::vector<int> words;
    // The card holds at most 32 words, so the limit of 64 is reached only if the waiting bit never
    // clears; the test then fails instead of hanging.
    for (int guard = 0; guard < 64 && (PortRead(kStatus) & kCardReplyWaiting); ++guard) {
      // Reading the reply port takes the word, and with it the ninth bit, so the status is saved
      // first.
      uint8_t status = PortRead(kStatus);
      words.push_back(PortRead(kReply) + ((status & kCardReplyNinthBit) ? 256 : 0));
    }
    return words;
  }
  uint16_t ReadCounter1() {
    // The low byte is read in a statement of its own, because the order in which the two sides of
    // | are evaluated is not fixed.
    uint8_t low = PortRead(kCounter1);
    return static_cast<uint16_t>(low | (PortRead(kCounter1) << 8));
  }
  outputs::RecordedOutput out;
};

TEST_F(EmulatedCard, ClaimsItsUnitOnly) {
  EXPECT_EQ(PortRead(kStatus), kCardCanTakeByte);
  EXPECT_EQ(PortRead(kCardUnit1Base + 2), 0xFF) << "unit 1 is an empty slot unless asked for";
  // Unit 1 joins unit 0 here, and its enables at switch-on must show at once in the status.
  AddEmulatedCard(1, outputs::RecordingSink(out), kCardOutputInterruptEnable);
  EXPECT_EQ(PortRead(kCardUnit1Base + 2), kCardCanTakeByte | kCardOutputInterruptEnable);
  RemoveEmulatedCards();
  EXPECT_EQ(PortRead(kStatus), 0xFF);
  EXPECT_FALSE(EmulatedCardPresent(0));
}

TEST_F(EmulatedCard, ControlRegisterSetsAndModeSetClearsInterruptEnables) {
  AddEmulatedCard(0, outputs::RecordingSink(out), kCardOutputInterruptEnable | kCardInputInterruptEnable);
  // 0x02 for ready, 0x04 and 0x10 for the two enables.
  EXPECT_EQ(PortRead(kStatus), 0x16);
  struct {
    uint8_t control;
    uint8_t status;
  } steps[] = {
      {0xBC, 0x02},  // mode set: both enables cleared
      {0x05, 0x06},  // set port C bit 2
      {0x09, 0x16},  // set port C bit 4
      {0x04, 0x12},  // reset bit 2
      {0x03, 0x12},  // bit 1 is the card's own: not changed
      {0x08, 0x02},  // reset bit 4
  };
  // The steps build on one another: each expected status includes what the earlier control words
  // left set.
  for (const auto& s : steps) {
    PortWrite(kControl, s.control);
    EXPECT_EQ(PortRead(kStatus), s.status) << "after control 0x" << std::hex << int{s.control};
  }
}

TEST_F(EmulatedCard, CommandsGetTheirReplyWords) {
  struct {
    std::initializer_list<uint8_t> command;
    std::vector<int> replies;
  } cases[] = {
      {{0xD0}, {0x1D0}},
      {{0xE2, 0x0F, 0x0F, 0x0F, 0x0F}, {}},  // four path values: no answer yet
      {{0x00}, {0x1E2}},                     // the fifth
      {{0xD3}, {0x1D3, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{0xD2}, {0x1D2, 0, 0, 0, 0, 0}},
      {{0x55}, {}},  // a command the card does not know
  };
  PortWrite(kMode, 0x10);
  // The cases run in order on one card. The path command and its first four values stand in one
  // case and its fifth value in the next, so 0x00 is answered only because of the case before it.
  for (const auto& c : cases) {
    Write(kData, c.command);
    EXPECT_EQ(Replies(), c.replies) << "command 0x" << std::hex << int{*c.command.begin()};
  }
  EXPECT_TRUE(out.messages.empty()) << "command words are not MIDI";
}

TEST_F(EmulatedCard, ReplyStatusShowsTheNinthBitOfTheWordWaiting) {
  PortWrite(kMode, 0x10);
  PortWrite(kData, 0xD3);
  EXPECT_EQ(PortRead(kStatus), kCardCanTakeByte | kCardReplyWaiting | kCardReplyNinthBit);
  EXPECT_EQ(PortRead(kReply), 0xD3);
  // The echo of the command has been taken, and the first of the eight zero words now waits.
  EXPECT_EQ(PortRead(kStatus), kCardCanTakeByte | kCardReplyWaiting) << "a status word has no ninth bit";
}

TEST_F(EmulatedCard, ModeChangeAbandonsAHalfSentPath) {
  PortWrite(kMode, 0x10);
  Write(kData, {0xE2, 0x0F, 0x0F});
  PortWrite(kMode, 0x00);
  PortWrite(kMode, 0x10);
  // If the path were still open, 0xD0 would be its third value and no reply would come.
  PortWrite(kData, 0xD0);
  EXPECT_EQ(Replies(), std::vector<int>{0x1D0});
}

TEST_F(EmulatedCard, DataModeBytesReachTheOutputAsMessages) {
  PortWrite(kMode, 0x10);
  PortWrite(kData, 0xD0);
  PortWrite(kMode, 0x00);
  platform::AdvanceVirtualTime(7'000'000);
  // The second note uses running status and lacks its last byte at the end of this write.
  Write(kData, {0x90, 0x3C, 0x40, 0x3E});
  int64_t before = platform::MonotonicNanos();
  // 0x41 completes the note begun above, so its time must lie after the reading just taken; a
  // stamp made when 0x3E arrived would be too early.
  Write(kData, {0x41, 0xD0, 0x10});  // 0xD0 here is channel pressure, not a command
  ASSERT_EQ(out.messages.size(), 3u);
  EXPECT_EQ(out.Bytes(), (std::vector<std::vector<uint8_t>>{{0x90, 0x3C, 0x40}, {0x90, 0x3E, 0x41}, {0xD0, 0x10}}));
  EXPECT_GT(out.messages[1].time_ns, before) << "stamped when its last byte arrived";
  EXPECT_LT(out.messages[1].time_ns, before + 1000);
  // The reply from before the switch to data mode is still waiting, and it is the only one.
  EXPECT_EQ(Replies(), std::vector<int>{0x1D0}) << "data bytes give no replies";
}

TEST_F(EmulatedCard, Counter1CountsDownOncePerMillisecond) {
  // As the driver's time-out programs it: counter 1 from 0xFFFF, counter 2 and its latch.
  Write(kTimerControl, {0x74});
  // Low byte first; the count starts with the second byte.
  Write(kCounter1, {0xFF, 0xFF});
  Write(kTimerControl, {0xB6});
  Write(kCounter2, {0x00, 0x08});
  // This latches counter 2. Counter 1 must keep running, or the readings below would stand still.
  Write(kTimerControl, {0x80});
  EXPECT_EQ(ReadCounter1(), 0xFFFF);
  platform::AdvanceVirtualTime(999'000);
  EXPECT_EQ(ReadCounter1(), 0xFFFF) << "not before a whole millisecond";
  platform::AdvanceVirtualTime(1'000);
  EXPECT_EQ(ReadCounter1(), 0xFFFE);
  // With the millisecond already passed this makes 499: 65535 - 499 = 65036, which is 0xFE0C.
  platform::AdvanceVirtualTime(498'000'000);
  EXPECT_EQ(ReadCounter1(), 0xFE0C) << "500 ms: the driver's default limit";
  // A pair of reads is one reading, even when a millisecond passes between them.
  uint8_t low = PortRead(kCounter1);
  platform::AdvanceVirtualTime(1'000'000);
  // The high byte comes from the reading saved with the low one, so the millisecond in between
  // shows only in the next pair.
  EXPECT_EQ(low | (PortRead(kCounter1) << 8), 0xFE0C);
  EXPECT_EQ(ReadCounter1(), 0xFE0B);
}

TEST_F(EmulatedCard, Counter1ReloadsAndLatches) {
  Write(kTimerControl, {0x74});
  Write(kCounter1, {0x03, 0x00});
  std::vector<int> seen;
  for (int ms = 0; ms < 5; ++ms) {
    // The value is read before the clock moves, so the first one is the full count at 0 ms.
    seen.push_back(ReadCounter1());
    platform::AdvanceVirtualTime(1'000'000);
  }
  EXPECT_EQ(seen, (std::vector<int>{3, 2, 1, 3, 2})) << "a rate generator reloads its count";

  // No control word is needed for a new count: the mode set above still holds.
  Write(kCounter1, {0x00, 0x01});  // 256, loaded now
  platform::AdvanceVirtualTime(5'000'000);
  PortWrite(kTimerControl, 0x40);  // latch counter 1
  platform::AdvanceVirtualTime(3'000'000);
  // The first pair gives the latched 256 - 5 = 251 and uses the latch up; the second gives the
  // running 256 - 8 = 248.
  EXPECT_EQ(ReadCounter1(), 251);
  EXPECT_EQ(ReadCounter1(), 248);
}

}  // namespace
}  // namespace tonquil::devices
