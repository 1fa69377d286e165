// Messages as sequencer events: each kind to its event type.
#include "outputs/alsa_seq_event.h"

namespace tonquil::outputs {
namespace {

// Turns one MIDI message into an ALSA event. MessageToAlsaEvent refuses input without a leading
// status byte, passes 0xF0 and above to SystemToEvent, and handles channel messages itself. Both
// check the length before Data reads a byte and masks it to seven bits.
int Data(const uint8_t* bytes, std::size_t i) { return bytes[i] & 0x7F; }

bool SystemToEvent(const uint8_t* bytes, std::size_t n, snd_seq_event_t& ev) {
  switch (bytes[0]) {
    case 0xF0:
      snd_seq_ev_set_sysex(&ev, static_cast<unsigned>(n), const_cast<uint8_t*>(bytes));
      // Returns here because the shared ending marks the event as fixed-length, which would undo
      // the variable length just set.
      return true;
    case 0xF1:
      if (n < 2) return false;
      ev.type = SND_SEQ_EVENT_QFRAME;
      ev.data.control.value = Data(bytes, 1);
      break;
    case 0xF2:
      if (n < 3) return false;
      ev.type = SND_SEQ_EVENT_SONGPOS;
      // The low seven bits come first: F2 00 08 gives 8 << 7 = 1024.
      ev.data.control.value = Data(bytes, 1) | (Data(bytes, 2) << 7);
      break;
    case 0xF3:
      if (n < 2) return false;
      ev.type = SND_SEQ_EVENT_SONGSEL;
      ev.data.control.value = Data(bytes, 1);
      break;
    case 0xF6:
      ev.type = SND_SEQ_EVENT_TUNE_REQUEST;
      break;
    case 0xF8:
      ev.type = SND_SEQ_EVENT_CLOCK;
      break;
    case 0xFA:
      ev.type = SND_SEQ_EVENT_START;
      break;
    case 0xFB:
      ev.type = SND_SEQ_EVENT_CONTINUE;
      break;
    case 0xFC:
      ev.type = SND_SEQ_EVENT_STOP;
      break;
    case 0xFE:
      ev.type = SND_SEQ_EVENT_SENSING;
      break;
    case 0xFF:
      ev.type = SND_SEQ_EVENT_RESET;
      break;
    default:
      return false;
  }
  snd_seq_ev_set_fixed(&ev);
  return true;
}

}  // namespace

bool MessageToAlsaEvent(const uint8_t* bytes, std::size_t n, snd_seq_event_t& ev) {
  if (n == 0 || bytes[0] < 0x80) return false;
  if (bytes[0] >= 0xF0) return SystemToEvent(bytes, n, ev);
  const int channel = bytes[0] & 0x0F;
  const int kind = bytes[0] & 0xF0;
  // Program change and channel pressure carry one data byte, the other channel messages two. Extra
  // bytes are ignored.
  const std::size_t needed = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
  if (n < needed) return false;
  switch (kind) {
    case 0x80:
      snd_seq_ev_set_noteoff(&ev, channel, Data(bytes, 1), Data(bytes, 2));
      break;
    case 0x90:
      snd_seq_ev_set_noteon(&ev, channel, Data(bytes, 1), Data(bytes, 2));
      break;
    case 0xA0:
      snd_seq_ev_set_keypress(&ev, channel, Data(bytes, 1), Data(bytes, 2));
      break;
    case 0xB0:
      snd_seq_ev_set_controller(&ev, channel, Data(bytes, 1), Data(bytes, 2));
      break;
    case 0xC0:
      snd_seq_ev_set_pgmchange(&ev, channel, Data(bytes, 1));
      break;
    case 0xD0:
      snd_seq_ev_set_chanpress(&ev, channel, Data(bytes, 1));
      break;
    default:
      // Only 0xE0 is left here. Subtracting 8192 centres the 14-bit value: data 00 40 gives 64 <<
      // 7 = 8192, hence 0, and the range is -8192 to 8191.
      snd_seq_ev_set_pitchbend(&ev, channel, (Data(bytes, 1) | (Data(bytes, 2) << 7)) - 8192);
      break;
  }
  return true;
}

}  // namespace tonquil::outputs
