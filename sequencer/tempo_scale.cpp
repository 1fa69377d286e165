// The tempo scale and the rate formula.
#include "sequencer/tempo_scale.h"

#include "common/wrap_arith.h"

namespace tonquil::sequencer {

int32_t StartTempo = 500000;
int32_t TicksPerSecond = 0;
int16_t TempoNumerator = 120;
int16_t TempoDenominator = 120;
int64_t SongTimeMicros = 0;
int32_t SongTime = 0;

// STUB: division-by-zero rules to be decided with the sequencer.
int32_t QuarterNoteRate(int32_t tempo) { (void)tempo; return 0; }
int32_t FrameRate() { return 0; }

}  // namespace tonquil::sequencer
