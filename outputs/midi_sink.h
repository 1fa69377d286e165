// A MIDI output: where the complete messages that an emulated device assembles go.
//
// Each output back end (built-in synthesizer, WAV file, MIDI capture, ALSA sequencer,
// JACK MIDI, none) opens into one of these. Times are the platform's monotonic
// nanoseconds (virtual in an offline run): a message's time is when it is due, which
// may lie ahead (the output then delivers it at that time by itself) or have passed
// (it then leaves at once).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tonquil::outputs {

// The longest system-exclusive message an output is given, F0 and F7 included.
constexpr std::size_t kMaxSysexLength = 65536;

struct MidiSink {
  std::string name;      // for messages: "synth", "wav", "capture", "alsa", "jack", "none"
  bool is_file = false;  // a run whose outputs are all files is offline
  // One complete message: a channel message, a whole system-exclusive message
  // (F0 ... F7), or a single real-time byte.
  std::function<void(int64_t time_ns, const uint8_t* bytes, std::size_t n)> message;
  // Leave nothing sounding: what is held and not yet due is dropped, then every note
  // on every channel ends at once.
  std::function<void(int64_t time_ns)> silence;
  // Forget every message held that is not yet due (a stop); may be empty.
  std::function<void(int64_t now_ns)> drop;
  // Playback begins: time_ns is the song's time 0, from which a recording counts, so
  // that a rest before the first message stays part of it. Optional.
  std::function<void(int64_t time_ns)> song_start;
  // Offline: the virtual clock has reached time_ns and no message will come before it,
  // so a file may be written up to there (a long silence is written as it passes, and
  // a stop leaves a file as long as the song reached). Optional.
  std::function<void(int64_t time_ns)> advance;
  // True once the receiver of the output has gone away (the program then ends cleanly).
  std::function<bool()> receiver_gone;
  // Finish: write the file, render the tail, stop threads. Called once.
  std::function<void(int64_t time_ns)> close;
  // In place of close when the run played nothing (the song did not load): a file
  // output leaves no file, and an older one stays as it was. Empty: close is called.
  std::function<void()> discard;
  // Waits until the output can play (a synthesizer loading its SoundFont); a one-line
  // reason when it cannot, else empty. May be empty.
  std::function<std::string()> await_ready;
};

}  // namespace tonquil::outputs
