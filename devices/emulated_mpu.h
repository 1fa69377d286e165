// The emulated MPU-401: the external MIDI port, at the level of its I/O ports.
//
// Base+0 is the data port, base+1 the status port when read and the command port when
// written. Every command is acknowledged with 0xFE, which then waits at the data port;
// 0x3F enters UART mode, in which data bytes are assembled into messages for the
// output; 0xFF resets it (out of UART mode, its output silenced).
#pragma once
#include <cstdint>

#include "outputs/midi_sink.h"

namespace tonquil::devices {

constexpr uint16_t kMpuBase = 0x330;

// Status port bits.
constexpr uint8_t kMpuNothingToRead = 0x80;  // clear while a byte waits at the data port
constexpr uint8_t kMpuCannotTake = 0x40;     // set while no byte can be written

// Puts the MPU-401 on the bus at kMpuBase, just reset; an MPU-401 already there is
// replaced. Its messages go to output.message; a reset calls output.silence.
void AddEmulatedMpu(const outputs::MidiSink& output);
void RemoveEmulatedMpu();
bool EmulatedMpuPresent();

}  // namespace tonquil::devices
