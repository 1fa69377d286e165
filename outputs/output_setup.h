// The platform's start-up: the emulated devices on the port bus and their MIDI
// outputs, and the exit step that closes them.
#pragma once
#include <string>
#include <vector>

#include "outputs/midi_sink.h"

namespace tonquil::outputs {

struct OutputOptions;
// Run before every subsystem's start-up step. Installs the signal handlers and the
// keyboard, puts the devices on the bus and opens their outputs (so that detection
// finds them). An option that cannot be honoured ends the program with a one-line
// error; the listing option prints the outputs and ends it. plays_nothing: as for
// SetUpDevicesAndOutputs.
void StartPlatform(const OutputOptions& options, bool plays_nothing);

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
// Offline: the virtual clock has reached now_ns; the files may be written up to it.
void OfflineTimeReached(int64_t now_ns);
// True while a note a device received still sounds: its note-off has not come, or it
// came while the channel's sustain pedal was down and the pedal is still down.
bool NotesHeld();
// Playback starts: the file outputs are written when the run ends. Until then an
// ending run (a failed load) leaves no file, and an older one at the path stays.
void KeepOutputFiles();
// The next song of a list goes into files of its own: the capture and the render
// (where they are open) are finished, or left unwritten when the song did not play,
// and opened again at these paths (empty: that output goes on into its file).
void NextSongFiles(const std::string& capture_path, const std::string& render_path);

// Every message is delivered this long after its event's due time, so that a play
// step that runs late on a busy machine still delivers it on time (-bMS sets it; 0
// delivers each message as soon as its event has been played). Offline runs have none.
constexpr int kDefaultLatencyMs = 10;
constexpr int kMaxLatencyMs = 1000;

// The output options, as the command line gave them (driver/command_line reads them).
struct OutputOptions {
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
  bool list = false;                   // -l, --list
  int latency_ms = kDefaultLatencyMs;  // -b: the output latency
  double synth_gain = 0.2;             // -v: the built-in synthesizer's gain (its own default)
  // The interface options that decide which device plays (-r, -p): with -r the cards
  // are not played, so they need no synthesizer.
  bool mpu_forced = false;
  uint16_t mpu_port = 0x330;
};

// StartPlatform's part after the options: links the platform's exit step, opens the
// outputs, puts the devices on the bus and, when every output is a file, switches to
// virtual time. plays_nothing: the run only scans or has no song to load, so the
// synthesizer is not loaded.
void SetUpDevicesAndOutputs(const OutputOptions& options, bool plays_nothing);
// After SetUpDevicesAndOutputs: true when the run plays in real time through an output
// that sounds or records as it plays (the synthesizer, an ALSA or JACK port, -c), the
// only runs that ask for real-time priority. Scans, renders, offline captures and
// runs whose devices feed nothing never do.
bool RealTimePriorityHelps(const OutputOptions& options, bool plays_nothing);

// Test double: "-a" and "-j" open this sink instead of a real port, or fail with
// error when it is not empty; nullptr for real ports.
void UseMpuOutputForTest(const MidiSink* sink, const std::string& error = {});

// Takes the devices off the bus and forgets the outputs without closing them, for tests.
void ResetPlatformForTest();

}  // namespace tonquil::outputs
