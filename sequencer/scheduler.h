// The scheduler: starts playback, runs the events that are due, keeps song time,
// removes pauses, and finds the starting tempo of a loaded song.
#pragma once
#include <cstdint>

namespace tonquil::sequencer {

// Clock readings and due times are 64-bit µs: they never wrap, and a single wait may
// be as long as the song says.
extern int64_t StepTime;
extern int64_t LastStepTime;
// The play step that finds every track ended leaves the usage report out: a round of a
// repeated song that is not its last.
extern bool SkipUsageReport;

int64_t CurrentTime();
void StartPlayback();
// StartPlayback on the running clock: every track from its beginning, now. The next
// round of a repeated song starts so, without the pause of a clock restart.
void StartRound();
bool PlayStep();
void AdjustLag();
void FindStartingTempo();
// The earliest DueTime (µs, clock reading) of the tracks still running; false when none runs.
bool NextDueTime(int64_t& due);
// Called by the decoder when a track of a format 1 song (the current track) sets a new
// tempo and rate, before they are copied to the other tracks: their pending delays are
// converted to it. Tempo and rate are then those the song goes on with, the latest
// change in time: in one play step a change met later may lie earlier in the song.
void RetimePendingEvents(int32_t& tempo, int64_t& new_micros_per_tick);

}  // namespace tonquil::sequencer
