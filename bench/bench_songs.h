// Generated songs for the benchmarks: any number of tracks of a chosen length, made of
// ordinary note traffic, so that load and scan costs can be measured as songs grow.
#pragma once
#include <cstdint>
#include <vector>

namespace tonquil::bench {

struct GeneratedSong {
  std::vector<uint8_t> file;  // a whole Standard MIDI File
  long events = 0;            // events in all tracks, end-of-track events included
};

// Format 1, division 96, tracks (1..65535) track chunks of up to track_bytes bytes
// each. Track 1 starts with a tempo event; every track then plays notes on its own
// channel a tick apart, under running status, with a controller now and then, and ends
// with an end-of-track event. More than 32 tracks or 65,535 bytes a track load only with
// the size limits lifted (-x).
GeneratedSong MakeSong(int tracks, int64_t track_bytes);

}  // namespace tonquil::bench
