// The built-in General MIDI synthesizer (libfluidsynth): playing to the audio output,
// or rendering into a WAV file.
#pragma once
#include <string>

#include "platform/midi_sink.h"

namespace tonquil::platform {

struct SynthSettings {
  std::string soundfont;  // empty: the system's default General MIDI SoundFont
  std::string wav_path;   // empty: play to the audio output; else render into this WAV file
  int sample_rate = 44100;
};

// Opens the synthesizer into sink. False, with a one-line reason in error, when the
// synthesizer itself cannot be made (no SoundFont, a WAV file that cannot be written).
// When only the audio output is missing, it succeeds with a silent sink and sets
// notice to the one line that tells the user so.
bool OpenSynthOutput(const SynthSettings& settings, MidiSink& sink, std::string& error, std::string& notice);
// The SoundFont used when none is named; empty when none is installed.
std::string DefaultSoundFont();
// The audio outputs that can be opened, one per line, for the listing option.
std::string ListAudioOutputs();

}  // namespace tonquil::platform
