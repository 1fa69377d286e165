// The command line, read once into the record of what was asked.
#include "driver/command_line.h"

#include <algorithm>
#include <cstdlib>

#include "common/text_helpers.h"
#include "common/wrap_arith.h"
#include "outputs/audio_file_writer.h"
#include "platform/file_access.h"
#include "platform/run_time.h"
#include "platform/text_output.h"

namespace tonquil::driver {

namespace {

// ---------------------------------------------------------------------------------
// The one table of options. To add an option, add a row here and nothing else:
//   {letter, long name or nullptr, value kind, value name for the help ("FILE"),
//    low, high (the number kinds' range), the modes it acts in, the option it acts
//    with alone (0: none; 'w' for the render's options), its help section,
//    what its value is (the end of the error line "-z takes ..."), its help lines
//    ('\n' between lines), and where the value goes in the record}.
// --help is made from these rows, and the tests check the manual page against them;
// an option letter that is not here is ignored with a notice.
// ---------------------------------------------------------------------------------
using K = ValueKind;
using S = HelpSection;
constexpr OptionRow kOptions[] = {
    // Interface options: read as the interface driver reads them (a value of up to
    // 10 characters, never refused).
    {'r', nullptr, K::kNone, "", 0, 0, kInEveryMode, 0, S::kInterface, "",
     "use the MPU-401 and not the Music Feature Card",
     [](CommandLine& a, const OptionValue&) { a.interface.force_mpu = true; }},
    {'p', nullptr, K::kHexPort, "HEX", 0, 0, kInEveryMode, 0, S::kInterface, "",
     "MPU-401 port address in hexadecimal (default 330)",
     [](CommandLine& a, const OptionValue& v) { a.interface.mpu_base = static_cast<uint16_t>(v.number); }},
    {'t', nullptr, K::kWrapped16, "MS", 0, 0, kInEveryMode, 0, S::kInterface, "",
     "time-out of every wait for the interface, ms (default 500)",
     [](CommandLine& a, const OptionValue& v) { a.interface.timeout_ms = static_cast<int16_t>(v.number); }},
    {'d', nullptr, K::kNone, "", 0, 0, kInEveryMode, 0, S::kInterface, "", "trace the traffic with the interface",
     [](CommandLine& a, const OptionValue&) { a.interface.trace = true; }},
    // Run options.
    {'s', nullptr, K::kWhole, "PERCENT", 1, 1000, kInEveryMode, 0, S::kRun,
     "the tempo in percent, a whole number from 1 to 1000 (-s50 plays half as fast)",
     "tempo in percent, 1 to 1000 (-s50 plays half as fast), times the\nset-up file's tempo",
     [](CommandLine& a, const OptionValue& v) { a.run.tempo_percent = static_cast<int16_t>(v.number); }},
    {'k', nullptr, K::kWhole, "N", -127, 127, kInEveryMode, 0, S::kRun,
     "a transposition in semitones, from -127 to 127, as in -k-2 or -k12",
     "transpose every channel by N semitones (-127 to 127), added to the\nset-up file's transposition",
     [](CommandLine& a, const OptionValue& v) { a.run.transpose = static_cast<int16_t>(v.number); }},
    {'v', nullptr, K::kDecimal, "GAIN", 0, 10, kInEveryMode, 0, S::kRun,
     "the synthesizer's gain, a number from 0 to 10 (default 0.2), as in -v0.5",
     "the built-in synthesizer's volume (gain), 0 to 10 (default 0.2)",
     [](CommandLine& a, const OptionValue& v) { a.output.synth_gain = v.number; }},
    {'e', nullptr, K::kWholeOrNone, "N", 1, INT32_MAX, kInEveryMode, 0, S::kRun,
     "how many times the song plays, 1 or more, as in -e3; -e alone repeats it endlessly",
     "play the song (a list: the whole list) N times, one round straight\nafter the other; -e alone repeats it until "
     "a key or Ctrl-C (a scan\nruns once)",
     [](CommandLine& a, const OptionValue& v) { a.run.rounds = static_cast<int32_t>(v.number); }},
    {0, "shuffle", K::kNone, "", 0, 0, kInEveryMode, 0, S::kRun, "",
     "play a list of songs in a random order, a new one every run and\nevery round of -e",
     [](CommandLine& a, const OptionValue&) { a.run.shuffle = true; }},
    {'i', nullptr, K::kNone, "", 0, 0, kInEveryMode, 0, S::kRun, "",
     "no status line (title, time, tempo) on the terminal while playing",
     [](CommandLine& a, const OptionValue&) { a.run.status_line = false; }},
    {'q', nullptr, K::kNone, "", 0, 0, kInEveryMode, 0, S::kRun, "",
     "quiet: no banner, no \"Reading MIDI File\" and track lines; a scan\nprints only its report, a render nothing; "
     "errors still show",
     [](CommandLine& a, const OptionValue&) { a.run.quiet = true; }},
    {'g', nullptr, K::kText, "FILE", 0, 0, kInScan, 0, S::kRun,
     "the file for a scan's piano roll (SVG), as in -gsong.svg",
     "write a piano roll of the song into FILE (SVG); -g- writes\nit to standard output (one song, not to a "
     "terminal), and the\ntexts to the console",
     [](CommandLine& a, const OptionValue& v) { a.run.svg_path = v.text; }},
    {'o', nullptr, K::kText, "FILE", 0, 0, kInScan, 0, S::kRun,
     "the file for a scan's usage report as JSON, as in -osong.json",
     "write the usage report into FILE as JSON as well;\n-o- writes it to standard output, one record a line, and "
     "the\ntexts to the console",
     [](CommandLine& a, const OptionValue& v) { a.run.json_path = v.text; }},
    {0, "jobs", K::kWhole, "N", 1, 1024, kInEveryMode, 0, S::kRun,
     "how many songs run at once, 1 to 1024, as in --jobs 4",
     "songs of a list run offline (a scan, -w, -m, -g, -o) side by side,\nN at once (default: as many as the machine "
     "has cores)",
     [](CommandLine& a, const OptionValue& v) { a.run.jobs = static_cast<int>(v.number); }},
    // A song run side by side reports its progress to the program that started it.
    {0, "progress-to-parent", K::kNone, "", 0, 0, kInEveryMode, 0, S::kNone, "", nullptr,
     [](CommandLine& a, const OptionValue&) { a.run.progress_to_parent = true; }},
    {'x', nullptr, K::kNone, "", 0, 0, kInEveryMode, 0, S::kRun, "",
     "lift the size limits: any number of tracks (not only 32),\ntracks longer than 65535 bytes, song memory as "
     "large as needed;\nan offline run goes past 24 hours of music and hour-long\nsilences",
     [](CommandLine& a, const OptionValue&) { a.run.lift_limits = true; }},
    // Output options.
    {'m', nullptr, K::kText, "FILE", 0, 0, kInEveryMode, 0, S::kOutput,
     "the MIDI file to record into, as in -mtake.mid",
     "record every MIDI message into FILE (a Standard MIDI File), offline,\nas fast as possible; the card's "
     "synthesizer then sounds only\nwith -w or -f",
     [](CommandLine& a, const OptionValue& v) {
       a.output.capture_path = v.text;
       a.output.capture_real_time = false;
     }},
    {'c', nullptr, K::kText, "FILE", 0, 0, kInEveryMode, 0, S::kOutput,
     "the MIDI file to record into in real time, as in -ctake.mid",
     "the same in real time, stamping each message's delivery time",
     [](CommandLine& a, const OptionValue& v) {
       a.output.capture_path = v.text;
       a.output.capture_real_time = true;
     }},
    {'w', nullptr, K::kText, "FILE", 0, 0, kInEveryMode, 0, S::kOutput,
     "the audio file to render into, as in -wsong.wav",
     "render the built-in synthesizer into the audio file FILE, offline;\nthe way to hear a song where there is no "
     "audio output. Its name's\nend picks the format: .wav (RF64 past 4 GiB), .flac, .ogg, .opus,\n.mp3, .aiff; any "
     "other name is WAV. -w- writes it to standard\noutput (WAV, or --format NAME), and every text goes to the "
     "console",
     [](CommandLine& a, const OptionValue& v) { a.output.wav_path = v.text; }},
    {0, "rate", K::kWhole, "HZ", outputs::kMinRenderRate, outputs::kMaxRenderRate, kInEveryMode, 'w', S::kOutput,
     "the render's sample rate, 22050 to 192000 Hz, as in --rate 48000",
     "the render's sample rate, 22050 to 192000\n(default 44100; Opus 48000)",
     [](CommandLine& a, const OptionValue& v) { a.output.render_rate = static_cast<int>(v.number); }},
    {0, "render-cores", K::kWhole, "N", 1, 64, kInEveryMode, 'w', S::kOutput,
     "the cores one render may use, 1 to 64, as in --render-cores 2",
     "the cores one render may use (default: as many as pay off, up to 8;\nsongs side by side use 1 each)",
     [](CommandLine& a, const OptionValue& v) { a.output.render_cores = static_cast<int>(v.number); }},
    {0, "bits", K::kChoice, "16|24|32f", 0, 0, kInEveryMode, 'w', S::kOutput,
     "the render's samples: 16, 24 or 32f (floating point), as in --bits 24",
     "its samples (default 16): WAV and AIFF take all three,\nFLAC 16 or 24",
     [](CommandLine& a, const OptionValue& v) { a.output.render_bits = v.text; }},
    {0, "format", K::kText, "NAME", 0, 0, kInEveryMode, 'w', S::kOutput,
     "the render's format: wav, flac, ogg, opus, mp3 or aiff, as in --format flac",
     "wav, flac, ogg, opus, mp3 or aiff, whatever the name says",
     [](CommandLine& a, const OptionValue& v) { a.output.render_format = v.text; }},
    {'f', nullptr, K::kText, "FILE", 0, 0, kInEveryMode, 0, S::kOutput, "a SoundFont file, as in -fgm.sf2",
     "the built-in synthesizer's SoundFont (default: the system's GM one)",
     [](CommandLine& a, const OptionValue& v) { a.output.soundfont = v.text; }},
    {'n', nullptr, K::kNone, "", 0, 0, kInEveryMode, 0, S::kOutput, "",
     "no Music Feature Card (the built-in synthesizer's card)",
     [](CommandLine& a, const OptionValue&) { a.output.no_card = true; }},
    {'u', nullptr, K::kNone, "", 0, 0, kInEveryMode, 0, S::kOutput, "", "a second card unit, at port 2A30",
     [](CommandLine& a, const OptionValue&) { a.output.second_unit = true; }},
    {'a', nullptr, K::kText, "PORT", 0, 0, kInEveryMode, 0, S::kOutput,
     "an ALSA sequencer port, client:port or a client's name, as in -a128:0",
     "MPU-401 output to the ALSA sequencer port PORT (client:port or name)",
     [](CommandLine& a, const OptionValue& v) { a.output.alsa_port = v.text; }},
    {'j', nullptr, K::kText, "PORT", 0, 0, kInEveryMode, 0, S::kOutput,
     "a JACK MIDI port, as in -jfluidsynth-midi:midi_00 (tonquil --list shows them)",
     "MPU-401 output to the JACK MIDI port PORT (FluidSynth's is\nfluidsynth-midi:midi_00; tonquil --list names them)",
     [](CommandLine& a, const OptionValue& v) { a.output.jack_port = v.text; }},
    {'b', nullptr, K::kWhole, "MS", 0, outputs::kMaxLatencyMs, kInEveryMode, 0, S::kOutput,
     "the output latency in ms, a whole number from 0 to 1000, as in -b10",
     "deliver every message MS ms after it is due (default 10), so that\na busy machine does not make it late; 0 sends "
     "each at once",
     [](CommandLine& a, const OptionValue& v) { a.output.latency_ms = static_cast<int>(v.number); }},
    {'l', "list", K::kNone, "", 0, 0, kInEveryMode, 0, S::kOutput, "",
     "list the ALSA ports, JACK ports and audio outputs that can be opened\n(tonquil --list: the same without a song)",
     [](CommandLine& a, const OptionValue&) { a.output.list = true; }},
    // Requests: the whole run is the help or the version.
    {'h', "help", K::kRequest, "", 0, 0, kInEveryMode, 0, S::kNone, "", nullptr,
     [](CommandLine& a, const OptionValue&) { a.request = Request::kHelp; }},
    {'?', nullptr, K::kRequest, "", 0, 0, kInEveryMode, 0, S::kNone, "", nullptr,
     [](CommandLine& a, const OptionValue&) { a.request = Request::kHelp; }},
    {0, "version", K::kRequest, "", 0, 0, kInEveryMode, 0, S::kNone, "", nullptr,
     [](CommandLine& a, const OptionValue&) { a.request = Request::kVersion; }},
};

struct SectionText {
  HelpSection section;
  const char* heading;
  const char* footer;  // nullptr: none
};
constexpr SectionText kSections[] = {
    {S::kInterface, "Interface options (after SONG, in any position, value attached: -t1000):", nullptr},
    {S::kRun, "Run options (after SONG, in any position, value attached: -s50):", nullptr},
    {S::kOutput, "Output options (after SONG, in any position, value attached: -mtake.mid):",
     "The MPU-401 (port 330) is there only with -a, -j, -m or -c; -r plays through it."},
};

// Of the interface options' parameters only the first 20 characters count: the
// option's two and a value of up to 10.
constexpr std::size_t kInterfaceValueLength = 10;

constexpr const char* kSongExtensions[] = {".mid", ".midi", ".kar", ".smf", ".rmi", ".mff"};

bool TakesValue(const OptionRow& row) { return row.kind != K::kNone && row.kind != K::kRequest; }

std::string OptionName(const OptionRow& row) {
  return row.letter != 0 ? std::string("-") + row.letter : std::string("--") + row.long_name;
}

// A parameter that the reader takes for an option: "-" and a lower-case letter (or one
// of the table's other letters), or "--" and a name.
bool LooksLikeOption(const std::string& p) {
  if (p.size() < 2 || p[0] != '-') return false;
  if ((p[1] >= 'a' && p[1] <= 'z') || (p[1] == '-' && p.size() > 2)) return true;
  return FindOption(p) != nullptr;
}

// The one number reader: text as the row's kind allows, within [low, high]. False,
// with what is wrong in problem.
bool ReadNumber(const OptionRow& row, const std::string& text, double& value, std::string& problem) {
  const bool decimal = row.kind == K::kDecimal;
  if (text.empty()) {
    problem = row.letter != 0 ? std::string("no ") + row.value_name + " attached" : "no value";
    return false;
  }
  std::size_t i = 0;
  if (text[0] == '-' || text[0] == '+') {
    if (text[0] == '-' && row.low >= 0) {
      problem = "a negative number";
      return false;
    }
    i = 1;
  }
  bool digits = false, point = false;
  for (std::size_t k = i; k < text.size(); ++k) {
    const char c = text[k];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && decimal && !point) {
      point = true;
    } else {
      digits = false;
      break;
    }
  }
  if (!digits) {
    problem = std::string("\"") + text + "\" is not " + (decimal ? "a number" : "a whole number");
    return false;
  }
  // Validated digits: strtod cannot fail, and a number too long for a double is huge.
  value = std::strtod(text.c_str(), nullptr);
  if (value > row.high) {
    problem = "more than " + common::IntText(static_cast<int32_t>(row.high));
    return false;
  }
  if (value < row.low) {
    problem = "less than " + common::IntText(static_cast<int32_t>(row.low));
    return false;
  }
  return true;
}

// Reads one option's value; false with the one error line for a value that cannot be used.
bool ReadValue(const OptionRow& row, const std::string& param, const std::string& attached, OptionValue& value,
               std::string& error) {
  std::string problem;
  switch (row.kind) {
    case K::kNone:
    case K::kRequest:
      return true;
    case K::kText:
      value.text = attached;
      if (attached.empty()) problem = row.letter != 0 ? std::string("no ") + row.value_name + " attached" : "no value";
      break;
    case K::kWholeOrNone:
      if (attached.empty()) {
        value.number = 0;
        return true;
      }
      if (attached[0] == '+' || attached[0] == '-') {
        problem = "a sign";
        break;
      }
      [[fallthrough]];
    case K::kWhole:
    case K::kDecimal:
      ReadNumber(row, attached, value.number, problem);
      break;
    case K::kChoice: {
      value.text = attached;
      const std::string words = std::string("|") + row.value_name + "|";
      if (attached.empty())
        problem = "no value";
      else if (words.find("|" + attached + "|") == std::string::npos)
        problem = "not one of " + std::string(row.value_name);
      break;
    }
    case K::kHexPort:
      value.text = attached.substr(0, kInterfaceValueLength);
      value.number = common::HexPortValue(value.text);
      return true;
    case K::kWrapped16:
      value.text = attached.substr(0, kInterfaceValueLength);
      value.number = common::To16(common::IntValue(value.text).value);
      return true;
  }
  if (problem.empty()) return true;
  error = param + ": " + problem + "; " + OptionName(row) + " takes " + row.takes;
  return false;
}

std::string ModesText(uint8_t modes) {
  std::string text;
  const struct {
    uint8_t bit;
    const char* name;
  } names[] = {{kInPlay, "play"}, {kInScan, "a scan (S)"}, {kInDump, "a dump (D)"}, {kInChannel, "1 to 16"}};
  for (const auto& n : names) {
    if (!(modes & n.bit)) continue;
    if (!text.empty()) text += " or ";
    text += n.name;
  }
  return text;
}

uint8_t ModeBit(const sequencer::ModeAsked& mode) {
  if (mode.scan) return kInScan;
  if (mode.dump) return kInDump;
  return mode.channel != 0 ? kInChannel : kInPlay;
}

// True for a word that the mode argument reads as a mode: a channel 1 to 16, S..., D....
bool IsModeWord(const std::string& p) {
  const sequencer::ModeAsked m = sequencer::ReadModeArgument(p);
  return m.channel != 0 || m.scan || m.dump;
}

// A mode word with no "/" in it: the mode, even where a folder of that name exists.
bool IsBareModeWord(const std::string& p) { return p.find('/') == std::string::npos && IsModeWord(p); }

void AddFolderSongs(const std::string& folder, std::vector<std::string>& songs) {
  std::vector<platform::DirectoryEntry> entries;
  std::string reason;
  // A folder that cannot be read stays in the list as itself: a song that cannot be
  // loaded, with its reason, so that the run's exit code and report account for it.
  if (!platform::ReadDirectory(folder, entries, reason)) {
    songs.push_back(folder);
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const platform::DirectoryEntry& a, const platform::DirectoryEntry& b) { return a.name < b.name; });
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  for (const platform::DirectoryEntry& e : entries) {
    if (e.name.empty() || e.name[0] == '.') continue;  // hidden
    if (e.is_directory)
      AddFolderSongs(prefix + e.name, songs);
    else if (HasSongExtension(e.name) || !e.examined)  // what cannot be examined may hold songs
      songs.push_back(prefix + e.name);
  }
}

