// The emulated I/O port bus.
#include "devices/port_bus.h"

#include <vector>

namespace tonquil::devices {

namespace {
// Devices sit in one list in the order they were added, and reads and writes both search it from
// the newest end, so a later device covers an older one until it is removed.
struct Slot {
  int id;
  PortDevice device;
};
std::vector<Slot> g_devices;
int g_next_id = 1;

const PortDevice* Find(uint16_t port) {
  for (auto it = g_devices.rbegin(); it != g_devices.rend(); ++it)
    if (port >= it->device.first_port && port <= it->device.last_port) return &it->device;
  return nullptr;
}
}  // namespace

uint8_t PortRead(uint16_t port) {
  const PortDevice* d = Find(port);
  // A device without a read handler still claims its addresses: they read 0xFF even where an older
  // device lies beneath.
  return (d && d->read) ? d->read(port) : 0xFF;
}

void PortWrite(uint16_t port, uint8_t value) {
  const PortDevice* d = Find(port);
  if (d && d->write) d->write(port, value);
}

int AddPortDevice(PortDevice device) {
  int id = g_next_id++;
  g_devices.push_back({id, std::move(device)});
  return id;
}

void RemovePortDevice(int id) {
  for (auto it = g_devices.begin(); it != g_devices.end(); ++it)
    if (it->id == id) {
      g_devices.erase(it);
      return;
    }
}

void RemoveAllPortDevices() { g_devices.clear(); }

}  // namespace tonquil::devices
