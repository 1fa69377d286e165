// The piano roll of a scanned song as an SVG picture: time across with mm:ss marks,
// note numbers up with the report's note names on each C (a long song in systems of a
// minute, one under the other), one colour per output
// channel with a legend, a bar for every note, the tempo changes marked, the title on top.
#pragma once
#include <cstdint>
#include <string>

namespace tonquil::sequencer {

// The picture's scale: seconds across, semitones up.
constexpr int PianoRollPixelsPerSecond = 20;
constexpr int PianoRollRowHeight = 6;
// A longer song goes on in the next system, below, as in a score.
constexpr int PianoRollSystemSeconds = 60;

// The roll of the playback log of the scan that has just ended; length_us is the song's length.
std::string PianoRollSvg(const std::string& title, int64_t length_us);

}  // namespace tonquil::sequencer