// A folder without songs stays in the list as itself: a song that cannot be loaded.
void AddFolder(const std::string& folder, CommandLine& asked) {
  const std::size_t before = asked.songs.size();
  AddFolderSongs(folder, asked.songs);
  if (asked.songs.size() == before) asked.songs.push_back(folder);
}

// The options that exclude one another, or need another.
bool CheckCombinations(CommandLine& asked, const std::vector<std::pair<const OptionRow*, std::string>>& given,
                       std::string& error) {
  const outputs::OutputOptions& o = asked.output;
  bool offline_capture = false, real_time_capture = false;
  for (const auto& [row, p] : given) {
    offline_capture = offline_capture || row->letter == 'm';
    real_time_capture = real_time_capture || row->letter == 'c';
  }
  if (offline_capture && real_time_capture)
    error = "-m and -c cannot be given together";
  else if (!o.alsa_port.empty() && !o.jack_port.empty())
    error = "the MPU-401 has one output: -a and -j cannot be given together";
  else if (o.no_card && !o.second_unit && (!o.wav_path.empty() || !o.soundfont.empty()))
    error = "the built-in synthesizer plays through a card: -w and -f need one (-n leaves none; -u adds unit 1)";
  if (!error.empty()) return false;
  // An option that acts only with another is ignored without it, and says so.
  for (const auto& [row, p] : given) {
    bool with = row->needs == 0;
    for (const auto& [other, q] : given) with = with || other->letter == row->needs;
    if (with) continue;
    asked.notices.push_back(row->needs == 'w'
                                ? OptionName(*row) + " sets how -w renders; without -w it is ignored"
                                : OptionName(*row) + " acts only with -" + row->needs + "; without it, it is ignored");
  }
  // Songs run side by side only offline; a real-time play plays them one after the other.
  const bool offline = asked.mode.scan || !o.wav_path.empty() || (!o.capture_path.empty() && !o.capture_real_time);
  if (asked.run.jobs > 0 && !offline)
    asked.notices.push_back("--jobs is ignored: a real-time play plays its songs one after the other");
  if (o.wav_path.empty()) return true;
  outputs::AudioFileSettings file;
  file.path = o.wav_path;
  file.format = o.render_format;
  file.bits = o.render_bits;
  file.sample_rate = o.render_rate;
  if (!outputs::CheckAudioFileSettings(file, error)) return false;
  const std::string against_name = outputs::FormatAgainstName(file);
  if (!against_name.empty()) asked.notices.push_back(against_name);
  return true;
}

