// Port access: the two kinds of time-out, card and MPU-401 replies and writes, the
// input queue in front of the ports, command mode and the trace fragments.
#include "interface/port_access.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "devices/port_bus.h"
#include "interface/input_queue.h"
#include "interface/scripted_devices_test.h"
#include "platform/keyboard.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "platform/time_source.h"

namespace tonquil::interface {
namespace {

using testing::AddScriptedCard;
using testing::AddScriptedMpu;
using testing::BusAccess;
using testing::BusLog;
using testing::BusWrites;

class PortAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetBus();
    platform::UseVirtualTime();
    platform::SetVirtualStepPerRead(10'000);  // 10 µs a reading: a 500 ms wait takes 50,000 polls
    platform::ResetTextOutputForTest();
    platform::CaptureTextOutputForTest(&out_, &console_);
    platform::BindTextOutputToStdout();  // as the trace option does
    QueueClear();
    ResetPortAccess();
  }
  void TearDown() override {
    platform::ResetTextOutputForTest();
    devices::RemoveAllPortDevices();
  }

  // A card at unit 0 in use, its counter 1 reading whatever reading_ holds.
  testing::ScriptedCard& UseCardWithScriptedTimer() {
    testing::ScriptedCard& card = AddScriptedCard(MfcUnit0Base);
    card.timer = [this] { return reading_; };
    MfcActive = true;
    MfcBase = MfcUnit0Base;
    return card;
  }

  // Tests until TimedOut holds, at most limit tests; the number of the expiring test, or 0.
  int TestsUntilExpired(int limit) {
    for (int n = 1; n <= limit; ++n)
      if (TimedOut()) return n;
    return 0;
  }

