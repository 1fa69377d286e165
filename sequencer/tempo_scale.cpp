// The tempo scale and the rate formula.
#include "sequencer/tempo_scale.h"

#include "common/wrap_arith.h"
#include "sequencer/track_tables.h"

namespace tonquil::sequencer {

int32_t StartTempo = 500000;
int32_t TicksPerSecond = 0;
int16_t TempoNumerator = 120;
int16_t TempoDenominator = 120;
int64_t SongTimeMicros = 0;
int32_t SongTime = 0;
int16_t TempoPercent = 100;

namespace {
// Applies the tempo scale to a rate in µs per tick. A denominator of 0 can only come
// from a starting tempo whose beats per minute do not fit 16 bits, where numerator and
// denominator are equal: the scale is 1 then.
//
// A tempo percentage joins the scale in one division, so that it gives exactly the
// rate of a set-up file whose numerator and denominator make the same ratio.
int64_t Scaled(int32_t rate) {
  int64_t numerator = int64_t{rate} * (TempoPercent == 100 ? 1 : 100);
  int64_t denominator = TempoPercent == 100 ? 1 : TempoPercent;
  if (TempoDenominator != 0) {
    numerator *= TempoNumerator;
    denominator *= TempoDenominator;
  }
  return numerator / denominator;
}
}  // namespace

// A Division of 0 or below has no ticks per quarter note: the rate is 0, so every
// delta time counts 0 µs and the song runs through without delay.
int64_t QuarterNoteRate(int32_t tempo) {
  if (Division <= 0) return 0;
  return Scaled(common::Div32(tempo, Division));
}

// TicksPerSecond 0 (a Division of 0, or 0 ticks per frame) has no time base: rate 0.
int64_t FrameRate() {
  if (TicksPerSecond == 0) return 0;
  return Scaled(common::Div32(1000000, TicksPerSecond));
}

int32_t PlayingBpm(int32_t tempo) {
  if (tempo <= 0) return 0;
  // 60,000,000 µs a minute, times the speed-up of the scale (denominator over numerator) and of the percentage.
  int64_t numerator = int64_t{60000000} * TempoPercent;
  int64_t denominator = int64_t{tempo} * 100;
  if (TempoDenominator != 0 && TempoNumerator != 0) {
    numerator *= TempoDenominator;
    denominator *= TempoNumerator;
  }
  if ((numerator < 0) != (denominator < 0)) return 0;
  if (numerator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  return static_cast<int32_t>((numerator + denominator / 2) / denominator);
}

}  // namespace tonquil::sequencer