// Two outputs that name one file would lose one of them; two that both write to
// standard output would mix their data.
bool CheckOutputsApart(const CommandLine& asked, std::string& error) {
  const std::vector<OutputFileAsked> files = OutputFilesAsked(asked);
  for (std::size_t i = 0; i < files.size(); ++i)
    for (std::size_t j = i + 1; j < files.size(); ++j)
      if (platform::SameFileName(files[i].path, files[j].path)) {
        error = files[i].param + " and " + files[j].param + " name the same file; give each output its own";
        return false;
      }
  const char* to_stdout[3] = {};
  int count = 0;
  if (asked.run.svg_path == "-") to_stdout[count++] = "-g-";
  if (asked.output.wav_path == "-") to_stdout[count++] = "-w-";
  if (asked.run.json_path == "-") to_stdout[count++] = "-o-";
  if (count > 1) {
    error =
        std::string(to_stdout[0]) + " and " + to_stdout[1] + " both write to standard output; give one of them a file";
    return false;
  }
  return true;
}

}  // namespace

std::vector<OutputFileAsked> OutputFilesAsked(const CommandLine& asked) {
  std::vector<OutputFileAsked> files;
  const auto add = [&](char letter, const std::string& path) {
    if (path.empty() || path == "-" || path.back() == '/' || platform::IsDirectory(path)) return;
    files.push_back({std::string("-") + letter + path, path});
  };
  add(asked.output.capture_real_time ? 'c' : 'm', asked.output.capture_path);
  add('w', asked.output.wav_path);
  add('g', asked.run.svg_path);
  add('o', asked.run.json_path);
  return files;
}