  std::string out_, console_;
  uint16_t reading_ = 0xFFFF;
};

TEST_F(PortAccess, TimeOfDayMillisecondsWrapEvery65536) {
  struct Case {
    platform::TimeOfDay tod;
    int32_t ms;
  } cases[] = {
      {{0, 0, 0, 0}, 0}, {{0, 1, 5, 53}, 65530}, {{0, 1, 5, 54}, 4}, {{12, 0, 0, 0}, 11776}, {{23, 59, 59, 99}, 23542},
  };
  platform::SetVirtualStepPerRead(0);
  for (const Case& c : cases) {
    platform::SetVirtualTimeOfDay(c.tod);
    EXPECT_EQ(TimeOfDayMs16(), c.ms) << c.tod.hour << ":" << c.tod.minute << ":" << c.tod.second;
  }
}

TEST_F(PortAccess, CardTimerProgramsCounterOneThenReadsItsStart) {
  UseCardWithScriptedTimer();
  reading_ = 0xFFFE;
  StartTimeout(500);
  EXPECT_EQ(LimitHigh, 254);
  EXPECT_EQ(LimitLow, 12);
  EXPECT_EQ(PollCountdown, 10000);
  std::vector<BusAccess> expected = {{true, 0x2A27, 0x74}, {true, 0x2A25, 0xFF},  {true, 0x2A25, 0xFF},
                                     {true, 0x2A27, 0xB6}, {true, 0x2A26, 0x00},  {true, 0x2A26, 0x08},
                                     {true, 0x2A27, 0x80}, {false, 0x2A25, 0xFE}, {false, 0x2A25, 0xFF}};
  EXPECT_EQ(BusLog, expected);
  EXPECT_EQ(StartLow, 0xFE);
  EXPECT_EQ(StartHigh, 0xFF);
}

// Under steady polling of a counter that counts down one per test from 0xFFFF, the wait
// first expires when the counter reads 65536 - limit (for limit 1 that is the start
// reading, which has not moved: the next one).
TEST_F(PortAccess, CardTimerLimitsAndFirstExpiringReading) {
  struct Case {
    int16_t limit;
    uint16_t high, low, first;
  } cases[] = {{500, 254, 12, 0xFE0C},
               {1, 255, 255, 0xFFFE},
               {256, 255, 0, 0xFF00},
               {257, 254, 255, 0xFEFF},
               {32767, 128, 1, 0x8001}};
  UseCardWithScriptedTimer();
  for (const Case& c : cases) {
    reading_ = 0xFFFF;
    StartTimeout(c.limit);
    EXPECT_EQ(LimitHigh, c.high) << c.limit;
    EXPECT_EQ(LimitLow, c.low) << c.limit;
    while (!TimedOut() && reading_ > 0) --reading_;
    EXPECT_EQ(reading_, c.first) << c.limit;
  }
}

TEST_F(PortAccess, CardTimerComparesTheTwoBytesSeparately) {
  struct Case {
    uint16_t reading;
    bool expired;
  } cases[] = {
      {0xFE0D, false}, {0xFE0C, true},
      {0xFD05, true},  {0xFD20, false},  // below 0xFE0C as one number, but its low byte is above 12
      {0xFF0C, false},                   // high byte above 254
      {0xFFFF, false},                   // not moved from the start reading
  };
  UseCardWithScriptedTimer();
  for (const Case& c : cases) {
    reading_ = 0xFFFF;
    StartTimeout(500);
    reading_ = c.reading;
    EXPECT_EQ(TimedOut(), c.expired) << std::hex << c.reading;
    EXPECT_EQ(TimeoutExpired, c.expired);
  }
}

TEST_F(PortAccess, CardTimerThatNeverMovesExpiresAtTest10001) {
  UseCardWithScriptedTimer();
  for (int16_t limit : {int16_t{500}, int16_t{0}, int16_t{-3}}) {
    StartTimeout(limit);
    EXPECT_EQ(TestsUntilExpired(20000), 10001) << limit;
  }
}

TEST_F(PortAccess, CardTimerLimitOfZeroOrLessKeepsThePreviousWait) {
  UseCardWithScriptedTimer();
  reading_ = 0xFFF0;
  StartTimeout(300);
  (void)TimedOut();
  (void)TimedOut();
  std::size_t accesses = BusLog.size();
  for (int16_t limit : {int16_t{0}, int16_t{-1}, int16_t{-32768}}) {
    StartTimeout(limit);
    EXPECT_EQ(BusLog.size(), accesses) << "no port is touched, limit " << limit;
    EXPECT_EQ(PollCountdown, 10000);
    EXPECT_FALSE(TimeoutExpired);
    EXPECT_EQ(LimitHigh, 254);
    EXPECT_EQ(LimitLow, 212);
    EXPECT_EQ(StartLow, 0xF0);
    EXPECT_EQ(StartHigh, 0xFF);
  }
}

// Before any positive limit, a limit of 0 waits with the default limit's bounds.
TEST_F(PortAccess, CardTimerFirstWaitWithoutLimitUsesTheDefaultBounds) {
  UseCardWithScriptedTimer();
  StartTimeout(0);
  EXPECT_TRUE(BusLog.empty());
  while (!TimedOut() && reading_ > 0) --reading_;
  EXPECT_EQ(reading_, 0xFE0C);
}

// A counter that runs but never meets its limits: after the 10,000-test guard, the
// wait ends once the time of day shows that the limit has passed again.
TEST_F(PortAccess, CardTimerThatRunsButNeverMeetsItsLimitsStillEnds) {
  testing::ScriptedCard& card = UseCardWithScriptedTimer();
  platform::SetVirtualStepPerRead(0);
  int readings = 0;
  card.timer = [&readings] {
    platform::AdvanceVirtualTime(100'000);  // 0.1 ms a test
    // 0xFFFF at the start, then always moved but with the high byte above 254.
    return static_cast<uint16_t>(readings++ == 0 ? 0xFFFF : 0xFFFE - readings % 2);
  };
  StartTimeout(500);
  int n = TestsUntilExpired(100000);
  // The guard runs out at test 10,001; then more than 500 ms of time of day (0.1 ms a test).
  EXPECT_GT(n, 10001 + 5000);
  EXPECT_LE(n, 10001 + 5100 + 1);
  EXPECT_TRUE(TimeoutExpired);
}

TEST_F(PortAccess, TimeOfDayWaits) {
  struct Case {
    const char* what;
    platform::TimeOfDay start;
    int16_t limit;
    int advance_ms;  // between the start and the test
    bool expired;
  } cases[] = {
      {"limit 0, same reading", {12, 0, 0, 0}, 0, 0, false},
      {"limit 0, next hundredth", {12, 0, 0, 0}, 0, 10, true},
      {"negative limit, at once", {12, 0, 0, 0}, -1, 0, true},
      {"500 ms elapsed of 500", {12, 0, 0, 0}, 500, 500, false},
      {"510 ms elapsed of 500", {12, 0, 0, 0}, 500, 510, true},
      {"reading wraps 65530 to 4", {0, 1, 5, 53}, 500, 10, true},
      {"reading wraps, limit 32767", {0, 1, 5, 53}, 32767, 10, true},
  };
  platform::SetVirtualStepPerRead(0);
  for (const Case& c : cases) {
    platform::SetVirtualTimeOfDay(c.start);
    StartTimeout(c.limit);
    EXPECT_EQ(LimitMs, c.limit);
    platform::AdvanceVirtualTime(int64_t{c.advance_ms} * 1'000'000);
    EXPECT_EQ(TimedOut(), c.expired) << c.what;
  }
  EXPECT_TRUE(BusLog.empty()) << "the time-of-day wait touches no port";
}

TEST_F(PortAccess, WaitsGiveWayToAPendingSignal) {
  // A silent interface must not hold up a stop: with a signal pending, every wait ends at its first test.
  for (bool card : {true, false}) {
    ResetPortAccess();
    if (card) UseCardWithScriptedTimer();
    StartTimeout(500);
    EXPECT_FALSE(TimedOut());
    platform::RaiseSignalForTest(15);
    EXPECT_TRUE(TimedOut()) << (card ? "card timer" : "time of day");
    platform::ClearSignalForTest();
  }
}

// In real time a wait for an interface that never answers sleeps between its tests,
// so it takes its time-out in a few dozen tests, and a key ends it at once.
TEST_F(PortAccess, RealTimeWaitSleepsAndGivesWayToAKey) {
  platform::UseSystemTime();
  platform::UseTestKeyboard(true);
  StartTimeout(60);
  auto start = std::chrono::steady_clock::now();
  int tests = 1;
  while (!TimedOut()) ++tests;
  // Where the 16-bit reading wraps (once in 65.5 s) the wait ends early, as it should.
  if (TimeOfDayMs16() > StartMs) {
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60)) << "the time-out stays";
  }
  EXPECT_LE(tests, 60 / 5 + 10) << "a test every few milliseconds, not a spin";
  platform::PushTestKey('x', 1);  // comes while the first test sleeps
  StartTimeout(500);
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(TimedOut()) << "the key ends the wait";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  platform::UseTestKeyboard(false);
  platform::UseVirtualTime();
}

