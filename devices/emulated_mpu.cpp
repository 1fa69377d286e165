// The emulated MPU-401.
#include "devices/emulated_mpu.h"

#include "devices/due_time.h"
#include "devices/midi_stream_assembler.h"
#include "devices/port_bus.h"
#include "platform/time_source.h"

namespace tonquil::devices {

namespace {
// Answers the two ports of one MPU-401 held in a single global state. A command write changes the
// mode and queues an acknowledge, which the data port hands out in order while the status port
// tells whether one waits. Data writes go through the stream assembler to the output, but only
// once UART mode has been entered. A reset drops the queued bytes and the half-gathered message
// before it acknowledges, so its 0xFE is the first byte read afterwards.
constexpr uint8_t kCommandReset = 0xFF;
constexpr uint8_t kCommandUartMode = 0x3F;
constexpr uint8_t kAcknowledge = 0xFE;
constexpr int kInputSlots = 16;

struct Mpu {
  bool present = false;
  int bus_id = 0;
  outputs::MidiSink output;
  bool uart = false;
  uint8_t input[kInputSlots] = {};  // bytes waiting to be read at the data port
  int input_head = 0;
  int input_count = 0;
  MidiStreamAssembler assembler;
};

Mpu g_mpu;

void PushInput(uint8_t byte) {
  if (g_mpu.input_count == kInputSlots) return;  // a real MPU-401 drops what overflows too
  g_mpu.input[(g_mpu.input_head + g_mpu.input_count) % kInputSlots] = byte;
  ++g_mpu.input_count;
}

void Command(uint8_t command) {
  if (command == kCommandReset) {
    g_mpu.uart = false;
    // Setting the count to 0 is enough to empty the ring; the head may stand anywhere, as new
    // bytes are placed relative to it.
    g_mpu.input_count = 0;
    ResetAssembler(g_mpu.assembler);
    // The silence is given the present time, not MessageDeliveryTime, so no due time or output
    // latency is added to it.
    if (g_mpu.output.silence) g_mpu.output.silence(platform::MonotonicNanos());
  } else if (command == kCommandUartMode) {
    g_mpu.uart = true;
  }
  // A command that is not handled above still gets its acknowledge, so a driver waiting for one
  // does not hang.
  PushInput(kAcknowledge);
}

uint8_t MpuRead(uint16_t port) {
  // kMpuCannotTake is never set, since a written byte is dealt with at once.
  if (port == kMpuBase + 1) return g_mpu.input_count > 0 ? 0 : kMpuNothingToRead;
  if (g_mpu.input_count == 0) return 0xFF;
  uint8_t byte = g_mpu.input[g_mpu.input_head];
  g_mpu.input_head = (g_mpu.input_head + 1) % kInputSlots;
  --g_mpu.input_count;
  return byte;
}

void MpuWrite(uint16_t port, uint8_t value) {
  if (port == kMpuBase + 1) {
    Command(value);
  } else if (g_mpu.uart) {
    AssembleMidiByte(g_mpu.assembler, value, [](const uint8_t* bytes, std::size_t n) {
      if (g_mpu.output.message) g_mpu.output.message(MessageDeliveryTime(), bytes, n);
    });
  }
}
}  // namespace

void AddEmulatedMpu(const outputs::MidiSink& output) {
  RemoveEmulatedMpu();
  g_mpu.output = output;
  g_mpu.uart = false;
  g_mpu.input_head = 0;
  g_mpu.input_count = 0;
  ResetAssembler(g_mpu.assembler);
  PortDevice device;
  device.first_port = kMpuBase;
  device.last_port = kMpuBase + 1;
  device.read = MpuRead;
  device.write = MpuWrite;
  g_mpu.bus_id = AddPortDevice(std::move(device));
  g_mpu.present = true;
}

void RemoveEmulatedMpu() {
  if (g_mpu.present) RemovePortDevice(g_mpu.bus_id);
  g_mpu.present = false;
}

bool EmulatedMpuPresent() { return g_mpu.present; }

}  // namespace tonquil::devices