std::span<const OptionRow> OptionTable() { return kOptions; }

const OptionRow* FindOption(const std::string& param) {
  if (param.size() < 2 || param[0] != '-') return nullptr;
  if (param[1] == '-') {
    const std::string name = param.substr(2, param.find('=') - 2);
    for (const OptionRow& row : kOptions)
      if (row.long_name && name == row.long_name) return &row;
    return nullptr;
  }
  for (const OptionRow& row : kOptions)
    if (row.letter == param[1]) return row.kind == K::kRequest && param.size() > 2 ? nullptr : &row;
  return nullptr;
}

bool HasSongExtension(const std::string& name) {
  for (const char* ext : kSongExtensions) {
    const std::string e = ext;
    if (name.size() < e.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < e.size(); ++i) {
      char c = name[name.size() - e.size() + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = same && c == e[i];
    }
    if (same) return true;
  }
  return false;
}

bool ReadCommandLine(const std::vector<std::string>& params, CommandLine& asked, std::string& error) {
  asked = CommandLine{};
  error.clear();
  if (params.empty()) {
    asked.request = Request::kNoSong;
    return true;
  }
  const bool first_is_a_file = platform::FileCanBeRead(params[0]);
  // --help and --version stand for the whole run, wherever they are.
  for (std::size_t i = first_is_a_file ? 1 : 0; i < params.size(); ++i) {
    const OptionRow* row = FindOption(params[i]);
    if (row && row->kind == K::kRequest) {
      row->store(asked, {});
      return true;
    }
  }

  // Parameter 1 is a song, whatever it looks like, when a file of that name (or with
  // ".mff") exists; otherwise an option of the table there, with a song after it, is
  // one placed before the song.
  const std::string& first = params[0];
  if (!first_is_a_file && !platform::FileCanBeRead(first + ".mff")) {
    const OptionRow* row = FindOption(first);
    if (row && row->long_name && std::string(row->long_name) == "list") {  // the listing needs no song
      asked.output.list = true;
      return true;
    }
    // Refused when a song follows it; alone (tonquil -d S) it is a song that is not found.
    bool song_follows = false;
    for (std::size_t i = 1; i < params.size() && !song_follows; ++i)
      song_follows = !LooksLikeOption(params[i]) &&
                     (HasSongExtension(params[i]) || (platform::IsDirectory(params[i]) && !IsBareModeWord(params[i])));
    if (row && song_follows && !platform::IsDirectory(first)) {
      error = first + " looks like an option and names no song: the song comes first, then the options (tonquil SONG " +
              first + ")";
      return false;
    }
  }
  if (!first_is_a_file && platform::IsDirectory(first))
    AddFolder(first, asked);
  else
    asked.songs.push_back(first);

  // The last of a value option given more than once counts; the user is told which.
  constexpr std::size_t kRows = std::size(kOptions);
  std::string counted[kRows];
  int times[kRows] = {};
  std::vector<std::pair<const OptionRow*, std::string>> given;
  bool slot_free = true;
  bool slot_option = false;
  std::string slot_words;  // the option in the mode's place, with its value
  for (std::size_t i = 1; i < params.size(); ++i) {
    const std::string& p = params[i];
    if (LooksLikeOption(p)) {
      const bool in_slot = slot_free;
      if (slot_free) {
        asked.mode_argument = p.substr(0, common::MaxTextLength);
        slot_words = p;
        slot_free = false;
        slot_option = true;
      }
      const OptionRow* row = FindOption(p);
      if (!row) {
        asked.notices.push_back("unknown option " + p + ", ignored; see --help");
        continue;
      }
      // A short option's value is attached; a long one's follows "=" or is the next parameter.
      std::string shown = p, attached;
      if (row->letter != 0 && p[1] != '-') {
        attached = p.substr(2);
      } else if (TakesValue(*row)) {
        const std::size_t equals = p.find('=');
        if (equals != std::string::npos) {
          attached = p.substr(equals + 1);
        } else if (i + 1 < params.size()) {
          attached = params[++i];
          shown = p + " " + attached;
        }
      }
      if (in_slot) slot_words = shown;
      OptionValue value;
      if (!ReadValue(*row, shown, attached, value, error)) return false;
      const std::size_t at = static_cast<std::size_t>(row - kOptions);
      if (row->kind != K::kNone) ++times[at];
      // -p with a value that gives no port changes nothing.
      if (row->kind == K::kHexPort && value.number < 0) continue;
      counted[at] = shown;
      row->store(asked, value);
      given.emplace_back(row, p);
      asked.option_words.push_back(row->letter != 0 && p[1] != '-' ? p
                                   : TakesValue(*row)              ? std::string("--") + row->long_name + "=" + attached
                                                                   : std::string("--") + row->long_name);
      continue;
    }
    if (HasSongExtension(p)) {
      if (platform::IsDirectory(p))
        AddFolder(p, asked);
      else
        asked.songs.push_back(p);
      continue;
    }
    // A bare mode word is the mode even where a folder of that name exists.
    const bool bare_mode = slot_free && IsBareModeWord(p);
    if (!bare_mode && platform::IsDirectory(p)) {
      AddFolder(p, asked);
      continue;
    }
    if (slot_free) {
      asked.mode_argument = p.substr(0, common::MaxTextLength);
      slot_free = false;
      continue;
    }
    asked.notices.push_back(
        slot_option ? p + " is ignored: the mode stands straight after the song, before the options (tonquil SONG " +
                          p + " " + slot_words + ")"
                    : p +
                          " is ignored: it is no song (.mid, .midi, .kar, .smf, .rmi, .mff or a folder of them) and "
                          "the mode is " +
                          asked.mode_argument);
  }
  asked.mode = sequencer::ReadModeArgument(asked.mode_argument);

  for (const auto& [row, p] : given) {
    if (row->modes & ModeBit(asked.mode)) continue;
    error = p + ": " + OptionName(*row) + " acts only in " + ModesText(row->modes);
    if (row->modes == kInScan) error += ": give the mode S as well (tonquil SONG S " + p + ")";
    return false;
  }
  if (!CheckCombinations(asked, given, error) || !CheckOutputsApart(asked, error)) return false;
  for (std::size_t at = 0; at < kRows; ++at)
    if (times[at] > 1)
      asked.notices.push_back(OptionName(kOptions[at]) + " is given more than once; " + counted[at] + " counts");
  // The devices the outputs set up depend on the interface options.
  asked.output.mpu_forced = asked.interface.force_mpu;
  asked.output.mpu_port = asked.interface.mpu_base;
  return true;
}

CommandLine ReadProgramCommandLine(int argc, char** argv) {
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);
  CommandLine asked;
  std::string error;
  if (!ReadCommandLine(params, asked, error)) platform::UsageError(error);
  for (const std::string& line : asked.notices) platform::ConsoleWriteQuoting(line + "\n");
  return asked;
}

std::string OptionsHelp() {
  std::string text;
  for (const SectionText& section : kSections) {
    text += std::string("\n") + section.heading + "\n";
    for (const OptionRow& row : kOptions) {
      if (row.section != section.section || !row.help) continue;
      const std::string name = OptionName(row) + (row.letter != 0 || !*row.value_name ? "" : " ") + row.value_name;
      std::string help = row.help;
      if (row.modes == kInScan) help = "with S: " + help;
      std::string line;
      if (name.size() > 9) {  // the text starts on the next line
        text += "  " + name + "\n";
        line = std::string(12, ' ');
      } else {
        line = "  " + name + std::string(10 - name.size(), ' ');
      }
      for (std::size_t at = 0;;) {
        const std::size_t end = help.find('\n', at);
        text += line + help.substr(at, end - at) + "\n";
        if (end == std::string::npos) break;
        at = end + 1;
        line = std::string(12, ' ');
      }
    }
    if (section.footer) text += std::string(section.footer) + "\n";
  }
  return text;
}

}  // namespace tonquil::driver
