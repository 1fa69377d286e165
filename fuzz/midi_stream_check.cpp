// The MIDI 1.0 stream checker: a receiver's parser that reports the first byte it
// cannot place.
#include "fuzz/midi_stream_check.h"

#include <cstdio>

namespace tonquil::fuzz {

namespace {
constexpr uint8_t kExclusiveStart = 0xF0;
constexpr uint8_t kExclusiveEnd = 0xF7;

bool IsRealTime(uint8_t b) { return b >= 0xF8 && b != 0xF9 && b != 0xFD; }
bool IsUndefined(uint8_t b) { return b == 0xF4 || b == 0xF5 || b == 0xF9 || b == 0xFD; }

// Data bytes that follow a channel or system common status byte.
int DataBytesOf(uint8_t status) {
  // Only the high nibble counts here, the low one being the channel: 0xC5 gives 1, 0x93 gives 2.
  if (status < 0xF0) {
    uint8_t kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
  }
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 1;
    case 0xF2:
      return 2;
    // CheckMidiStream deals with 0xF0, 0xF7 and the undefined bytes before it asks, so only 0xF6
    // gets here.
    default:
      return 0;  // 0xF6
  }
}

// Takes the check by value and returns it, so the counts gathered before the error stay in the
// result.
MidiStreamCheck Fail(MidiStreamCheck check, std::size_t offset, const char* reason) {
  check.well_formed = false;
  check.offset = offset;
  check.reason = reason;
  return check;
}
}  // namespace

MidiStreamCheck CheckMidiStream(const uint8_t* bytes, std::size_t n) {
  MidiStreamCheck check;
  uint8_t running = 0;  // channel status in force; 0 none
  int missing = 0;      // data bytes the current message still needs
  bool in_exclusive = false;

  for (std::size_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    if (b < 0x80) {
      if (in_exclusive) continue;
      if (missing == 0) {
        // A new message under running status.
        if (running == 0) return Fail(check, i, "data byte without a status in force");
        // Running status: 90 3C 40 3E 40 counts two messages, as the fourth byte finds nothing
        // missing and starts again from 0x90 with two bytes due.
        missing = DataBytesOf(running);
      }
      if (--missing == 0) ++check.messages;
      continue;
    }
    // Tested before the checks on open messages, so a clock byte between two data bytes leaves
    // missing, running and in_exclusive untouched.
    if (IsRealTime(b)) {
      ++check.messages;
      continue;
    }
    if (IsUndefined(b)) return Fail(check, i, "undefined status byte");
    if (missing > 0) return Fail(check, i, "status byte inside an incomplete message");
    if (in_exclusive) {
      in_exclusive = false;
      ++check.messages;
      // 0xF7 is used up by closing the message; another status byte closes it too, then goes on
      // below to start its own, a new 0xF0 included.
      if (b == kExclusiveEnd) continue;
      ++check.exclusive_ended_by_status;
    } else if (b == kExclusiveEnd) {
      return Fail(check, i, "end of exclusive without an exclusive message");
    }
    if (b == kExclusiveStart) {
      in_exclusive = true;
      running = 0;
      continue;
    }
    missing = DataBytesOf(b);
    if (b < 0xF0) {
      running = b;
    } else {
      running = 0;
      // A message without data bytes is complete at once; the others are counted when their last
      // data byte arrives.
      if (missing == 0) ++check.messages;
    }
  }
  if (missing > 0) return Fail(check, n, "stream ends inside a message");
  if (in_exclusive) return Fail(check, n, "stream ends inside an exclusive message");
  return check;
}

std::string DescribeMidiStreamError(const MidiStreamCheck& check, const uint8_t* bytes, std::size_t n) {
  if (check.well_formed) return "well-formed";
  char line[64];
  std::string text;
  if (check.offset < n) {
    std::snprintf(line, sizeof line, "offset %zu (byte %02X): ", check.offset, bytes[check.offset]);
  } else {
    std::snprintf(line, sizeof line, "offset %zu (end): ", check.offset);
  }
  text = line;
  text += check.reason;
  text += "; bytes";
  // Shows up to 16 bytes before the offset and 8 from it on: offset 20 of 100 prints bytes 4 to
  // 27. An error at the end has no byte to bracket.
  std::size_t from = check.offset >= 16 ? check.offset - 16 : 0;
  std::size_t to = check.offset + 8 < n ? check.offset + 8 : n;
  for (std::size_t i = from; i < to; ++i) {
    std::snprintf(line, sizeof line, i == check.offset ? " [%02X]" : " %02X", bytes[i]);
    text += line;
  }
  return text;
}

}  // namespace tonquil::fuzz
