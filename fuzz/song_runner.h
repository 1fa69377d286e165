// Runs one song through the player's own song run (driver/song_run), in virtual time,
// with a recording MPU-401 on the port bus. Used by the fuzz targets and the benchmarks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tonquil::fuzz {

enum class RunMode { Play, Dump, Scan };

struct SongRun {
  int16_t load_status = -1;
  int16_t file_format = -1;   // the header's format, once the header was read
  bool finished = false;      // PlayStep reported the end before the step limit
  long steps = 0;             // play steps taken
  std::vector<uint8_t> sent;  // bytes written to the MPU-401's data port, in order
  std::size_t commands = 0;   // bytes written to its command port
  std::string out;            // standard output
  std::string console;        // the console screen
};

// The MPU-401 data port the recording device answers at.
constexpr uint16_t RecordingMpuBase = 0x330;

// Puts every module the run touches into its start-up state, then loads the song named
// song_path, reads its set-up file and plays (or scans) it for at most max_steps play
// steps. Outside a scan the all-notes-off sweep follows, as at the end of a run.
// Between play steps the virtual clock moves on to the next due time (at most
// 199,999 µs at a time, as in an offline run); every lag_every-th step it moves
// 250 ms further, so that the pause rule is exercised (0: never).
SongRun RunSong(const std::string& song_path, RunMode mode, long max_steps, int lag_every = 0);

// The 96 bytes of the all-notes-off sweep: controller 123 on channels 0..15, twice.
std::vector<uint8_t> AllNotesOffSweep();

// What is wrong with a run, or "" when nothing is: a load status outside 0..8; any
// byte sent by a scan or after a failed load; a command byte; a played stream that is
// not well-formed MIDI (see midi_stream_check.h) or does not end with the all-notes-off
// sweep.
std::string FaultsOfRun(const SongRun& run, RunMode mode);

// The parts of the usage report in out that do not depend on how finely the song was
// stepped: the channels each track uses and, with with_playing_time, the total playing
// time ("" when out holds no report). A scan and a play of the same song to its end
// must agree on them. The playing time of a format 1 song is not among them: within a
// step the tracks run in track order, so whether another track's next delay is read
// before or after track 1's tempo change (and so at which rate it counts) depends on
// the step's length.
std::string StepIndependentReport(const std::string& out, bool with_playing_time);

// For the fuzz targets: prints "what: fault" and aborts, so that the fuzzer keeps the input.
[[noreturn]] void FailRun(const char* what, const std::string& fault);
// FailRun when FaultsOfRun finds something.
void RequireSoundRun(const SongRun& run, RunMode mode, const char* what);

// A fresh directory for the process's scratch files (under the system's temporary
// directory); the same one on every call.
const std::string& ScratchDirectory();
void WriteScratchFile(const std::string& path, const uint8_t* data, std::size_t n);

}  // namespace tonquil::fuzz
