// The program driver: the sequencer's start-up step and the main sequence.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "driver/command_line.h"

namespace tonquil::driver {

// The first banner line, which --version prints as well.
constexpr const char* ProgramVersion = "Tonquil 1.5d";

// The sequencer's start-up step: default channel tables, flags clear, the clock started.
void InitSequencer();

extern std::string FileName;
extern std::string ModeArgument;

// The exit codes of the driver's paths; a signal that stopped the run gives 128 + its number.
constexpr int kExitDone = 0;    // the song ended, or a key stopped it
constexpr int kExitFailed = 1;  // the song could not be loaded (as for an output or run-time error)
constexpr int kExitNoSong = 2;  // no parameter: no song named (as for a run option's bad value)

struct SongList;

// An output file that is a song of the run (as it would load), its set-up file or the
// SoundFont would destroy it: the run ends with one line (exit code 1) before anything
// is written. files: what the outputs write (OutputFilesAsked, or a song's files).
void RefuseToOverwriteInputs(const CommandLine& asked, const std::vector<OutputFileAsked>& files);
// Whether the run can play nothing (a scan, or no song that can be read), so that it
// needs no synthesizer.
bool PlaysNothing(const CommandLine& asked);

// The whole program after the platform's own start-up: the subsystems' start-up steps
// in order, then the main sequence. Returns the exit code.
int RunProgram(const CommandLine& asked);
int RunProgram(const CommandLine& asked, const SongList& list);
// The main sequence alone (the start-up steps already done): the songs of the list
// planned from the command line (driver/song_list), one after the other.
int MainSequence(const CommandLine& asked);
int MainSequence(const CommandLine& asked, const SongList& list);

}  // namespace tonquil::driver
