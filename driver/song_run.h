// One song's run: load it, read its set-up file, play (or scan) it round after round
// until it ends or is stopped, silence the interface and print the banner. The program
// runs every song through here, and so do the fuzz targets and the benchmarks.
#pragma once
#include <cstdint>
#include <string>

#include "driver/command_line.h"

namespace tonquil::driver {

struct SongRequest {
  std::string song;           // the name as typed; the loader may try it with ".mff"
  std::string mode_argument;  // read as the mode argument: S..., D..., 1 to 16
  RunOptions run;             // tempo, key, rounds (a scan runs once), status line, scan files
  // For the fuzz targets and tests: at most this many play steps (negative: no limit), and
  // every lag_every-th step the clock jumps 250 ms, so that the pause rule acts (0: never).
  long max_steps = -1;
  int lag_every = 0;
};

struct SongOutcome {
  int16_t load_status = -1;  // 0: loaded
  std::string file_name;     // the name the loader read, ".mff" appended when it tried that
  bool finished = false;     // the song (its last round) ran to its end
  long steps = 0;            // play steps taken
  std::string keys;          // the keys waiting at the end (that stopped it), read and thrown away
};

SongOutcome RunSong(const SongRequest& request);

}  // namespace tonquil::driver
