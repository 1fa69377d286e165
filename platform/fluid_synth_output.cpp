// The built-in synthesizer on libfluidsynth.
#include "platform/fluid_synth_output.h"

namespace tonquil::platform {

// STUB
bool OpenSynthOutput(const SynthSettings& settings, MidiSink& sink, std::string& error, std::string& notice) {
  (void)settings;
  (void)notice;
  // The whole sink is replaced, so nothing the caller had set in it before remains; the empty
  // error goes with the success returned.
  sink = MidiSink{};
  sink.name = "none";
  error.clear();
  return true;
}
std::string DefaultSoundFont() { return {}; }
std::string ListAudioOutputs() { return {}; }

}  // namespace tonquil::platform
