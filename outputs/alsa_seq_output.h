// The ALSA sequencer output: MIDI messages as sequencer events sent directly to a port.
#pragma once
#include <string>

#include "outputs/midi_sink.h"

namespace tonquil::outputs {

// port: "client:port", or a client name (its first writable port). False, with a
// one-line reason in error, when the sequencer or the port cannot be opened.
bool OpenAlsaOutput(const std::string& port, MidiSink& sink, std::string& error);
// The sequencer's writable ports, one per line, for the listing option.
std::string ListAlsaPorts();

}  // namespace tonquil::outputs
