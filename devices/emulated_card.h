// The emulated Music Feature Card: what the interface driver uses of the card, at the
// level of its I/O ports.
//
// Ports from the unit's base: +0 the reply word's low 8 bits (reading takes the word),
// +1 a byte to the card, +2 status, +3 the interface control register, +5 counter 1 of
// the 8253 timer, +6 counter 2, +7 the timer's control word, +8 the mode register.
// In command mode (mode register 0x10) the bytes are card commands, answered with
// nine-bit reply words; in data mode (0x00) they are MIDI bytes, assembled into
// messages for the card's output. Counter 1 counts down once per millisecond of the
// monotonic clock (virtual time included).
#pragma once
#include <cstdint>

#include "outputs/midi_sink.h"

namespace tonquil::devices {

constexpr uint16_t kCardUnit0Base = 0x2A20;
constexpr uint16_t kCardUnit1Base = 0x2A30;

// Status port bits.
constexpr uint8_t kCardCanTakeByte = 0x02;
constexpr uint8_t kCardOutputInterruptEnable = 0x04;
constexpr uint8_t kCardInputInterruptEnable = 0x10;
constexpr uint8_t kCardReplyWaiting = 0x20;
constexpr uint8_t kCardReplyNinthBit = 0x80;

// Puts unit 0 or 1 on the bus, just switched on: data mode, no reply waiting, the
// interrupt enables as given (bits 2 and 4 of the status port). Its messages go to
// output.message; a unit already there is replaced.
void AddEmulatedCard(int unit, const outputs::MidiSink& output, uint8_t interrupt_enables = 0);
void RemoveEmulatedCards();
bool EmulatedCardPresent(int unit);

}  // namespace tonquil::devices