TEST_F(PortAccess, CardWordWithTheNinthBitAndATimedOutRead) {
  testing::ScriptedCard& card = UseCardWithScriptedTimer();
  TraceOn = true;
  card.replies = {0x1D0, 0x07};
  EXPECT_EQ(ReadReply(), 464);
  EXPECT_EQ(LastReply, 464);
  EXPECT_EQ(ReadReply(), 7);
  EXPECT_EQ(ReadReply(), -1);  // nothing more: the still counter expires at test 10,001
  EXPECT_EQ(LastReply, -1);
  EXPECT_TRUE(TimeoutExpired);
  EXPECT_EQ(out_, "<1D0<7<-1");
}

TEST_F(PortAccess, ReadyCardTakesAByteWithoutStartingATimeout) {
  testing::ScriptedCard& card = UseCardWithScriptedTimer();
  InterfaceSend(0x190);  // only the low 8 bits are written
  std::vector<BusAccess> expected = {{false, 0x2A22, 0x02}, {true, 0x2A21, 0x90}};
  EXPECT_EQ(BusLog, expected);
  EXPECT_EQ(card.midi, std::vector<uint8_t>{0x90});
}

TEST_F(PortAccess, ByteIsWrittenEvenWhenTheWaitExpires) {
  testing::ScriptedCard& card = UseCardWithScriptedTimer();
  card.can_take_byte = false;
  InterfaceSend(0x90);
  EXPECT_TRUE(TimeoutExpired);
  EXPECT_EQ(card.midi, std::vector<uint8_t>{0x90});

  ResetPortAccess();  // the MPU-401, with the time-of-day time-out
  testing::ScriptedMpu& mpu = AddScriptedMpu();
  mpu.always_busy = true;
  InterfaceSend(0x3C);
  EXPECT_TRUE(TimeoutExpired);
  EXPECT_EQ(mpu.data, std::vector<uint8_t>{0x3C});
}

