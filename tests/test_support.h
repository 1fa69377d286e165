// Helpers shared by the tests: building small Standard MIDI Files, temporary files,
// and running the tonquil program as a user would.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "driver/command_line.h"

namespace tonquil::test {

using Bytes = std::vector<uint8_t>;

// The SoundFont every test that renders plays through, installed with the test packages,
// so that what a test hears never depends on the machine's default.
inline constexpr const char* kSoundFont = TONQUIL_TEST_SOUNDFONT;
// The option that names it: "-f" and its path.
inline std::string SoundFontOption() { return std::string("-f") + kSoundFont; }

// A variable-length quantity.
Bytes VarLen(uint32_t value);
// A chunk: 4-character id, 4-byte big-endian length, body.
Bytes Chunk(const std::string& id, const Bytes& body);
// A header chunk of length 6.
Bytes Header(uint16_t format, uint16_t tracks, uint16_t division);
// A whole file: header and one "MTrk" chunk per body.
Bytes Smf(uint16_t format, uint16_t division, const std::vector<Bytes>& track_bodies);
Bytes Concat(const std::vector<Bytes>& parts);

// A fresh directory for the running test, removed at the end of the test program.
std::string TempDir();
// Writes a file in TempDir() and returns its path.
std::string WriteTempFile(const std::string& name, const Bytes& bytes);
std::string WriteTempFile(const std::string& name, const std::string& text);
std::string ReadWholeFile(const std::string& path);

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error (the console screen when there is no terminal)
  int exit_code = -1;
};
// Runs the program with the parameters, standard input from stdin_path, no terminal.
RunResult RunTonquil(const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null",
                     const std::string& stdout_path = "");

// The record of what the parameters ask for; a command line that cannot be used fails the test.
driver::CommandLine AskedFor(const std::vector<std::string>& params);

// Runs a bash script as a user's shell would, without a terminal: "$0" is the tonquil
// program and "$1"... are args. The result holds the script's output and exit code.
RunResult RunShell(const std::string& script, const std::vector<std::string>& args = {});

}  // namespace tonquil::test
