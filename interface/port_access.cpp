// Port access to the interfaces: the card and MPU-401 port routines, the two kinds of
// time-out, replies, command and data mode, and the trace fragments.
#include "interface/port_access.h"

#include <string>

#include "common/text_helpers.h"
#include "common/wrap_arith.h"
#include "devices/port_bus.h"
#include "interface/input_queue.h"
#include "platform/keyboard.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "platform/time_source.h"

namespace tonquil::interface {

using common::Sub16;
using common::Sub32;

bool MfcActive = false;
uint16_t MfcBase = MfcUnit0Base;
uint16_t MpuBase = MpuDefaultBase;
int16_t TimeoutMs = DefaultTimeoutMs;
bool TraceOn = false;
bool CommandMode = false;
int16_t LastReply = 0;
bool TimeoutExpired = false;

namespace {
// The card timer's limits for a positive limit: together the 16-bit reading 65536 - limit.
constexpr uint16_t HighLimitFor(int16_t limit) { return static_cast<uint16_t>(255 - (limit - 1) / 256); }
constexpr uint16_t LowLimitFor(int16_t limit) { return static_cast<uint16_t>(255 - (limit - 1) % 256); }
}  // namespace

// Before any positive limit the card timer's limits are those of the default limit,
// taken from a counter loaded with 0xFFFF.
int16_t PollCountdown = CardTimerGuardTests;
uint16_t LimitHigh = HighLimitFor(DefaultTimeoutMs);
uint16_t LimitLow = LowLimitFor(DefaultTimeoutMs);
uint8_t StartHigh = 0xFF;
uint8_t StartLow = 0xFF;
int32_t StartMs = 0;
int32_t LimitMs = 0;

namespace {

// A card-timer wait whose counter runs but never meets its limits would poll for
// ever. Once the 10,000-test guard has run out, the wait also ends when the time of
// day shows that the limit in force (the last positive one, in ms) has passed again.
int16_t CardLimitMs = DefaultTimeoutMs;
bool BackstopArmed = false;
int32_t BackstopStartMs = 0;
// The card timer's counter has not moved since the wait started: until the guard runs
// out, such a wait is counted in tests, not in time, so it must not sleep between them.
bool CounterStill = false;

// In real time a wait that runs on sleeps this long between two tests, instead of
// keeping a processor busy; a key or a signal ends the sleep at once. A time-out still
// ends within a few milliseconds of its limit (the time of day moves in hundredths).
constexpr int64_t kPauseBetweenTestsNs = 5'000'000;

uint16_t MfcPort(uint16_t offset) { return static_cast<uint16_t>(MfcBase + offset); }
uint16_t MpuStatus() { return static_cast<uint16_t>(MpuBase + MpuStatusPort); }

bool MfcWordReady(uint8_t status) { return (status & MfcWordReadyBit) != 0; }
bool MfcCanTakeByte(uint8_t status) { return (status & MfcCanTakeByteBit) != 0; }
bool MpuInputWaiting(uint8_t status) { return (status & MpuNoInputBit) == 0; }
bool MpuOutputReady(uint8_t status) { return (status & MpuNotReadyBit) == 0; }

uint8_t Low8(int16_t value) { return static_cast<uint8_t>(static_cast<uint16_t>(value) & 0xFF); }

// Reads the status port until ready(status) holds; a time-out is started only when
// the first reading is not ready. Returns the last status byte read.
template <typename Ready>
uint8_t WaitOnStatus(uint16_t port, Ready ready) {
  uint8_t status = devices::PortRead(port);
  if (ready(status)) return status;
  StartTimeout(TimeoutMs);
  for (;;) {
    status = devices::PortRead(port);
    if (ready(status) || TimedOut()) return status;
  }
}

int16_t MfcReadWord() {
  TimeoutExpired = false;
  uint8_t status = WaitOnStatus(MfcPort(MfcStatusPort), MfcWordReady);
  int16_t reply = -1;
  if (!TimeoutExpired) {
    reply = devices::PortRead(MfcPort(MfcDataInPort));
    if (status & MfcNinthBit) reply = static_cast<int16_t>(reply + 0x100);
  }
  LastReply = reply;
  return reply;
}

void MfcWriteByte(int16_t value) {
  (void)WaitOnStatus(MfcPort(MfcStatusPort), MfcCanTakeByte);
  devices::PortWrite(MfcPort(MfcDataOutPort), Low8(value));  // written also after a time-out
}

bool MpuByteWaiting() { return MpuInputWaiting(devices::PortRead(MpuStatus())); }

int16_t MpuReadByte() {
  int16_t reply;
  if (MpuInputWaiting(devices::PortRead(MpuStatus()))) {
    reply = devices::PortRead(MpuBase);
  } else {
    StartTimeout(TimeoutMs);
    while (!MpuInputWaiting(devices::PortRead(MpuStatus())) && !TimedOut()) {
    }
    reply = TimeoutExpired ? int16_t{-1} : int16_t{devices::PortRead(MpuBase)};
  }
  LastReply = reply;
  return reply;
}

void MpuWriteByte(int16_t value) {
  uint8_t status = devices::PortRead(MpuStatus());
  TimeoutExpired = false;
  if (!MpuOutputReady(status)) {
    // Bytes the interface holds for us would keep it from taking ours: move them to the queue.
    if (MpuByteWaiting()) {
      StartTimeout(TimeoutMs);
      do {
        int16_t reply = MpuReadByte();
        if (reply >= 0) QueuePut(Low8(reply));
      } while (MpuByteWaiting() && !TimedOut());
    }
    StartTimeout(TimeoutMs);
    while (!MpuOutputReady(devices::PortRead(MpuStatus())) && !TimedOut()) {
    }
  }
  if (CommandMode) {
    devices::PortWrite(MpuStatus(), Low8(value));
    platform::DelayMs(MpuCommandPauseMs);
    WaitForReply(MpuAcknowledge);
  } else {
    devices::PortWrite(MpuBase, Low8(value));
  }
}

void WriteMfcMode(uint8_t mode) {
  if (MfcActive) devices::PortWrite(MfcPort(MfcModePort), mode);
}

bool CardTimerExpired() {
  uint8_t low = devices::PortRead(MfcPort(MfcTimer1Port));
  uint8_t high = devices::PortRead(MfcPort(MfcTimer1Port));
  bool moved = high != StartHigh || low != StartLow;
  CounterStill = !moved && !BackstopArmed;
  PollCountdown = Sub16(PollCountdown, 1);
  if (PollCountdown < 0 && !moved) return true;
  // The two bytes are compared separately, each with its own limit.
  if (moved && low <= LimitLow && high <= LimitHigh) return true;
  if (PollCountdown < 0 || BackstopArmed) {
    if (!BackstopArmed) {
      BackstopArmed = true;
      BackstopStartMs = TimeOfDayMs16();
    } else if (MsSince(BackstopStartMs) > CardLimitMs) {
      return true;
    }
  }
  return false;
}

// A wait that has not run out gives way to a signal or a key, so that the program
// stops promptly even when the interface never answers. In real time it sleeps a
// moment first (the key or signal ending the sleep); in virtual time nothing waits.
bool GiveWay() {
  if (platform::SignalPending() != 0) return true;
  if (platform::VirtualTimeInUse() || (MfcActive && CounterStill)) return false;
  if (platform::WaitForKeyUntil(platform::MonotonicNanos() + kPauseBetweenTestsNs)) return true;
  return platform::SignalPending() != 0;
}

}  // namespace

int32_t TimeOfDayMs16() {
  platform::TimeOfDay t = platform::GetTimeOfDay();
  uint16_t v = static_cast<uint16_t>(t.hour);
  v = static_cast<uint16_t>(v * 60u + static_cast<uint16_t>(t.minute));
  v = static_cast<uint16_t>(v * 60u + static_cast<uint16_t>(t.second));
  v = static_cast<uint16_t>(v * 100u + static_cast<uint16_t>(t.hundredths));
  v = static_cast<uint16_t>(v * 10u);
  return v;
}

int32_t MsSince(int32_t start) {
  int32_t d = Sub32(TimeOfDayMs16(), start);
  return d < 0 ? Sub32(0, d) : d;
}

void Trace(std::string_view fragment) {
  if (TraceOn) platform::WriteText(fragment);
}

void StartTimeout(int16_t limit) {
  TimeoutExpired = false;
  if (!MfcActive) {
    StartMs = TimeOfDayMs16();
    LimitMs = limit;
    return;
  }
  PollCountdown = CardTimerGuardTests;
  BackstopArmed = false;
  if (limit <= 0) return;  // the limits and start reading of the previous wait stay in force
  LimitHigh = HighLimitFor(limit);
  LimitLow = LowLimitFor(limit);
  CardLimitMs = limit;
  devices::PortWrite(MfcPort(MfcTimerControlPort), TimerCounter1Mode2);
  devices::PortWrite(MfcPort(MfcTimer1Port), TimerCounter1Start & 0xFF);
  devices::PortWrite(MfcPort(MfcTimer1Port), TimerCounter1Start >> 8);
  devices::PortWrite(MfcPort(MfcTimerControlPort), TimerCounter2Mode3);
  devices::PortWrite(MfcPort(MfcTimer2Port), TimerCounter2Count & 0xFF);
  devices::PortWrite(MfcPort(MfcTimer2Port), TimerCounter2Count >> 8);
  devices::PortWrite(MfcPort(MfcTimerControlPort), TimerLatchCounter2);
  StartLow = devices::PortRead(MfcPort(MfcTimer1Port));
  StartHigh = devices::PortRead(MfcPort(MfcTimer1Port));
}

bool TimedOut() {
  if (MfcActive)
    TimeoutExpired = CardTimerExpired();
  else
    TimeoutExpired = MsSince(StartMs) > LimitMs;
  if (!TimeoutExpired) TimeoutExpired = GiveWay();
  return TimeoutExpired;
}

void InterfaceSend(int16_t value) {
  if (MfcActive)
    MfcWriteByte(value);
  else
    MpuWriteByte(value);
  if (TraceOn) Trace(">" + common::HexText(value));
}

int16_t ReadReply() {
  int16_t reply;
  if (InputQueue.Count != 0)
    reply = static_cast<int16_t>(QueueGet());
  else if (MfcActive)
    reply = MfcReadWord();
  else
    reply = MpuReadByte();
  if (TraceOn) Trace("<" + common::HexText(reply));
  return reply;
}

void WaitForReply(int16_t wanted) {
  if (TraceOn) Trace(" wait:" + common::HexText(wanted));
  for (int n = 0; n < MaxRepliesPerWait; ++n) {
    int16_t reply = ReadReply();
    if (reply == wanted || reply < 0) return;
  }
}

void SetCommandMode() {
  CommandMode = true;
  WriteMfcMode(MfcCommandModeValue);
}

void SetDataMode() {
  CommandMode = false;
  WriteMfcMode(MfcDataModeValue);
}

void ResetPortAccess() {
  MfcActive = false;
  MfcBase = MfcUnit0Base;
  MpuBase = MpuDefaultBase;
  TimeoutMs = DefaultTimeoutMs;
  TraceOn = false;
  CommandMode = false;
  LastReply = 0;
  TimeoutExpired = false;
  PollCountdown = CardTimerGuardTests;
  LimitHigh = HighLimitFor(DefaultTimeoutMs);
  LimitLow = LowLimitFor(DefaultTimeoutMs);
  StartHigh = 0xFF;
  StartLow = 0xFF;
  StartMs = 0;
  LimitMs = 0;
  CardLimitMs = DefaultTimeoutMs;
  BackstopArmed = false;
  BackstopStartMs = 0;
  CounterStill = false;
}

}  // namespace tonquil::interface
