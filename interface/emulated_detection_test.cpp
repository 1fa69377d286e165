// Detection against the platform's emulated card and MPU-401: the driver finds them,
// sets them up, and its silence sweep reaches their output as 32 messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/emulated_card.h"
#include "devices/emulated_mpu.h"
#include "devices/port_bus.h"
#include "interface/input_queue.h"
#include "interface/interface_setup.h"
#include "interface/port_access.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "platform/time_source.h"

namespace tonquil::interface {
namespace {

// Runs detection from end to end against the emulated devices, with one sink recording what they
// put out. SetUp empties the bus, switches to virtual time and captures the text before a test
// adds its devices; InterfaceInit then probes them, and AllNotesOff must come out of the sink as
// whole messages. The exit steps run last in each test, because they change the device state that
// the closing checks look at. TearDown takes the devices away while the fixture is still alive,
// since the sink's callbacks hold its this pointer.
class EmulatedDetection : public ::testing::Test {
 protected:
  void SetUp() override {
    devices::RemoveAllPortDevices();
    platform::UseVirtualTime();
    platform::SetVirtualStepPerRead(10'000);
    platform::ResetTextOutputForTest();
    platform::CaptureTextOutputForTest(&out_, &console_);
    platform::SetExitStep(nullptr);
    QueueClear();
    ResetPortAccess();
    sink_.name = "test";
    sink_.message = [this](int64_t, const uint8_t* bytes, std::size_t n) { messages_.emplace_back(bytes, bytes + n); };
    sink_.silence = [this](int64_t) { ++silenced_; };
  }
  void TearDown() override {
    devices::RemoveEmulatedCards();
    devices::RemoveEmulatedMpu();
    devices::RemoveAllPortDevices();
    platform::SetExitStep(nullptr);
    platform::ResetTextOutputForTest();
  }

  // Builds 2 x 16 = 32 messages of three bytes, from B0 7B 00 to BF 7B 00 and then the same again;
  // the order counts in the comparison.
  std::vector<std::vector<uint8_t>> SweepMessages() {
    std::vector<std::vector<uint8_t>> expected;
    for (int pass = 0; pass < 2; ++pass)
      for (int channel = 0; channel < 16; ++channel)
        expected.push_back({static_cast<uint8_t>(0xB0 + channel), 0x7B, 0});
    return expected;
  }

  std::string out_, console_;
  outputs::MidiSink sink_;
  std::vector<std::vector<uint8_t>> messages_;
  int silenced_ = 0;
};

// In the trace ">" marks a word sent and "<" a reply, so "<1D00" is the reply 1D0 followed by
// CardMode's result 0. The status words are left out of the checks: just the start, the status
// command and the last 15 characters are compared.
TEST_F(EmulatedDetection, FindsTheCardAtUnit0) {
  devices::AddEmulatedCard(0, sink_, MfcOutputEnableBit | MfcInputEnableBit);
  devices::AddEmulatedMpu(sink_);
  InterfaceInit({.trace = true});
  const std::string probe = " initmfc Check unit 0 cardmode:>1D0<1D00 setpath>1E2>F>F>F>F>0 wait:1E2<1E2";
  EXPECT_EQ(out_.substr(0, probe.size()), probe);
  EXPECT_NE(out_.find(" getstatus>1D3 wait:1D3<1D3"), std::string::npos);
  EXPECT_EQ(out_.substr(out_.size() - 15), "-ok selectmfc:0");
  EXPECT_TRUE(MfcActive);
  EXPECT_FALSE(MpuFound) << "the MPU-401 is not checked when a card answers";
  EXPECT_EQ(console_, "");

  AllNotesOff();
  EXPECT_EQ(messages_, SweepMessages());
  platform::RunExitSteps();
  uint8_t status = devices::PortRead(MfcUnit0Base + MfcStatusPort);
  EXPECT_EQ(status & (MfcOutputEnableBit | MfcInputEnableBit), MfcOutputEnableBit | MfcInputEnableBit)
      << "the exit step restores the interrupt enables";
}

TEST_F(EmulatedDetection, FindsTheMpuWhenNoCardIsThere) {
  devices::AddEmulatedMpu(sink_);
  InterfaceInit({.trace = true});
  EXPECT_EQ(out_, " initmfc check mpu- wait:FE<FE>FF wait:FE<FE>3FTRUE");
  EXPECT_TRUE(MpuFound);
  AllNotesOff();
  EXPECT_EQ(messages_, SweepMessages());
  // The silence callback may have run before this point, so the test asks for an increase and not
  // for a fixed count.
  int before = silenced_;
  platform::RunExitSteps();
  EXPECT_GT(silenced_, before) << "the reset at exit silences the output";
}

}  // namespace
}  // namespace tonquil::interface
