// The port bus: devices claim ranges; an unclaimed address is an empty slot.
#include "devices/port_bus.h"

#include <gtest/gtest.h>

#include <vector>

namespace tonquil::devices {
namespace {

// One device is laid over part of another, and the values read and writes recorded show which of
// them answered.
PortDevice Fixed(uint16_t first, uint16_t last, uint8_t value, std::vector<int>* writes) {
  PortDevice d;
  d.first_port = first;
  d.last_port = last;
  d.read = [value](uint16_t) { return value; };
  // Packs port and value into one int: 1 written to 0x308 is recorded as 0x30801.
  d.write = [writes](uint16_t port, uint8_t v) { writes->push_back(port * 256 + v); };
  return d;
}

TEST(PortBus, ClaimsRangesLaterClaimsWinAndRemovalUncovers) {
  // The device list outlives a test, so anything left on it could answer here.
  RemoveAllPortDevices();
  std::vector<int> a_writes, b_writes;
  int a = AddPortDevice(Fixed(0x300, 0x30F, 0x11, &a_writes));
  EXPECT_EQ(PortRead(0x2FF), 0xFF);
  EXPECT_EQ(PortRead(0x300), 0x11);
  EXPECT_EQ(PortRead(0x30F), 0x11);
  EXPECT_EQ(PortRead(0x310), 0xFF);
  // Lies inside a's range: 0x308 now goes to b, while 0x309 stays with a.
  int b = AddPortDevice(Fixed(0x308, 0x308, 0x22, &b_writes));
  EXPECT_EQ(PortRead(0x308), 0x22);
  PortWrite(0x308, 1);
  PortWrite(0x309, 2);
  PortWrite(0x400, 3);  // nobody's: ignored
  EXPECT_EQ(b_writes, std::vector<int>{0x308 * 256 + 1});
  EXPECT_EQ(a_writes, std::vector<int>{0x309 * 256 + 2});
  RemovePortDevice(b);
  EXPECT_EQ(PortRead(0x308), 0x11);
  RemovePortDevice(a);
  RemovePortDevice(a);  // twice: nothing happens
  EXPECT_EQ(PortRead(0x308), 0xFF);
}

}  // namespace
}  // namespace tonquil::devices
