// The tempo scale, the song time, and the formula that turns a tempo into µs per tick.
#pragma once
#include <cstdint>

namespace tonquil::sequencer {

extern int32_t StartTempo;      // µs per quarter note
extern int32_t TicksPerSecond;  // frame-based timing only
extern int16_t TempoNumerator;
extern int16_t TempoDenominator;
extern int64_t SongTimeMicros;  // µs; wide so that songs past 35:47 keep their time
extern int32_t SongTime;        // ms
// The tempo in percent from the command line, on top of the scale: 50 plays half as fast.
extern int16_t TempoPercent;

// µs per tick, in 64 bits: a slowed tempo can make one tick longer than 2^31 µs.
int64_t QuarterNoteRate(int32_t tempo);
int64_t FrameRate();

// A tempo (µs per quarter note) in beats per minute as it plays: with the tempo scale
// and the percentage, rounded; 0 for a tempo of 0 or less.
int32_t PlayingBpm(int32_t tempo);

}  // namespace tonquil::sequencer
