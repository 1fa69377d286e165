// The MIDI stream assembler.
#include "devices/midi_stream_assembler.h"

namespace tonquil::devices {

namespace {
constexpr uint8_t kSysexStart = 0xF0;
constexpr uint8_t kSysexEnd = 0xF7;
constexpr uint8_t kTuneRequest = 0xF6;

bool IsStatus(uint8_t b) { return b >= 0x80; }
bool IsRealTime(uint8_t b) { return b >= 0xF8; }
// F9 and FD are undefined real-time bytes and F4, F5 undefined system common bytes.
bool IsUndefined(uint8_t b) { return b == 0xF4 || b == 0xF5 || b == 0xF9 || b == 0xFD; }

// The whole length of a message that starts with status, for those gathered byte by byte.
int MessageLength(uint8_t status) {
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;  // Cx and Dx carry one data byte
  if (status == 0xF2) return 3;                               // song position
  return 2;                                                   // F1 time code, F3 song select
}

// Closes a system-exclusive message that was being gathered; one that outgrew the
// buffer is dropped. A message cut short by a status byte gets its F7 added, as a
// receiver would take it to end there.
void EndSysex(MidiStreamAssembler& a, const MidiMessageHandler& deliver) {
  a.in_sysex = false;
  if (!a.sysex_overflow) {
    a.sysex[a.sysex_length++] = kSysexEnd;  // AddDataByte kept room for it
    deliver(a.sysex, a.sysex_length);
  }
  a.sysex_overflow = false;
  a.sysex_length = 0;
}

void StartMessage(MidiStreamAssembler& a, uint8_t status, const MidiMessageHandler& deliver) {
  a.length = 0;
  a.expected = 0;
  if (status < 0xF0) {
    a.running_status = status;
    a.message[0] = status;
    a.length = 1;
    a.expected = MessageLength(status);
    return;
  }
  a.running_status = 0;  // system common and exclusive messages end running status
  if (status == kSysexStart) {
    a.in_sysex = true;
    a.sysex_overflow = false;
    a.sysex[0] = kSysexStart;
    a.sysex_length = 1;
  } else if (status == kTuneRequest) {
    deliver(&status, 1);
  } else if (status != kSysexEnd && !IsUndefined(status)) {
    a.message[0] = status;
    a.length = 1;
    a.expected = MessageLength(status);
  }
}

void AddDataByte(MidiStreamAssembler& a, uint8_t byte, const MidiMessageHandler& deliver) {
  if (a.in_sysex) {
    if (a.sysex_length + 1 < kMaxSysexLength)  // room is kept for the closing F7
      a.sysex[a.sysex_length++] = byte;
    else
      a.sysex_overflow = true;
    return;
  }
  if (a.length == 0) {
    if (a.running_status == 0) return;  // a data byte with no status to belong to
    a.message[0] = a.running_status;
    a.length = 1;
    a.expected = MessageLength(a.running_status);
  }
  a.message[a.length++] = byte;
  if (a.length == a.expected) {
    deliver(a.message, static_cast<std::size_t>(a.length));
    a.length = 0;
  }
}
}  // namespace

void ResetAssembler(MidiStreamAssembler& assembler) {
  assembler.running_status = 0;
  assembler.length = 0;
  assembler.expected = 0;
  assembler.in_sysex = false;
  assembler.sysex_overflow = false;
  assembler.sysex_length = 0;
}

void AssembleMidiByte(MidiStreamAssembler& a, uint8_t byte, const MidiMessageHandler& deliver) {
  if (!IsStatus(byte)) {
    AddDataByte(a, byte, deliver);
    return;
  }
  if (IsRealTime(byte)) {
    if (!IsUndefined(byte)) deliver(&byte, 1);  // leaves the message being gathered alone
    return;
  }
  if (a.in_sysex) {
    EndSysex(a, deliver);
    if (byte == kSysexEnd) return;
  }
  StartMessage(a, byte, deliver);
}

}  // namespace tonquil::devices
