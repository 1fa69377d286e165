// The options that steer a run from the command line.
#include "driver/run_options.h"

#include "driver/scan_outputs.h"
#include "midifile/song_loader.h"
#include "platform/program_params.h"
#include "platform/run_time.h"
#include "platform/text_output.h"

namespace tonquil::driver {

// Reads options with attached values, such as -s50, into a RunOptions and applies them to the
// program. ParseRunOptions works on the parameters it is given and reports the first bad value as
// text, while ReadRunOptions feeds it the program's own parameters, fills the global Options and
// passes on the settings that other modules keep. The number readers accept a value only when the
// whole text fits, so trailing characters are an error and not ignored.
RunOptions Options;

namespace {
constexpr double kMaxGain = 10.0;  // the synthesizer's own limit
constexpr int32_t kMinPercent = 1;
constexpr int32_t kMaxPercent = 1000;
constexpr int32_t kMaxTranspose = 127;

// Decimal digits with at most one point, nothing else ("0.5", "2", "10.").
bool ReadDecimal(const std::string& text, double& value) {
  bool digits = false, point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // A text with no digit, empty or a lone point, must stop here, because std::stod throws when it
  // finds no number.
  if (!digits) return false;
  value = std::stod(text);
  return true;
}

// An optional sign, then decimal digits; the value within [low, high].
bool ReadWhole(const std::string& text, int32_t low, int32_t high, int32_t& value) {
  std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  // Catches both the empty text and a sign with nothing after it; past this line text[0] exists.
  if (i == text.size()) return false;
  int64_t v = 0;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    v = v * 10 + (text[k] - '0');
    // Checked after each digit, so v is at most INT32_MAX before the next step and v * 10 + 9
    // cannot overflow 64 bits, however long the text is.
    if (v > int64_t{INT32_MAX}) return false;
  }
  if (text[0] == '-') v = -v;
  if (v < low || v > high) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// Looks only at the parameter right after the song, by its first letter, so "Scan" and "s" both
// count.
bool ScanMode(const std::vector<std::string>& params) {
  return params.size() >= 2 && !params[1].empty() && (params[1][0] == 'S' || params[1][0] == 's');
}
}  // namespace

bool ParseRunOptions(const std::vector<std::string>& params, RunOptions& options, std::string& error) {
  // Starts from the defaults, so nothing from an earlier call remains, and a repeated option ends
  // with its last value.
  options = RunOptions{};
  // Index 0 is the song's name and is skipped, even when it begins with a dash.
  for (std::size_t i = 1; i < params.size(); ++i) {
    const std::string& p = params[i];
    if (p.size() < 2 || p[0] != '-') continue;
    const std::string value = p.substr(2);
    int32_t n = 0;
    switch (p[1]) {
      case 'v':
        // ReadDecimal accepts no sign, so only the upper limit is tested. A gain above it has
        // already been stored when the error is returned, so options must not be used after a
        // false result.
        if (!ReadDecimal(value, options.gain) || options.gain > kMaxGain) {
          error = p + ": -v takes the synthesizer's gain, a number from 0 to 10 (default 0.2), as in -v0.5";
          return false;
        }
        break;
      case 's':
        if (!ReadWhole(value, kMinPercent, kMaxPercent, n)) {
          error = p + ": -s takes the tempo in percent, a whole number from 1 to 1000 (-s50 plays half as fast)";
          return false;
        }
        options.tempo_percent = static_cast<int16_t>(n);
        break;
      case 'k':
        if (!ReadWhole(value, -kMaxTranspose, kMaxTranspose, n)) {
          error = p + ": -k takes a transposition in semitones, from -127 to 127, as in -k-2 or -k12";
          return false;
        }
        options.transpose = static_cast<int16_t>(n);
        break;
      case 'e':
        if (value.empty()) {
          n = 0;
        } else if (value[0] == '-' || value[0] == '+' || !ReadWhole(value, 1, INT32_MAX, n)) {
          error = p + ": -e takes how many times the song plays, 1 or more, as in -e3; -e alone repeats it endlessly";
          return false;
        }
        options.rounds = n;
        break;
      case 'i':
        options.status_line = false;
        break;
      case 'x':
        options.lift_limits = true;
        break;
      case 'q':
        options.quiet = true;
        break;
      case 'g':
      // The two options share their checks and differ in wording and in the field they fill. A
      // value of "-" passes as it is and later means standard output.
      case 'o': {
        const char* what = p[1] == 'g' ? "a scan's piano roll (SVG)" : "a scan's usage report as JSON";
        if (value.empty()) {
          error = std::string("-") + p[1] + " needs a value attached: the file for " + what + ", as in -" + p[1] +
                  (p[1] == 'g' ? "song.svg" : "song.json");
          return false;
        }
        if (!ScanMode(params)) {
          error = std::string("-") + p[1] + " writes " + what + ": give the mode S as well (tonquil SONG S " + p + ")";
          return false;
        }
        (p[1] == 'g' ? options.svg_path : options.json_path) = value;
        break;
      }
      default:
        break;  // another module's option, or no option at all
    }
  }
  return true;
}

void ReadRunOptions() {
  std::vector<std::string> params;
  // The platform counts parameters from 1 and the vector from 0, which puts the song's name at
  // index 0, where the parser expects it.
  for (int i = 1; i <= platform::ParamCount(); ++i) params.push_back(platform::ParamStr(i));
  std::string error;
  if (!ParseRunOptions(params, Options, error)) platform::UsageError(error);
  // Reached only with good values, since a usage error ends the program; these settings live
  // outside Options and have to be passed on by hand.
  midifile::LimitsLifted = Options.lift_limits;
  if (JsonToStdout(Options.json_path)) platform::CarryDataOnStdout();
  platform::SetQuietRun(Options.quiet);
}

std::string RunOptionsHelp() {
  return "\n"
         "Run options (after SONG, in any position, value attached: -s50):\n"
         "  -sPERCENT tempo in percent, 1 to 1000 (-s50 plays half as fast), times the\n"
         "            set-up file's tempo\n"
         "  -kN       transpose every channel by N semitones (-127 to 127), added to the\n"
         "            set-up file's transposition\n"
         "  -vGAIN    the built-in synthesizer's volume (gain), 0 to 10 (default 0.2)\n"
         "  -eN       play the song N times, one round straight after the other; -e alone\n"
         "            repeats it until a key or Ctrl-C (a scan runs once)\n"
         "  -i        no status line (title, time, tempo) on the terminal while playing\n"
         "  -q        quiet: no banner, no \"Reading MIDI File\" and track lines; a scan\n"
         "            prints only its report, a render nothing; errors still show\n"
         "  -gFILE    with S: write a piano roll of the song into FILE (SVG)\n"
         "  -oFILE    with S: write the usage report into FILE as JSON as well; -o- writes\n"
         "            it to standard output, one record a line, and the texts to the console\n"
         "  -x        lift the old size limits: any number of tracks (not only 32),\n"
         "            tracks longer than 65535 bytes, song memory as large as needed\n";
}

// With a second parameter beside it, --version is not treated as a request here.
bool IsVersionRequest() { return platform::ParamCount() == 1 && platform::ParamStr(1) == "--version"; }

}  // namespace tonquil::driver
