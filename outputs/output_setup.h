// The platform's start-up: its own command-line options, the emulated devices on the
// port bus and their MIDI outputs, and the exit step that closes them.
#pragma once
#include <string>
#include <vector>

#include "outputs/midi_sink.h"

namespace tonquil::outputs {

// Run before every subsystem's start-up step. Installs the signal handlers and the
// keyboard, reads the platform options, puts the devices on the bus and opens their
// outputs (so that detection finds them). An option that cannot be honoured ends the
// program with a one-line error; the listing option prints the outputs and ends it.
void StartPlatform();

// Playback begins: time_ns (monotonic) is the song's time 0, from which every output
// that records counts.
void SongStarts(int64_t time_ns);

// Waits until every output can play (the synthesizer's SoundFont loads while the
// interface is detected); one that cannot says so on the console and plays silent.
void AwaitOutputsReady();

// True once an output's receiver has gone away: the play loop then stops.
bool OutputLost();
// True when every output in use is a file: the clock is virtual and nothing waits.
bool OfflineRun();
// Playback starts: the file outputs are written when the run ends. Until then an
// ending run (a failed load) leaves no file, and an older one at the path stays.
void KeepOutputFiles();

// The built-in synthesizer's gain (its own default 0.2), set before StartPlatform.
void SetSynthGain(double gain);

// The usage text of the platform's options, for --help.
std::string PlatformOptionsHelp();

// Every message is delivered this long after its event's due time, so that a play
// step that runs late on a busy machine still delivers it on time (-bMS sets it; 0
// delivers each message as soon as its event has been played). Offline runs have none.
constexpr int kDefaultLatencyMs = 10;
constexpr int kMaxLatencyMs = 1000;

// The platform's options: a parameter after the song's name that begins with "-" and
// one of the letters below, its value attached ("-mtake.mid"). The song's name is
// never an option; "--list" as the only parameter is the listing, which needs no song.
// The interface options (-p -t -d), the driver's (driver/run_options) and every
// other parameter are passed over ("-r" is noted: the cards it passes over need no
// synthesizer), but a "-" and a lower-case letter that is no option of the program is
// noted (each new option letter is added to the parser). The render's long options
// take their value after "=" or as the next parameter: --rate 48000, --bits=24.
struct PlatformOptions {
  std::string capture_path;  // -m: offline capture; -c: real-time capture
  bool capture_real_time = false;
  bool no_card = false;                // -n
  bool second_unit = false;            // -u
  std::string alsa_port;               // -a
  std::string jack_port;               // -j
  std::string wav_path;                // -w: the render's audio file; "-" standard output
  std::string render_format;           // --format NAME (wav, flac, ogg, opus, mp3, aiff)
  std::string render_bits;             // --bits 16|24|32f
  int render_rate = 0;                 // --rate HZ; 0: the format's own
  std::string soundfont;               // -f
  bool list = false;                   // -l
  int latency_ms = kDefaultLatencyMs;  // -b: the output latency
  // Console lines for options that were passed over or overridden: an unknown
  // option, or a value option given more than once (the last counts).
  std::vector<std::string> notices;
  bool mpu_forced = false;  // -r (an interface option): the cards are not played
  bool bad_value = false;   // the error is an option's value that cannot be used (exit code 2)
};
// params are the program's parameters from the first; false, with a one-line reason
// in error, for an option that cannot be honoured.
bool ParsePlatformOptions(const std::vector<std::string>& params, PlatformOptions& options, std::string& error);

// StartPlatform's part after the options: links the platform's exit step, opens the
// outputs, puts the devices on the bus and, when every output is a file, switches to
// virtual time. plays_nothing: the run only scans or has no song to load, so the
// synthesizer is not loaded.
void SetUpDevicesAndOutputs(const PlatformOptions& options, bool plays_nothing);
// After SetUpDevicesAndOutputs: true when the run plays in real time through an output
// that sounds or records as it plays (the synthesizer, an ALSA or JACK port, -c), the
// only runs that ask for real-time priority. Scans, renders, offline captures and
// runs whose devices feed nothing never do.
bool RealTimePriorityHelps(bool plays_nothing);

// Test double: "-a" and "-j" open this sink instead of a real port, or fail with
// error when it is not empty; nullptr for real ports.
void UseMpuOutputForTest(const MidiSink* sink, const std::string& error = {});

// Takes the devices off the bus and forgets the outputs without closing them, for tests.
void ResetPlatformForTest();

}  // namespace tonquil::outputs
