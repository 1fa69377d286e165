// The scheduler.
#include "sequencer/scheduler.h"

namespace tonquil::sequencer {

int32_t StepTime = 0;
int32_t LastStepTime = 0;

// STUB: until playback exists a play step reports the song finished.
int32_t CurrentTime() { return 0; }
void StartPlayback() {}
bool PlayStep() { return true; }
void AdjustLag() {}
void FindStartingTempo() {}
bool NextDueTime(int32_t& due) { due = 0; return false; }

}  // namespace tonquil::sequencer
