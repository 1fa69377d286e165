// The piano roll of a scanned song as an SVG picture, for musicians: time across with
// mm:ss marks and the bar and beat grid of the time signatures (4/4 when there is
// none), note numbers up with the report's note names on each C (a long song in
// systems of a minute, one under the other), the drums in a lane of their own below
// with the percussion names, one colour per output channel with the instruments in
// the legend, a bar for every note with an outline and its velocity as opacity, the
// tempo changes marked, the title on top. The picture is bounded: a long silence is
// folded into one marked gap, and past a few hours of systems the rest is left out,
// said on the picture and in the result.
#pragma once
#include <cstdint>
#include <string>

namespace tonquil::sequencer {

// The picture's scale: seconds across, semitones up.
constexpr int PianoRollPixelsPerSecond = 20;
constexpr int PianoRollRowHeight = 6;
// A longer song goes on in the next system, below, as in a score.
constexpr int PianoRollSystemSeconds = 60;
// The most systems drawn: four hours of music.
constexpr int PianoRollMaxSystems = 240;
// A silence at least this long (µs) is folded into a gap of PianoRollFoldShownUs.
constexpr int64_t PianoRollFoldUs = 120'000'000;
constexpr int64_t PianoRollFoldShownUs = 10'000'000;

struct PianoRoll {
  std::string svg;
  std::string left_out;  // what the picture leaves out, in one line; empty when nothing
};

// The roll of the playback log of the scan that has just ended; length_us is the song's length.
PianoRoll PianoRollSvg(const std::string& title, int64_t length_us);

}  // namespace tonquil::sequencer
