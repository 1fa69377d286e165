// The emulated MPU-401 at the level of its ports.
#include "devices/emulated_mpu.h"

#include <gtest/gtest.h>

#include "devices/port_bus.h"
#include "outputs/recording_sink_test.h"
#include "platform/time_source.h"

namespace tonquil::devices {
namespace {

// Talks to the MPU-401 through its two ports and checks the acknowledges, the mode changes and the
// messages that reach a recording output. Each test begins with a freshly added device under
// virtual time, not yet in UART mode, so a test that sends MIDI must first write 0x3F to the
// command port.
constexpr uint16_t kData = kMpuBase, kStatus = kMpuBase + 1;

class EmulatedMpu : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseVirtualTime();
    RemoveAllPortDevices();
    AddEmulatedMpu(outputs::RecordingSink(out));
  }
  void TearDown() override {
    RemoveEmulatedMpu();
    platform::UseSystemTime();
  }
  void Send(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) PortWrite(kData, b);
  }
  outputs::RecordedOutput out;
};

TEST_F(EmulatedMpu, EveryCommandIsAcknowledged) {
  EXPECT_EQ(PortRead(kStatus) & (kMpuNothingToRead | kMpuCannotTake), kMpuNothingToRead);
  // 0xAC has no effect in the emulation and stands for the commands that are only acknowledged.
  for (uint8_t command : {0xFF, 0x3F, 0xAC, 0xFF}) {
    PortWrite(kStatus, command);
    EXPECT_EQ(PortRead(kStatus) & kMpuNothingToRead, 0) << "after command 0x" << std::hex << int{command};
    EXPECT_EQ(PortRead(kData), 0xFE);
    EXPECT_NE(PortRead(kStatus) & kMpuNothingToRead, 0);
  }
  PortWrite(kStatus, 0x3F);
  // Two commands with no read in between leave two bytes in the queue.
  PortWrite(kStatus, 0x3F);
  EXPECT_EQ(PortRead(kData), 0xFE);
  EXPECT_EQ(PortRead(kData), 0xFE) << "acknowledges wait in order";
  EXPECT_NE(PortRead(kStatus) & kMpuNothingToRead, 0);
}

TEST_F(EmulatedMpu, DataReachesTheOutputOnlyInUartMode) {
  Send({0x90, 0x3C, 0x40});
  EXPECT_TRUE(out.messages.empty()) << "before UART mode the data port takes no MIDI";
  PortWrite(kStatus, 0x3F);
  // The last two bytes form a second note-on by running status.
  Send({0x90, 0x3C, 0x40, 0x3E, 0x40});
  EXPECT_EQ(out.Bytes(), (std::vector<std::vector<uint8_t>>{{0x90, 0x3C, 0x40}, {0x90, 0x3E, 0x40}}));
  EXPECT_EQ(PortRead(kStatus) & kMpuCannotTake, 0);
}

TEST_F(EmulatedMpu, ResetSilencesAndLeavesUartMode) {
  PortWrite(kStatus, 0x3F);
  (void)PortRead(kData);
  Send({0x90, 0x3C});  // half a message when the reset comes
  PortWrite(kStatus, 0xFF);
  EXPECT_EQ(out.silenced, 1);
  EXPECT_EQ(PortRead(kData), 0xFE);
  // The reset has left UART mode, so even the complete note-on in these bytes is ignored.
  Send({0x40, 0x90, 0x3C, 0x40});
  PortWrite(kStatus, 0x3F);
  // The leading 0x40 would complete the note-on begun before the reset if the assembler had kept
  // it; now it belongs to no status and is dropped.
  Send({0x40, 0x80, 0x3C, 0x00});
  EXPECT_EQ(out.Bytes(), (std::vector<std::vector<uint8_t>>{{0x80, 0x3C, 0x00}})) << "nothing of before the reset";
}

TEST_F(EmulatedMpu, AbsentMeansAnEmptySlot) {
  RemoveEmulatedMpu();
  EXPECT_FALSE(EmulatedMpuPresent());
  EXPECT_EQ(PortRead(kStatus), 0xFF);
  // With nothing on the bus, a read gives 0xFF rather than a byte or status of the removed device.
  EXPECT_EQ(PortRead(kData), 0xFF);
}

}  // namespace
}  // namespace tonquil::devices
