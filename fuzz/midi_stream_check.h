// A checker for the byte stream that the player sends to a MIDI interface: does a
// MIDI 1.0 receiver, reading it byte by byte, understand every byte?
//
// The stream is well-formed when:
// - every data byte (0x00..0x7F) belongs to a message: the channel message whose status
//   is in force (sent, or kept as running status), a system common message, or an open
//   system exclusive message;
// - a channel message (0x80..0xEF) has all its data bytes (one for 0xC0 and 0xD0, two
//   otherwise) before the next status byte; under running status further groups of the
//   same size may follow;
// - a system exclusive message starts with 0xF0 and ends with 0xF7, or with the next
//   status byte that is not a real-time byte (a receiver ends an open exclusive message
//   there; the player sends an exclusive event's bytes as the file stores them, and a
//   file may split one message over several events). 0xF7 with no open message is an
//   error;
// - system exclusive and system common messages (0xF1 song position code, 0xF2 song
//   position, 0xF3 song select, 0xF6 tune request) cancel the running status: the next
//   channel message must begin with its status byte;
// - the undefined status bytes 0xF4, 0xF5, 0xF9 and 0xFD never appear;
// - real-time bytes (0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF) may stand anywhere and change
//   nothing;
// - the stream does not end inside a message (an open exclusive message included).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tonquil::fuzz {

struct MidiStreamCheck {
  bool well_formed = true;
  std::size_t offset = 0;                     // of the first offending byte (the stream's length at its end)
  std::string reason;                         // empty when well-formed
  std::size_t messages = 0;                   // complete messages, real-time bytes included
  std::size_t exclusive_ended_by_status = 0;  // exclusive messages closed without 0xF7
};

MidiStreamCheck CheckMidiStream(const uint8_t* bytes, std::size_t n);

// "offset N (byte XX): reason", with the bytes around the offset, for a fuzzer's report.
std::string DescribeMidiStreamError(const MidiStreamCheck& check, const uint8_t* bytes, std::size_t n);

}  // namespace tonquil::fuzz
