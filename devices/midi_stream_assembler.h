// The MIDI stream assembler: turns the byte stream that an emulated device receives
// into complete messages for an output.
//
// It keeps running status (a data byte after a channel message continues it), gathers
// a system-exclusive message whole (F0 ... F7), hands out a real-time byte (F8..FF) at
// once even in the middle of another message, and drops a message that a new status
// byte cuts short.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "outputs/midi_sink.h"

namespace tonquil::devices {

// The longest system-exclusive message passed on (outputs/midi_sink.h); a longer one
// is dropped whole, so that no receiver gets a part of it.
using outputs::kMaxSysexLength;

struct MidiStreamAssembler {
  uint8_t running_status = 0;  // 0: none
  uint8_t message[3] = {};     // the message being gathered, status first
  int length = 0;              // bytes of message held
  int expected = 0;            // bytes the message needs in all
  bool in_sysex = false;
  bool sysex_overflow = false;
  std::size_t sysex_length = 0;
  // Only its first sysex_length bytes are read. Left as it is: the 64 KiB of each
  // device's assembler are not written at start-up, so a run that never sends a
  // system-exclusive message never touches them.
  uint8_t sysex[kMaxSysexLength];
};

using MidiMessageHandler = std::function<void(const uint8_t* bytes, std::size_t n)>;

// Back to the state of a device just switched on: no running status, nothing gathered.
void ResetAssembler(MidiStreamAssembler& assembler);
// Takes one byte; calls deliver for each message that the byte completes (none, one,
// or two: a status byte that closes a system-exclusive message may complete a message
// of its own).
void AssembleMidiByte(MidiStreamAssembler& assembler, uint8_t byte, const MidiMessageHandler& deliver);

}  // namespace tonquil::devices
