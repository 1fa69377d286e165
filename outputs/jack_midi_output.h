// The JACK MIDI output: a JACK client with one MIDI output port, connected to a port.
#pragma once
#include <string>

#include "outputs/midi_sink.h"

namespace tonquil::outputs {

// port: the full name of the JACK MIDI input port to connect to. Never starts a JACK
// server. False, with a one-line reason in error, when no server runs or the port is missing.
// Each message leaves at the frame of its time, one JACK period after it; receiver_gone()
// turns true when the server shuts down or the connection goes.
bool OpenJackOutput(const std::string& port, MidiSink& sink, std::string& error);
// The JACK MIDI input ports, one per line, for the listing option.
std::string ListJackPorts();

}  // namespace tonquil::outputs
