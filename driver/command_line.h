// The command line, read once: the one table of every option, and the one record of
// what was asked (the songs, the mode, the interface, run and output options) that
// every start-up step takes.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "interface/interface_setup.h"
#include "outputs/output_setup.h"
#include "sequencer/run_mode.h"

namespace tonquil::driver {

// The options that steer a run: the tempo, the key, repeats, the status line, the
// scan's JSON report and picture, the size limits.
struct RunOptions {
  int16_t tempo_percent = 100;      // -s: 50 plays half as fast
  int16_t transpose = 0;            // -k: semitones, added to every channel's
  int32_t rounds = 1;               // -e: times the song plays; 0 endlessly
  bool status_line = true;          // -i turns it off
  bool quiet = false;               // -q: only what was asked for on standard output
  std::string svg_path;             // -g: the scan's piano roll
  std::string json_path;            // -o: the scan's report as JSON
  bool lift_limits = false;         // -x: any number of tracks, tracks of any length, memory as needed
  bool shuffle = false;             // --shuffle: a list plays in a random order
  int jobs = 0;                     // --jobs: songs of a list run side by side at once; 0 as many as cores
  bool progress_to_parent = false;  // a song run side by side writes its progress for the program that started it
};

enum class Request : uint8_t {
  kRun,      // run the songs (or list the outputs: output.list)
  kNoSong,   // no parameter at all
  kHelp,     // --help, -h, -?
  kVersion,  // --version
};

// What the command line asked for.
struct CommandLine {
  Request request = Request::kRun;
  // Parameter 1, and every later parameter that ends in a song extension, in order; a
  // folder stands for its songs, found in it and below it in name order (hidden files
  // and folders skipped), and a folder without songs for itself.
  std::vector<std::string> songs;
  // The first parameter after the first song that is no song, as typed (cut to 255
  // characters); an option there serves as the mode argument too and matches no mode.
  std::string mode_argument;
  sequencer::ModeAsked mode;  // the mode argument as the sequencer reads it
  interface::InterfaceOptions interface;
  RunOptions run;
  outputs::OutputOptions output;
  // Console lines about parameters passed over or overridden, in order.
  std::vector<std::string> notices;
  // Each option given, as one word ("-s80", "--rate=48000"), in order: what a song
  // run side by side is given again.
  std::vector<std::string> option_words;
};

// How an option's value is read; every number goes through the one checked reader.
enum class ValueKind : uint8_t {
  kNone,         // a flag: whatever is attached is passed over ("-rest" is -r)
  kText,         // a file or port name, attached and not empty
  kWhole,        // a whole number from low to high; a sign only where low is negative
  kWholeOrNone,  // the same, or nothing attached
  kDecimal,      // digits with at most one point, from low to high
  kChoice,       // one of the words of value_name, "|" between them ("16|24|32f")
  kHexPort,      // -p: hexadecimal digits in 16-bit arithmetic as the interface reads them; never refused
  kWrapped16,    // -t: IntValue modulo 65536 as the interface reads it; never refused
  kRequest,      // --help, --version: the whole run is that request
};

// The modes an option acts in.
enum ModeSet : uint8_t { kInPlay = 1, kInScan = 2, kInDump = 4, kInChannel = 8, kInEveryMode = 15 };

enum class HelpSection : uint8_t { kInterface, kRun, kOutput, kNone };

struct OptionValue {
  std::string text;   // as attached (for kHexPort and kWrapped16: the 10 characters that count)
  double number = 0;  // the number read, for the number kinds
};

struct OptionRow {
  char letter;  // the option is "-" and this letter, its value attached; 0: a long name alone
  // The option is also "--" and this name; nullptr: none. A long option's value follows
  // "=" or is the next parameter: --rate=48000, --rate 48000.
  const char* long_name;
  ValueKind kind;
  const char* value_name;  // in the help: FILE in "-mFILE"
  double low, high;        // the number kinds' range
  uint8_t modes;           // a ModeSet
  char needs;              // the option acts only with this one ('w': the render's options); 0: alone
  HelpSection section;
  const char* takes;  // what the value is, after "-s takes " in an error line
  const char* help;   // the help text, lines joined by '\n'
  void (*store)(CommandLine& asked, const OptionValue& value);
};

// Every option of the program, in the order --help shows them.
std::span<const OptionRow> OptionTable();
// The row for a parameter that begins with "-"; nullptr when it is no option of the table.
const OptionRow* FindOption(const std::string& param);

// The song endings a parameter or a folder's file must have: .mid .midi .kar .smf
// .rmi .mff, in any case.
bool HasSongExtension(const std::string& name);

// Reads params (the program's parameters from the first) into asked. False, with one
// line in error naming the parameter and what is wrong, for a command line that cannot
// be used.
bool ReadCommandLine(const std::vector<std::string>& params, CommandLine& asked, std::string& error);

// The program's parameters (argv[1] on) into the record; the notices go to the console.
// A command line that cannot be used ends the program with its one line and exit code 2.
CommandLine ReadProgramCommandLine(int argc, char** argv);

// The files the outputs write (-m or -c, -w, -g, -o), with the option as it counts
// ("-mtake.mid"); standard output ("-") and a folder that takes a file per song are none.
struct OutputFileAsked {
  std::string param;
  std::string path;
};
std::vector<OutputFileAsked> OutputFilesAsked(const CommandLine& asked);

// The option sections of --help, from the table.
std::string OptionsHelp();

}  // namespace tonquil::driver
