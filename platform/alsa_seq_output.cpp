// The ALSA sequencer output.
#include "platform/alsa_seq_output.h"

namespace tonquil::platform {

// STUB
bool OpenAlsaOutput(const std::string& port, MidiSink& sink, std::string& error) {
  (void)port;
  (void)sink;
  error = "ALSA sequencer output not built yet";
  return false;
}
std::string ListAlsaPorts() { return {}; }

}  // namespace tonquil::platform
