// The run-mode flags and the mode argument.
#include "sequencer/run_mode.h"

#include "common/text_helpers.h"
#include "common/wrap_arith.h"
#include "sequencer/event_decoder.h"
#include "sequencer/scheduler.h"
#include "sequencer/track_tables.h"

namespace tonquil::sequencer {

// Holds the run-mode flags and turns a mode argument into flags and channel tables. SetRunMode
// sets only part of this state: without a channel it leaves the tables alone, and it does not
// clear Dump or Collect. ResetSongState therefore has to come first when a run must not inherit
// them.
PlayModeFlags PlayMode;

void SetScanMode(bool on) { PlayMode.Scan = on; }

void SetReportMode(bool on) {
  PlayMode.Report = on;
  if (on) PlayMode.Collect = true;
}

void SetDumpMode(bool on) {
  PlayMode.Dump = on;
  if (on) {
    PlayMode.Report = true;
    PlayMode.Collect = true;
  }
}

void SetAllChannels(int16_t channel) {
  for (int16_t i = 0; i < 16; ++i) ChannelMap[i] = channel < 0 ? i : channel;
}

void SetAllProgramEnable(int16_t value) {
  for (int16_t& p : ProgramEnable) p = value;
}

void ResetSongState() {
  SetAllChannels(-1);
  SetAllProgramEnable(1);
  PlayMode = PlayModeFlags{};
  TrackCount = 0;
  ResetDecoder();
  SkipUsageReport = false;
}

ModeAsked ReadModeArgument(const std::string& mode_argument) {
  ModeAsked mode;
  common::IntValueResult n = common::IntValue(mode_argument);
  int16_t channel = common::To16(n.value);
  if (n.valid && channel >= 1 && channel <= 16) mode.channel = channel;
  const char first = mode_argument.empty() ? '\0' : mode_argument[0];
  mode.scan = first == 'S' || first == 's';
  mode.dump = first == 'D' || first == 'd';
  return mode;
}

bool SetRunMode(const std::string& mode_argument) {
  const ModeAsked mode = ReadModeArgument(mode_argument);
  if (mode.channel != 0) {
    // The argument counts channels from 1 and the map from 0: "10" sends every channel to 9.
    SetAllChannels(static_cast<int16_t>(mode.channel - 1));
    SetAllProgramEnable(0);
  }
  SetScanMode(mode.scan);
  SetReportMode(mode.scan);
  // Has to follow SetReportMode, which for "D" has just cleared the Report flag that a dump sets
  // again.
  if (mode.dump) SetDumpMode(true);
  return mode.scan;
}

}  // namespace tonquil::sequencer
