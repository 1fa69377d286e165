// The scheduler: starts playback, runs the events that are due, keeps song time,
// removes pauses, and finds the starting tempo of a loaded song.
#pragma once
#include <cstdint>

namespace tonquil::sequencer {

extern int32_t StepTime;
extern int32_t LastStepTime;

int32_t CurrentTime();
void StartPlayback();
bool PlayStep();
void AdjustLag();
void FindStartingTempo();
// The earliest DueTime (µs, clock reading) of the tracks still running; false when none runs.
bool NextDueTime(int32_t& due);

}  // namespace tonquil::sequencer
