// The JACK MIDI output.
#include "platform/jack_midi_output.h"

namespace tonquil::platform {

// STUB
bool OpenJackOutput(const std::string& port, MidiSink& sink, std::string& error) {
  (void)port;
  (void)sink;
  error = "JACK MIDI output not built yet";
  return false;
}
std::string ListJackPorts() { return {}; }

}  // namespace tonquil::platform
