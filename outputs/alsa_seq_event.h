// One complete MIDI message as an ALSA sequencer event.
#pragma once
#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>

namespace tonquil::outputs {

// Fills ev's type and data from the message (a system-exclusive event points into
// bytes, which must outlive ev). Addressing is left to the caller. False for a message
// that has no event (too short, or a status the sequencer does not carry).
bool MessageToAlsaEvent(const uint8_t* bytes, std::size_t n, snd_seq_event_t& ev);

}  // namespace tonquil::outputs
