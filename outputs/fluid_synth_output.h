// The built-in General MIDI synthesizer (libfluidsynth): playing to the audio output,
// or rendering into an audio file.
#pragma once
#include <string>

#include "outputs/midi_sink.h"

namespace tonquil::outputs {

struct SynthSettings {
  std::string soundfont;  // empty: the system's default General MIDI SoundFont
  // Empty: play to the audio output; else render into this audio file ("-": standard
  // output), in the format file_format names or its name's extension says, with file_bits.
  std::string file_path;
  int sample_rate = 0;  // Hz; 0: the file format's own (44100, Opus 48000)
  double gain = 0.2;    // FluidSynth's synth.gain, 0 to 10
  // Tests: real-time play into this file through FluidSynth's file driver (raw 16-bit
  // stereo, one period of sample_rate / 1000 frames every millisecond), not a sound output.
  std::string audio_file = {};
  std::string file_format = {};  // a format's name (wav, flac, ...); empty: by file_path
  std::string file_bits = {};    // "16", "24", "32f"; empty: the format's own
  // The cores a render may use (the file is the same for any count); 0: as many as pay
  // off. Songs rendered side by side each ask for 1.
  int render_cores = 0;
};

// Opens the synthesizer into sink. False, with a one-line reason in error, when the
// synthesizer itself cannot be made (no SoundFont, a file that cannot be written).
// When only the audio output is missing, it succeeds with a silent sink and sets
// notice to the one line that tells the user so.
//
// The SoundFont is checked here and loaded by await_ready (once the song has loaded),
// or by the first message. A render whose SoundFont cannot be loaded is a run-time
// error; playing, await_ready gives the reason and the card plays silent.
// Playing, the audio driver runs before this returns; each message is applied at the start of the 64-frame block of the
// audio stream that its time maps to (the synthesizer's own sample count, followed against the monotonic clock), at
// once when that time has passed. Rendering, frame 0 of the file is the start of playback (song_start), or without one
// the first message's time, and each message takes effect at the frame of its time: exactly while nothing sounds, else
// at the start of the synthesizer's 64-frame block nearest to it. silence() releases every note and lifts the pedals;
// close(t) renders up to t, then the tail until the sound has died away (at most 10 s), and finishes the file. A file
// that cannot be written is a run-time error.
bool OpenSynthOutput(const SynthSettings& settings, MidiSink& sink, std::string& error, std::string& notice);
// True while a render opened with render_cores 0 has not made its synthesizer: it
// waits for the most notes the song sounds at once (SetSongNotesAtOnce, before the
// SoundFont loads) to choose its core count. Without it, the render takes the most cores.
bool RenderWaitsForSongNotes();
void SetSongNotesAtOnce(int notes);
// The SoundFont used when none is named; empty when none is installed.
std::string DefaultSoundFont();
// The audio outputs that can be opened, one per line, for the listing option.
std::string ListAudioOutputs();

}  // namespace tonquil::outputs
