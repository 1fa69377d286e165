// The outputs a run opens, rows of one table (the built-in synthesizer, its render into
// a file, the MIDI capture offline or in real time, the ALSA sequencer, JACK MIDI),
// and what the devices above do with them: feed them, stop them, close them.
#pragma once
#include <cstdint>
#include <string>

#include "outputs/midi_sink.h"

namespace tonquil::outputs {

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
  int render_cores = 0;                // the cores a render may use; 0: as many as pay off, 1: songs side by side
  std::string soundfont;               // -f
  bool list = false;                   // -l, --list
  int latency_ms = kDefaultLatencyMs;  // -b: the output latency
  double synth_gain = 0.2;             // -v: the built-in synthesizer's gain (its own default)
  // The interface options that decide which device plays (-r, -p): with -r the cards
  // are not played, so they need no synthesizer.
  bool mpu_forced = false;
  uint16_t mpu_port = 0x330;
};

// Opens the outputs the options ask for: the MPU-401's port first, so that a port that
// cannot be opened ends the run before any file is touched; then the capture, which
// both devices feed and which is closed last; then the card's synthesizer (playing, or
// rendering into the -w file), unless the run plays nothing (a scan, no song to load)
// or a capture or -r takes the card's part and no -w or -f asks for it. An output
// that was asked for and cannot be opened ends the run with one line.
void OpenOutputs(const OutputOptions& options, bool plays_nothing);
// What a device writes to: every output the card, or the MPU-401, feeds.
MidiSink CardSink();
MidiSink MpuSink();
bool MpuHasOutputs();
// True when outputs are open and every one of them is a file (the run may go offline).
bool EveryOutputIsAFile();
// True when an open output sounds or records as the song plays (not a file).
bool AnOutputPlaysAsItGoes();
// A stop: each output forgets what it holds that is not yet due.
void DropEveryOutput(int64_t now_ns);
// The end: every output is silenced, then finished newest first, so the capture is
// written after the others even when writing it fails. A run that played nothing
// (KeepOutputFiles never called) leaves no file.
void CloseOutputs();

// Playback begins: zero_ns (monotonic, the output latency included) is the song's time
// 0, from which every output that records counts.
void SongStarts(int64_t zero_ns);
// Waits until every output can play (the synthesizer's SoundFont loads while the
// interface is detected); one that cannot says so on the console and plays silent.
void AwaitOutputsReady();
// True when the render waits to hear how many notes the song sounds at once (all
// channels together), which chooses its core count; tell it before AwaitOutputsReady.
bool RenderWantsSongNotes();
void TellRenderSongNotes(int notes_at_once);
// True once an output's receiver has gone away: the play loop then stops.
bool OutputLost();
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

// The listing option's text: every port and audio output the rows can reach.
std::string OutputListing();

// Test double: "-a" and "-j" open this sink instead of a real port, or fail with
// error when it is not empty; nullptr for real ports.
void UseMpuOutputForTest(const MidiSink* sink, const std::string& error = {});
// Forgets the outputs without closing them, for tests.
void ForgetOutputsForTest();

}  // namespace tonquil::outputs
