// The run mode: the four flags that the loader, the decoder, the set-up file's filters
// and the scheduler consult, their setters, and the channel mapping a mode sets.
#pragma once
#include <cstdint>
#include <string>

namespace tonquil::sequencer {

struct PlayModeFlags {
  bool Scan = false;
  bool Dump = false;
  bool Report = false;
  bool Collect = false;
};
extern PlayModeFlags PlayMode;

void SetScanMode(bool on);    // Scan alone
void SetReportMode(bool on);  // Report; on also sets Collect
void SetDumpMode(bool on);    // Dump; on also sets Report and Collect

// Every input channel goes out on channel; a negative channel maps each to itself.
void SetAllChannels(int16_t channel);
// Every ProgramEnable entry := value.
void SetAllProgramEnable(int16_t value);

// What a song's run starts from, whatever ran before it: one-to-one channels, program
// changes passing, the run-mode flags clear, no song header, the decoder's running
// status forgotten and the usage report due. The song memory is released by the next load.
void ResetSongState();

// What a mode argument asks for: a channel from 1 to 16 (by IntValue, as a signed
// 16-bit number), else a first letter S (scan) or D (dump), else play.
struct ModeAsked {
  int16_t channel = 0;  // 1 to 16: every channel on it, program changes deleted; 0: none
  bool scan = false;
  bool dump = false;
};
ModeAsked ReadModeArgument(const std::string& mode_argument);

// The mode argument read as a run mode: a channel 1..16 maps every channel onto it and
// deletes program changes; "S..." scans and reports; "D..." dumps. Returns whether the
// run scans.
bool SetRunMode(const std::string& mode_argument);

}  // namespace tonquil::sequencer
