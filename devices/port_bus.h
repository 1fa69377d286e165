// The emulated I/O port bus: PortRead and PortWrite reach the device that claims the
// address. An address that no device claims reads 0xFF and ignores writes, as an
// empty slot does on a real PC.
#pragma once
#include <cstdint>
#include <functional>

namespace tonquil::devices {

struct PortDevice {
  uint16_t first_port = 0;  // the range of addresses claimed, both ends included
  uint16_t last_port = 0;
  std::function<uint8_t(uint16_t port)> read;
  std::function<void(uint16_t port, uint8_t value)> write;
};

uint8_t PortRead(uint16_t port);
void PortWrite(uint16_t port, uint8_t value);

// Puts a device on the bus; a later claim of the same address takes precedence.
// Returns an id for RemovePortDevice.
int AddPortDevice(PortDevice device);
void RemovePortDevice(int id);
void RemoveAllPortDevices();

}  // namespace tonquil::devices
