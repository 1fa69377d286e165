// The JACK MIDI output: a JACK client with one MIDI output port, connected to a port.
#pragma once
#include <string>

#include "outputs/midi_sink.h"

namespace tonquil::outputs {

// port: the full name of the JACK MIDI input port to connect to. Never starts a JACK
// server. False, with a one-line reason in error, when no server runs or the port is missing.
// Each message leaves in the JACK period that holds the frame its time maps to, at that
// frame; one whose time has passed leaves at the start of the next period. Channel
// messages leave in the order of their times; a system-exclusive message keeps its
// place in the order they were sent. drop() and silence() forget what is not yet out.
// receiver_gone() turns true when the server shuts down or the connection goes.
// However late its thread runs, nothing is lost: a message whose frame has passed goes
// at the first frame the output can still use. close() says on the console how many
// periods the output was late, when it was.
bool OpenJackOutput(const std::string& port, MidiSink& sink, std::string& error);
// The JACK MIDI input ports, one per line, for the listing option.
std::string ListJackPorts();
// Test hook: the next process callback of an open output returns ms late, as when its
// thread is not scheduled in time.
void StallNextJackPeriodForTest(int ms);

}  // namespace tonquil::outputs