TEST_F(PortAccess, MpuCommandTraceWithAndWithoutAcknowledge) {
  struct Case {
    bool present;
    const char* trace;
  } cases[] = {{true, " wait:FE<FE>FF"}, {false, " wait:FE<-1>FF"}};
  for (const Case& c : cases) {
    testing::ResetBus();
    if (c.present) AddScriptedMpu();
    ResetPortAccess();
    TraceOn = true;
    out_.clear();
    SetCommandMode();
    int64_t before = platform::MonotonicNanos();
    InterfaceSend(0xFF);
    EXPECT_EQ(out_, c.trace);
    EXPECT_EQ(BusWrites(), (std::vector<BusAccess>{{true, 0x331, 0xFF}})) << "the command port";
    EXPECT_GE(platform::MonotonicNanos() - before, 100'000'000) << "the pause after a command";
    EXPECT_EQ(LastReply, c.present ? 0xFE : -1);
  }
}

TEST_F(PortAccess, MpuDataByteGoesToTheDataPortAtTheGivenBase) {
  MpuBase = 0x300;
  testing::ScriptedMpu& mpu = AddScriptedMpu(0x300);
  TraceOn = true;
  InterfaceSend(0x1C0);
  EXPECT_EQ(BusLog, (std::vector<BusAccess>{{false, 0x301, 0xBF}, {true, 0x300, 0xC0}}))
      << "one status read, one write";
  EXPECT_EQ(mpu.data, std::vector<uint8_t>{0xC0});
  EXPECT_TRUE(mpu.commands.empty());
  EXPECT_EQ(out_, ">1C0");
}

// A busy MPU-401 with bytes waiting: they move to the queue before the byte goes out,
// and the next replies come from the queue, oldest first, without touching a port.
TEST_F(PortAccess, BytesWaitingAtABusyMpuAreQueuedAndHandedOutFirst) {
  testing::ScriptedMpu& mpu = AddScriptedMpu();
  mpu.busy_reads = 2;
  mpu.input = {0x90, 0x3C};
  InterfaceSend(0x80);
  EXPECT_EQ(mpu.data, std::vector<uint8_t>{0x80});
  ASSERT_EQ(InputQueue.Count, 2);

  TraceOn = true;
  mpu.input = {0x55};
  LastReply = 77;
  std::size_t accesses = BusLog.size();
  EXPECT_EQ(ReadReply(), 0x90);
  EXPECT_EQ(ReadReply(), 0x3C);
  EXPECT_EQ(BusLog.size(), accesses) << "queued replies read no port";
  EXPECT_EQ(LastReply, 77);
  EXPECT_EQ(ReadReply(), 0x55);
  EXPECT_EQ(LastReply, 0x55);
  EXPECT_EQ(out_, "<90<3C<55");
}

TEST_F(PortAccess, AcknowledgeWaitReadsTheQueueFirst) {
  testing::ScriptedMpu& mpu = AddScriptedMpu();
  QueuePut(0xF8);
  TraceOn = true;
  SetCommandMode();
  InterfaceSend(0x3F);
  EXPECT_EQ(out_, " wait:FE<F8<FE>3F");
  EXPECT_EQ(mpu.commands, std::vector<uint8_t>{0x3F});
}

// A device that streams other bytes for ever: the wait gives up after a bounded number of replies.
TEST_F(PortAccess, WaitForReplyEndsOnAnEndlessStreamOfOtherReplies) {
  int reads = 0;
  devices::PortDevice streamer;
  streamer.first_port = 0x330;
  streamer.last_port = 0x331;
  streamer.read = [&reads](uint16_t port) -> uint8_t {
    if (port == 0x331) return 0x00;  // a byte always waiting
    ++reads;
    return 0xF8;
  };
  devices::AddPortDevice(streamer);
  WaitForReply(0xFE);
  EXPECT_EQ(reads, MaxRepliesPerWait);
  EXPECT_EQ(LastReply, 0xF8);
}

TEST_F(PortAccess, CommandAndDataModeWriteTheCardModeRegister) {
  testing::ScriptedCard& card = UseCardWithScriptedTimer();
  SetCommandMode();
  EXPECT_TRUE(CommandMode);
  EXPECT_EQ(card.mode, 0x10);
  SetDataMode();
  EXPECT_FALSE(CommandMode);
  EXPECT_EQ(BusWrites(), (std::vector<BusAccess>{{true, 0x2A28, 0x10}, {true, 0x2A28, 0x00}}));

  testing::ResetBus();
  MfcActive = false;  // the MPU-401's modes touch no port
  SetCommandMode();
  EXPECT_TRUE(CommandMode);
  SetDataMode();
  EXPECT_FALSE(CommandMode);
  EXPECT_TRUE(BusLog.empty());
}

}  // namespace
}  // namespace tonquil::interface
