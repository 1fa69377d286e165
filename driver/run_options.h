// The options that steer a run from the command line: the synthesizer's volume, the
// tempo, the key, repeats, the status line, and the scan's JSON report and picture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tonquil::driver {

struct RunOptions {
  double gain = 0.2;            // -v: the built-in synthesizer's gain (its own default)
  int16_t tempo_percent = 100;  // -s: 50 plays half as fast
  int16_t transpose = 0;        // -k: semitones, added to every channel's
  int32_t rounds = 1;           // -e: times the song plays; 0 endlessly
  bool status_line = true;      // -i turns it off
  bool quiet = false;           // -q: only what was asked for on standard output
  std::string svg_path;         // -g: the scan's piano roll
  std::string json_path;        // -o: the scan's report as JSON
  bool lift_limits = false;     // -x: any number of tracks, tracks of any length, memory as needed
};
extern RunOptions Options;

// Reads the options from params (the program's parameters from the first; the song's
// name is never an option). False, with a one-line reason naming the option in error,
// for a value that cannot be used.
bool ParseRunOptions(const std::vector<std::string>& params, RunOptions& options, std::string& error);

// Options := the program's own parameters; a bad value ends the program with exit code 2.
void ReadRunOptions();

// The usage text of these options, for --help.
std::string RunOptionsHelp();

// True when the only parameter is --version.
bool IsVersionRequest();

}  // namespace tonquil::driver
