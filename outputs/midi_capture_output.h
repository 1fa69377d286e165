// The MIDI capture output: every message that a device receives, stamped with the time
// it arrived, written at the end as a Standard MIDI File of format 0. Also the output
// "none", which takes every message and does nothing with it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "outputs/midi_sink.h"

namespace tonquil::outputs {

// One tick of a capture is one microsecond: 1000 ticks a quarter note at a tempo of
// 1000 us a quarter note.
constexpr uint16_t kCaptureDivision = 1000;
constexpr uint32_t kCaptureTempoUs = 1000;

// The messages held so far, in the order they arrived, their bytes one after another.
struct CaptureLog {
  struct Entry {
    int64_t time_ns;     // delivered: when due, or when it arrived if that was later
    std::size_t offset;  // into bytes
    std::size_t length;
    int64_t due_ns;
  };
  std::vector<Entry> entries;
  std::vector<uint8_t> bytes;
  bool have_origin = false;
  int64_t origin_ns = 0;    // time 0 of the file: the start of playback
  uint64_t written_us = 0;  // the stamp of the last message taken by TakeTrackEvents
};

// A message delivered at its due time.
void AddCapturedMessage(CaptureLog& log, int64_t time_ns, const uint8_t* bytes, std::size_t n);
// A message that arrived at arrived_ns, due at due_ns: delivered at the later of the two.
void AddArrivedMessage(CaptureLog& log, int64_t due_ns, int64_t arrived_ns, const uint8_t* bytes, std::size_t n);
// What silencing a capture leaves in it: the all-notes-off sweep that the interface
// driver sends after play (control change 123, value 0, on every channel, twice over),
// unless the log is empty (the MPU-401's reset during detection) or already ends with
// it. So the sweep is in the file however the run ended: after a key or the song's end
// the driver's own, after an output error this one. It is never put before a message
// already logged.
void AddSilenceSweep(CaptureLog& log, int64_t time_ns);
// Forgets the messages logged with a time after now_ns. In real time a stop (a key, a
// signal, an output error) drops what is not yet due, as every output does, so that
// no note is left after the sweep; offline every message logged is due already.
void DropMessagesAfter(CaptureLog& log, int64_t now_ns);
// The file for the log: one track, the tempo, then each message at its delivery time
// counted from the log's origin, or without one from the earliest (rounded to the
// microsecond; a message before the origin is at 0), in the order they are due (the
// order they arrived among those due at once), each stamped no earlier than the one
// before it: a message that arrived late never goes behind one due after it. Channel messages are
// written with their status, a system-exclusive message as an F0 event, other system
// messages (real-time, song position, ...) as F7 escapes.
std::vector<uint8_t> CaptureFileBytes(const CaptureLog& log);
// The track events of the messages logged with a time before before_ns, as the file
// holds them, appended to track and taken out of the log: a long capture is written as
// it goes. The log keeps the stamp of the last one, so the next events follow on.
void TakeTrackEvents(CaptureLog& log, int64_t before_ns, std::vector<uint8_t>& track);

// Creates the file for path now (under a temporary name beside it), so that a file
// that cannot be written is found before the run, writes the messages into it as the
// run goes on (those older than a few seconds; all of them at the end, for a target
// written in place), completes it and puts it in place when the sink closes; a
// discarded capture leaves path as it was. A capture made in
// real time is not a file output, so it keeps the run in real time; it stamps each
// message with the time it is delivered at: its due time, or the moment it came when
// that had passed. False, with a one-line
// reason in error, when the file cannot be created.
bool OpenMidiCapture(const std::string& path, bool real_time, MidiSink& sink, std::string& error);

MidiSink NoneOutput();

}  // namespace tonquil::outputs
