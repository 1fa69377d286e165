// The scheduler.
//
// Due times, delays and clock readings are 64-bit µs and never wrap, so a song plays
// and scans to its end however long it lasts and however long one of its waits is.
// Sums that could pass 2^63 (a hostile file) stop at the largest value: never due.
#include "sequencer/scheduler.h"

#include "clock/micro_clock.h"
#include "common/text_helpers.h"
#include "common/wrap_arith.h"
#include "devices/due_time.h"
#include "platform/text_output.h"
#include "sequencer/event_decoder.h"
#include "sequencer/run_mode.h"
#include "sequencer/tempo_scale.h"
#include "sequencer/track_tables.h"
#include "sequencer/usage_report.h"

namespace tonquil::sequencer {

int64_t StepTime = 0;
int64_t LastStepTime = 0;
bool SkipUsageReport = false;

namespace {

constexpr int64_t kScanStep = 199999;       // µs per play step when scanning
constexpr uint64_t kScanSkipSteps = 10000;  // about 33 minutes of scan steps
constexpr int64_t kLagThreshold = 200000;   // µs; a longer gap between steps is a pause
constexpr int32_t kDefaultTempo = 500000;   // µs per quarter note
constexpr int32_t kFrameTempo = 1000000;
constexpr uint8_t kSetTempo = 0x51;
constexpr uint8_t kEndOfTrack = 0x2F;
constexpr uint8_t kMeta = 0xFF;

// The tracks have been started by StartPlayback, so their due times are real.
bool Started = false;

void SelectTrackNumber(int32_t t) {
  CurrentTrack = t;
  SelectTrack();
}

void NoteSongTime(const TrackState& t) {
  if (t.Elapsed > SongTimeMicros) {
    SongTimeMicros = t.Elapsed;
    SongTime = common::To32(SongTimeMicros / 1000);
  }
}

// µs still to wait after a tempo change, converted from the old rate to the new one.
int64_t Converted(int64_t remaining, int64_t old_rate, int64_t new_rate) {
  return common::MulDivSat64(remaining, new_rate, old_rate);
}

// The tempo changes of the play step in progress, in time order (changes at one time in
// the order they were made), each with the rate before it in that order. Within a step
// the tracks go in order, not the events in time: a change met later in the step may
// lie earlier in the song. A track after the changing one may process an event that
// came before the change only after it: its next delay is then read at the rate of its
// event's time and follows each later change, just as it would have with shorter steps.
// Scan and play thus keep the same times. (A track before the changing one has only
// events at or after the change left in this step; its pending delay is converted when
// the change is made.)
constexpr int kMaxChangesPerStep = 64;
struct RateChange {
  int64_t time;      // the tempo event's due time
  int64_t new_rate;  // µs per tick from then on
  int64_t old_rate;
  int32_t tempo;  // µs per quarter note from then on
};
RateChange Changes[kMaxChangesPerStep];
int ChangeCount = 0;

// The delay after track i's event due at event_time, in µs.
int64_t ReadNextDelta(int32_t i, int64_t event_time) {
  const TrackState& t = *Tracks[i];
  int first = 0;
  while (first < ChangeCount && Changes[first].time <= event_time) ++first;
  // Without a later change, or when the track's own tempo event has set another rate
  // (or the log is full), the delay is read at the rate in force. A track's own
  // changes lie at or before its event, so they are never later ones.
  if (first == ChangeCount || t.MicrosPerTick != Changes[ChangeCount - 1].new_rate) return ReadDelta();
  int64_t delta = common::MulSat64(ReadVarLen(), Changes[first].old_rate);
  if (delta < 0) delta = 0;
  for (int c = first; c < ChangeCount; ++c) {
    int64_t remaining = common::SubSat64(common::AddSat64(event_time, delta), Changes[c].time);
    if (remaining <= 0) break;
    int64_t old_rate = Changes[c].old_rate;
    int64_t new_rate = Changes[c].new_rate;
    if (old_rate <= 0 || new_rate <= 0) continue;
    delta = common::AddSat64(delta, common::SubSat64(Converted(remaining, old_rate, new_rate), remaining));
  }
  return delta;
}

// The pending delay of a track that waits past time at, when the rate from at up to
// next becomes new_rate instead of old_rate: what lies up to next is converted, what
// lies after it moves by as much as next does.
int64_t RetimedDueTime(int64_t due, int64_t at, int64_t next, int64_t old_rate, int64_t new_rate) {
  if (old_rate <= 0 || new_rate <= 0) return due;
  if (due <= next) return common::AddSat64(at, Converted(common::SubSat64(due, at), old_rate, new_rate));
  const int64_t span = common::SubSat64(next, at);
  return common::AddSat64(due, common::SubSat64(Converted(span, old_rate, new_rate), span));
}

}  // namespace

int64_t CurrentTime() {
  if (PlayMode.Scan) return common::AddSat64(LastStepTime, kScanStep);
  return clock::ReadClock() * 10;
}

void StartPlayback() {
  if (!PlayMode.Scan) {
    clock::StopClock();
    clock::StartClock();
  }
  StartRound();
}

void StartRound() {
  for (ChannelRecord& info : ChannelInfo) {
    if (PlayMode.Collect) info.Volume = 1;
    info.Sounding = 0;
  }
  ResetReceiverState();
  ChangeCount = 0;
  LastStepTime = 0;
  StepTime = CurrentTime();
  LastStepTime = StepTime;
  SongTime = 0;
  SongTimeMicros = 0;
  for (int32_t i = 1; i <= TrackTotal(); ++i) {
    SelectTrackNumber(i);
    TrackState& t = *Tracks[i];
    if (!MetricalTiming) {
      t.Tempo = kFrameTempo;
      t.MicrosPerTick = FrameRate();
    } else {
      t.Tempo = StartTempo;
      t.MicrosPerTick = QuarterNoteRate(StartTempo);
    }
    t.Position = 0;
    t.TwoDataBytes = 0;
    t.Ended = false;
    t.Delta = ReadDelta();  // a track with no bytes at all ends here
    t.DueTime = common::AddSat64(StepTime, t.Delta);
    t.Elapsed = 0;
    t.RunningStatus = 0;
    t.Channel = 99;
  }
  Started = true;
}

// A scan steps through empty time too; a wait of hours (a hostile file's can last
// centuries) would then take billions of steps. When nothing is due for more than
// kScanSkipSteps steps, the scan goes on at the last step boundary before the next due
// time: the steps it leaves out would have played nothing.
void SkipEmptyScanSteps() {
  int64_t earliest = INT64_MAX;
  for (int32_t i = 1; i <= TrackTotal(); ++i)
    if (!Tracks[i]->Ended && Tracks[i]->DueTime < earliest) earliest = Tracks[i]->DueTime;
  if (earliest <= LastStepTime) return;
  const uint64_t ahead = static_cast<uint64_t>(earliest) - static_cast<uint64_t>(LastStepTime);
  const uint64_t empty_steps = (ahead - 1) / kScanStep;  // whole steps before the one it is due in
  if (empty_steps <= kScanSkipSteps) return;
  LastStepTime = common::AddSat64(LastStepTime, static_cast<int64_t>(empty_steps * kScanStep));
}

bool PlayStep() {
  ChangeCount = 0;
  if (PlayMode.Scan) SkipEmptyScanSteps();
  StepTime = CurrentTime();
  if (StepTime - LastStepTime > kLagThreshold) AdjustLag();
  int32_t ended = 0;
  for (int32_t i = 1; i <= TrackTotal(); ++i) {
    SelectTrackNumber(i);
    TrackState& t = *Tracks[i];
    if (t.Ended) {
      ++ended;
      continue;
    }
    while (StepTime >= t.DueTime) {
      // The event's messages carry its due time to the outputs.
      if (!PlayMode.Scan) devices::SetDueTime(clock::MonotonicAtMicros(t.DueTime));
      ProcessEvent();
      t.Elapsed = common::AddSat64(t.Elapsed, t.Delta);
      NoteSongTime(t);
      if (t.Ended) break;
      t.Delta = ReadNextDelta(i, t.DueTime);
      if (t.Ended) break;  // the data ran out inside the delta time
      t.DueTime = common::AddSat64(t.DueTime, t.Delta);
    }
  }
  devices::ClearDueTime();
  LastStepTime = StepTime;
  if (ended != TrackTotal()) return false;
  if (PlayMode.Report && !SkipUsageReport) PrintUsageReport();
  return true;
}

void AdjustLag() {
  int64_t lag = StepTime - LastStepTime;
  if (PlayMode.Dump) platform::WriteText(" Adj=" + common::IntText(lag));
  for (int32_t i = 1; i <= TrackTotal(); ++i) {
    SelectTrackNumber(i);
    Tracks[i]->DueTime = common::AddSat64(Tracks[i]->DueTime, lag);
  }
  LastStepTime = StepTime;
}

void FindStartingTempo() {
  Started = false;
  StartTempo = kDefaultTempo;
  TempoDenominator = 120;
  TempoNumerator = 120;
  if (!MetricalTiming) {
    uint16_t division = static_cast<uint16_t>(Division);
    TicksPerSecond = common::Mul16(256 - (division >> 8), division & 0xFF);
    TempoDenominator = 100;
    TempoNumerator = 100;
    if (TicksPerSecond == 0) {
      platform::ConsoleWriteAboutSong("division " + common::IntText(Division) +
                                      " gives no ticks per second: the events play without delay");
    }
  } else if ((FileFormat == 0 || FileFormat == 1) && TrackTotal() >= 1) {
    SelectTrackNumber(1);
    TrackState& t = *Tracks[1];
    t.Position = 0;
    t.Tempo = kDefaultTempo;
    t.MicrosPerTick = kDefaultTempo / Division;
    t.Elapsed = 0;
    t.RunningStatus = 0;
    t.Channel = 99;
    t.TwoDataBytes = 0;
    t.Ended = false;

    int64_t sum = 0;
    bool scan = PlayMode.Scan;
    SetScanMode(true);
    SongTime = 0;
    SongTimeMicros = 0;
    bool at_tempo = false;
    platform::TextIsNotice(true);  // what this pass prints is the load's echo
    while (t.Position < t.Length && !t.Ended) {
      sum = common::AddSat64(sum, ReadDelta());
      if (t.Ended) break;
      ProcessEvent();
      bool meta = EventByte == kMeta;
      at_tempo = meta && LastMetaType == kSetTempo;
      if (at_tempo || (meta && LastMetaType == kEndOfTrack) || !NonSysexEvent) break;
    }
    platform::TextIsNotice(false);
    SetScanMode(scan);
    if (at_tempo && sum == 0) {
      if (t.Tempo > 0) {
        StartTempo = t.Tempo;
      } else {
        platform::ConsoleWriteAboutSong(
            "a starting tempo of 0 cannot be played: the song starts at 500000 us per quarter note");
      }
    }
    TempoDenominator = common::To16(60000000 / StartTempo);
    TempoNumerator = TempoDenominator;
  }
  if (PlayMode.Dump) {
    platform::WriteLine();
    platform::WriteText("Starting tempo =" + common::IntText(StartTempo));
    platform::WriteLine();
  }
}

bool NextDueTime(int64_t& due) {
  bool any = false;
  for (int32_t i = 1; i <= TrackTotal(); ++i) {
    const TrackState& t = *Tracks[i];
    if (t.Ended) continue;
    if (!any || t.DueTime < due) due = t.DueTime;
    any = true;
  }
  return any;
}

// When a track of a format 1 song changes the tempo, the part of every other track's
// delay that still lies ahead of the tempo event is converted to the new rate, so that
// the tracks stay together; the part before it was already played at the old rate. A
// change that lies before changes already made in this step holds from its time up to
// the next of them only, and moves them and everything after them as its ticks move.
void RetimePendingEvents(int32_t& tempo, int64_t& new_micros_per_tick) {
  if (!Started) return;
  const int32_t source = CurrentTrack;
  const int64_t at = Tracks[source]->DueTime;
  int place = ChangeCount;
  if (ChangeCount < kMaxChangesPerStep) {
    while (place > 0 && Changes[place - 1].time > at) --place;
  }
  const bool earlier = place < ChangeCount;  // met after changes that come later in time
  const int64_t old_rate = earlier && place == 0 ? Changes[0].old_rate
                           : earlier             ? Changes[place - 1].new_rate
                                                 : Tracks[source]->MicrosPerTick;
  const int64_t next = earlier ? Changes[place].time : INT64_MAX;
  for (int32_t i = 1; i <= TrackTotal(); ++i) {
    TrackState& t = *Tracks[i];
    if (i == source || t.Ended || t.DueTime <= at) continue;
    const int64_t change =
        common::SubSat64(RetimedDueTime(t.DueTime, at, next, old_rate, new_micros_per_tick), t.DueTime);
    t.DueTime = common::AddSat64(t.DueTime, change);
    t.Delta = common::AddSat64(t.Delta, change);
  }
  if (ChangeCount == kMaxChangesPerStep) return;  // served in the order met
  if (earlier) {
    const int64_t shift = common::SubSat64(RetimedDueTime(next, at, next, old_rate, new_micros_per_tick), next);
    for (int c = ChangeCount; c > place; --c) {
      Changes[c] = Changes[c - 1];
      Changes[c].time = common::AddSat64(Changes[c].time, shift);
    }
    Changes[place + 1].old_rate = new_micros_per_tick;
  }
  Changes[place] = {at, new_micros_per_tick, old_rate, tempo};
  ++ChangeCount;
  // The song goes on at the latest change in time.
  tempo = Changes[ChangeCount - 1].tempo;
  new_micros_per_tick = Changes[ChangeCount - 1].new_rate;
}

}  // namespace tonquil::sequencer
