// The platform's start-up: options, outputs, devices, and the exit step that leaves
// every output silent and closed.
#include "outputs/output_setup.h"

#include <algorithm>

#include "common/text_helpers.h"
#include "devices/due_time.h"
#include "devices/emulated_card.h"
#include "devices/emulated_mpu.h"
#include "outputs/alsa_seq_output.h"
#include "outputs/audio_file_writer.h"
#include "outputs/fluid_synth_output.h"
#include "outputs/jack_midi_output.h"
#include "outputs/midi_capture_output.h"
#include "platform/file_access.h"
#include "platform/keyboard.h"
#include "platform/program_params.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "platform/time_source.h"

namespace tonquil::outputs {

namespace {
// Outputs in use: at most a capture, the card's synthesizer and the MPU-401's port.
constexpr int kMaxOutputs = 4;

struct OutputTable {
  MidiSink outputs[kMaxOutputs];
  int count = 0;
  // Which outputs each device feeds, as indices into outputs.
  int card_outputs[kMaxOutputs] = {};
  int card_count = 0;
  int mpu_outputs[kMaxOutputs] = {};
  int mpu_count = 0;
};

OutputTable g_table;
bool g_offline = false;
platform::ExitStep g_saved_exit_step = nullptr;
const MidiSink* g_test_mpu_output = nullptr;
std::string g_test_mpu_error;
bool g_loss_told = false;   // the user has been told that an output's receiver went away
bool g_keep_files = false;  // playback has started: the file outputs are written
double g_gain = SynthSettings{}.gain;

int AddOutput(const MidiSink& sink) {
  g_table.outputs[g_table.count] = sink;
  return g_table.count++;
}

// The sink a device writes to: every output on its list.
MidiSink DeviceSink(const int* indices, int count) {
  MidiSink fan;
  fan.name = "device";
  fan.message = [indices, count](int64_t t, const uint8_t* bytes, std::size_t n) {
    for (int i = 0; i < count; ++i) {
      const MidiSink& s = g_table.outputs[indices[i]];
      if (s.message) s.message(t, bytes, n);
    }
  };
  fan.silence = [indices, count](int64_t t) {
    for (int i = 0; i < count; ++i) {
      const MidiSink& s = g_table.outputs[indices[i]];
      if (s.silence) s.silence(t);
    }
  };
  return fan;
}

// A stop: each output forgets what it holds that is not yet due.
void DropEveryOutput(int64_t now_ns) {
  for (int i = 0; i < g_table.count; ++i)
    if (g_table.outputs[i].drop) g_table.outputs[i].drop(now_ns);
}

// Runs last of all (linked before any subsystem's step), after the interface driver
// has reset the hardware: nothing is left sounding, every file is finished.
void PlatformExitStep() {
  platform::SetExitStep(g_saved_exit_step);
  devices::SetDropHandler(nullptr);
  devices::RemoveEmulatedCards();
  devices::RemoveEmulatedMpu();
  int64_t now = platform::MonotonicNanos();
  OutputTable table = g_table;
  g_table = OutputTable{};
  for (int i = 0; i < table.count; ++i)
    if (table.outputs[i].silence) table.outputs[i].silence(now);
  // Newest first, so the capture (opened first) is written after the others are
  // finished, even when writing it fails. A run that played nothing leaves no files.
  for (int i = table.count - 1; i >= 0; --i) {
    const MidiSink& out = table.outputs[i];
    if (!g_keep_files && out.discard)
      out.discard();
    else if (out.close)
      out.close(now);
  }
}

// True when the interface driver will play through a device on the bus, which takes
// every byte at once. Otherwise (-r with no MPU-401, or at another port) it busy-waits
// a full time-out for every byte, which must never run at a real-time priority.
bool PlayThroughEmulatedDevice() {
  bool force_mpu = false;
  uint16_t port = devices::kMpuBase;
  for (int i = 2; i <= platform::ParamCount(); ++i) {  // the song's name is no option
    std::string p = platform::ParamStr(i);
    force_mpu = force_mpu || p.rfind("-r", 0) == 0;
    // As the interface driver reads "-p": the last valid value counts; -p330 is the default port.
    int16_t value = p.rfind("-p", 0) == 0 ? common::HexPortValue(p.substr(2, 10)) : -1;
    if (value >= 0) port = static_cast<uint16_t>(value);
  }
  bool other_port = port != devices::kMpuBase;
  if (!force_mpu && (devices::EmulatedCardPresent(0) || devices::EmulatedCardPresent(1))) return true;
  return devices::EmulatedMpuPresent() && !other_port;
}

// A run that can play nothing needs no synthesizer: a scan, or no song to load (no
// name, or neither the name nor the name with ".mff" can be read). It then starts
// without loading a SoundFont or probing the audio outputs.
bool PlaysNothing() {
  if (platform::ParamCount() == 0) return true;
  std::string mode = platform::ParamStr(2);
  if (!mode.empty() && (mode[0] == 'S' || mode[0] == 's')) return true;
  std::string song = platform::ParamStr(1);
  return !platform::FileCanBeRead(song) && !platform::FileCanBeRead(song + ".mff");
}

// The output back ends this build has: a row for each library CMake found.
struct PortOutputKind {
  char option;
  const char* kind;  // the listing's prefix
  bool (*open)(const std::string& port, MidiSink& sink, std::string& error);
  std::string (*list)();
};
constexpr PortOutputKind kPortOutputs[] = {
#ifdef TONQUIL_HAVE_ALSA
    {'a', "alsa", OpenAlsaOutput, ListAlsaPorts},
#endif
#ifdef TONQUIL_HAVE_JACK
    {'j', "jack", OpenJackOutput, ListJackPorts},
#endif
    {0, nullptr, nullptr, nullptr},
};
struct SynthKind {
  bool (*open)(const SynthSettings& settings, MidiSink& sink, std::string& error, std::string& notice);
  std::string (*list)();
};
// The built-in synthesizer, when this build has it; the last row stands for none.
constexpr SynthKind kSynths[] = {
#ifdef TONQUIL_HAVE_FLUIDSYNTH
    {OpenSynthOutput, ListAudioOutputs},
#endif
    {nullptr, nullptr},
};

const SynthKind* FindSynth() {
  for (const SynthKind& k : kSynths)
    if (k.open) return &k;
  return nullptr;
}

const PortOutputKind* FindPortOutput(char option) {
  for (const PortOutputKind& k : kPortOutputs)
    if (k.option == option) return &k;
  return nullptr;
}

void AddListing(std::string& listing, const char* kind, const std::string& lines) {
  std::size_t at = 0;
  while (at < lines.size()) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    if (end > at) listing += std::string(kind) + ": " + lines.substr(at, end - at) + "\n";
    at = end + 1;
  }
}

void ListOutputs() {
  platform::BindTextOutputToStdout();
  std::string listing;
  for (const PortOutputKind& k : kPortOutputs)
    if (k.list) AddListing(listing, k.kind, k.list());
  if (const SynthKind* synth = FindSynth()) AddListing(listing, "audio", synth->list());
  if (listing.empty()) listing = "No ALSA sequencer port, JACK MIDI port or audio output can be opened.\n";
  platform::WriteText(listing);
}

// An output file that is the song itself or its set-up file (however named) would
// destroy it: the run ends before anything is written.
void RefuseToOverwriteTheSong(const std::vector<std::string>& params, const PlatformOptions& o) {
  if (params.empty()) return;
  std::string song = platform::FileCanBeRead(params[0]) ? params[0] : params[0] + ".mff";
  platform::FileNameParts parts = platform::SplitFileName(song);
  const std::string setup = parts.directory + parts.base + ".pla";
  const struct {
    char option;
    const std::string& path;
  } outputs[] = {{o.capture_real_time ? 'c' : 'm', o.capture_path}, {'w', o.wav_path}};
  for (const auto& out : outputs) {
    if (out.path.empty()) continue;
    std::string what;
    if (platform::SameFile(out.path, song))
      what = "the song " + song;
    else if (platform::SameFile(out.path, setup))
      what = "the set-up file " + setup;
    if (!what.empty())
      platform::RunTimeError(std::string("-") + out.option + out.path + " would overwrite " + what +
                             "; nothing is written");
  }
}

// Opens the port that -a or -j names for the MPU-401. A port that was asked for and
// cannot be opened ends the run, with one line naming it and the reason.
MidiSink OpenMpuOutput(const PlatformOptions& o) {
  char option = o.alsa_port.empty() ? 'j' : 'a';
  const std::string& port = option == 'a' ? o.alsa_port : o.jack_port;
  const char* kind_name = option == 'a' ? "ALSA sequencer" : "JACK MIDI";
  MidiSink sink;
  std::string error;
  bool ok = true;
  if (g_test_mpu_output) {
    sink = *g_test_mpu_output;
    error = g_test_mpu_error;
    ok = error.empty();
  } else {
    const PortOutputKind* kind = FindPortOutput(option);
    if (!kind) platform::RunTimeError(std::string("this build has no ") + kind_name + " output (-" + option + ")");
    ok = kind->open(port, sink, error);
  }
  if (!ok) {
    // Most reasons name the port already; the others get it in front.
    if (error.find(port) == std::string::npos)
      error = std::string("cannot open ") + kind_name + " port " + port + ": " + error;
    platform::RunTimeError(error);
  }
  return sink;
}

void OpenCardOutput(const PlatformOptions& o, bool plays_nothing) {
  bool asked = !o.wav_path.empty() || !o.soundfont.empty();
  // A capture alone takes the card's messages; the synthesizer only when asked for.
  // With -r the cards are never played, so it is not loaded either unless asked for.
  if (plays_nothing || ((!o.capture_path.empty() || o.mpu_forced) && !asked)) return;
  SynthSettings settings;
  settings.soundfont = o.soundfont;
  settings.file_path = o.wav_path;
  settings.file_format = o.render_format;
  settings.file_bits = o.render_bits;
  settings.sample_rate = o.render_rate;
  settings.gain = g_gain;
  MidiSink sink;
  std::string error, notice;
  const SynthKind* synth = FindSynth();
  if (!synth) {
    if (asked) platform::RunTimeError("this build has no built-in synthesizer (-w, -f)");
    return;
  }
  if (!synth->open(settings, sink, error, notice)) {
    if (asked) platform::RunTimeError(error);
    platform::ConsoleWriteQuoting(error + "; the card plays on without sound\n");
    return;
  }
  if (!notice.empty()) platform::ConsoleWrite(notice + "\n");
  g_table.card_outputs[g_table.card_count++] = AddOutput(sink);
}

// The render's long options, which take a value: --rate, --bits, --format.
bool IsRenderOption(const std::string& p) {
  for (const char* name : {"--rate", "--bits", "--format"})
    if (p == name || p.rfind(std::string(name) + "=", 0) == 0) return true;
  return false;
}

// A long option's value: after "=", or the next parameter (which it then takes).
bool TakeLongOption(const std::vector<std::string>& params, std::size_t& i, std::string& name, std::string& value) {
  const std::string& p = params[i];
  const std::size_t equals = p.find('=');
  name = p.substr(0, equals);
  if (equals != std::string::npos) {
    value = p.substr(equals + 1);
  } else if (i + 1 < params.size()) {
    value = params[++i];
  }
  return !value.empty();
}

bool SetRenderOption(const std::string& name, const std::string& value, PlatformOptions& o, std::string& error) {
  if (name == "--format") {
    o.render_format = value;
    return true;
  }
  if (name == "--bits") {
    if (value != "16" && value != "24" && value != "32f") {
      error = "--bits " + value + ": the bit depth is 16, 24 or 32f (floating point)";
      return false;
    }
    o.render_bits = value;
    return true;
  }
  const bool digits =
      value.size() <= 6 && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  const int rate = digits ? std::stoi(value) : 0;
  if (rate < kMinRenderRate || rate > kMaxRenderRate) {
    error = "--rate " + value + ": the rate is " + std::to_string(kMinRenderRate) + " to " +
            std::to_string(kMaxRenderRate) + " Hz, as in --rate 48000";
    return false;
  }
  o.render_rate = rate;
  return true;
}

// Whole milliseconds, 0 to kMaxLatencyMs, digits only.
bool ParseLatency(const std::string& text, int& ms) {
  if (text.empty() || text.size() > 4) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxLatencyMs) return false;
  ms = value;
  return true;
}
}  // namespace

bool ParsePlatformOptions(const std::vector<std::string>& params, PlatformOptions& options, std::string& error) {
  options = PlatformOptions{};
  // The last of a value option given more than once counts; the user is told which.
  std::string last[128];
  int times[128] = {};
  const auto given = [&](char letter, const std::string& param) {
    last[static_cast<unsigned char>(letter)] = param;
    ++times[static_cast<unsigned char>(letter)];
  };
  // The song's name (parameter 1) is never an option; "--list" alone is the listing.
  if (params.size() == 1 && params[0] == "--list") options.list = true;
  std::vector<std::string> render_options;
  for (std::size_t i = 1; i < params.size(); ++i) {
    const std::string& p = params[i];
    if (p.size() < 2 || p[0] != '-') continue;
    if (IsRenderOption(p)) {
      std::string name, value;
      if (!TakeLongOption(params, i, name, value)) {
        error = name + " needs a value, as in " + name +
                (name == "--rate"   ? " 48000"
                 : name == "--bits" ? " 24"
                                    : " flac");
        options.bad_value = true;
        return false;
      }
      if (!SetRenderOption(name, value, options, error)) {
        options.bad_value = true;
        return false;
      }
      render_options.push_back(name);
      continue;
    }
    char letter = p[1];
    std::string value = p.substr(2);
    std::string* target = nullptr;
    switch (letter) {
      case 'm':
      case 'c':
        if (!options.capture_path.empty() && options.capture_real_time != (letter == 'c')) {
          error = "-m and -c cannot be given together";
          return false;
        }
        options.capture_real_time = letter == 'c';
        target = &options.capture_path;
        break;
      case 'w':
        target = &options.wav_path;
        break;
      case 'f':
        target = &options.soundfont;
        break;
      case 'a':
        target = &options.alsa_port;
        break;
      case 'j':
        target = &options.jack_port;
        break;
      case 'n':
        options.no_card = true;
        break;
      case 'u':
        options.second_unit = true;
        break;
      case 'l':
        options.list = true;
        break;
      case 'i':
      case 'q':
      case 'x':
        break;  // the driver's flags (driver/run_options)
      case 'e':
      case 'g':
      case 'k':
      case 'o':
      case 's':
      case 'v':
        given(letter, p);
        break;  // the driver's options with a value (driver/run_options)
      case 'b':
        if (!ParseLatency(value, options.latency_ms)) {
          error = "-b needs the output latency in ms attached, 0 to " + std::to_string(kMaxLatencyMs) + ", as in -b" +
                  std::to_string(kDefaultLatencyMs);
          return false;
        }
        given(letter, p);
        break;
      case 'p':
      case 't':
        given(letter, p);
        break;  // interface options with a value (interface/interface_setup)
      case 'r':
        options.mpu_forced = true;
        break;  // an interface option, noted: the cards it passes over need no synthesizer
      case 'd':
        break;  // an interface option
      default:
        // Ignored, as any other parameter is, but said: a mistyped option would go unnoticed.
        if (letter >= 'a' && letter <= 'z') options.notices.push_back("unknown option " + p + ", ignored; see --help");
        break;
    }
    if (target) {
      if (value.empty()) {
        error = std::string("-") + letter + " needs a value attached, as in -" + letter +
                (letter == 'a' || letter == 'j' ? "PORT" : "FILE");
        return false;
      }
      given(letter, p);
      *target = value;
    }
  }
  for (int letter = 'a'; letter <= 'z'; ++letter)
    if (times[letter] > 1)
      options.notices.push_back(std::string("-") + static_cast<char>(letter) + " is given more than once; " +
                                last[letter] + " counts");
  if (options.no_card && !options.second_unit && (!options.wav_path.empty() || !options.soundfont.empty())) {
    error = "the built-in synthesizer plays through a card: -w and -f need one (-n leaves none; -u adds unit 1)";
    return false;
  }
  if (options.wav_path.empty()) {
    for (const std::string& name : render_options)
      options.notices.push_back(name + " sets how -w renders; without -w it is ignored");
  } else {
    AudioFileSettings file;
    file.path = options.wav_path;
    file.format = options.render_format;
    file.bits = options.render_bits;
    file.sample_rate = options.render_rate;
    if (!CheckAudioFileSettings(file, error)) {
      options.bad_value = true;
      return false;
    }
  }
  if (!options.alsa_port.empty() && !options.jack_port.empty()) {
    error = "the MPU-401 has one output: -a and -j cannot be given together";
    return false;
  }
  return true;
}

void SetUpDevicesAndOutputs(const PlatformOptions& o, bool plays_nothing) {
  g_table = OutputTable{};
  g_offline = false;
  g_loss_told = false;
  g_keep_files = false;
  g_saved_exit_step = platform::CurrentExitStep();
  platform::SetExitStep(PlatformExitStep);

  // The port first, so that a port that cannot be opened ends the run before any file
  // is touched; the capture still goes into the table first, to be closed last.
  bool have_port = !o.alsa_port.empty() || !o.jack_port.empty();
  MidiSink port;
  if (have_port) port = OpenMpuOutput(o);
  if (!o.capture_path.empty()) {
    MidiSink capture;
    std::string error;
    if (!OpenMidiCapture(o.capture_path, o.capture_real_time, capture, error)) {
      if (port.close) port.close(platform::MonotonicNanos());
      platform::RunTimeError(error);
    }
    int index = AddOutput(capture);
    g_table.card_outputs[g_table.card_count++] = index;
    g_table.mpu_outputs[g_table.mpu_count++] = index;
  }
  if (have_port) g_table.mpu_outputs[g_table.mpu_count++] = AddOutput(port);
  if (!o.no_card || o.second_unit) OpenCardOutput(o, plays_nothing);

  MidiSink card = DeviceSink(g_table.card_outputs, g_table.card_count);
  if (!o.no_card) devices::AddEmulatedCard(0, card);
  if (o.second_unit) devices::AddEmulatedCard(1, card);
  if (g_table.mpu_count > 0) devices::AddEmulatedMpu(DeviceSink(g_table.mpu_outputs, g_table.mpu_count));

  bool all_files = g_table.count > 0;
  for (int i = 0; i < g_table.count; ++i) all_files = all_files && g_table.outputs[i].is_file;
  // A run whose interface never answers waits out a time-out for every byte; on the
  // virtual clock those waits would never end, so such a run keeps real time.
  if (all_files && PlayThroughEmulatedDevice()) {
    platform::UseVirtualTime(platform::GetTimeOfDay());
    g_offline = true;
  }
  // Offline, every message is rendered at exactly its due time.
  devices::SetOutputLatency(g_offline ? 0 : int64_t{o.latency_ms} * 1'000'000);
  devices::SetDropHandler(DropEveryOutput);
}

void StartPlatform() {
  platform::InstallSignalHandlers();
  platform::InitKeyboard();
  std::vector<std::string> params;
  for (int i = 1; i <= platform::ParamCount(); ++i) params.push_back(platform::ParamStr(i));
  PlatformOptions options;
  std::string error;
  if (!ParsePlatformOptions(params, options, error)) {
    if (options.bad_value) platform::UsageError(error);
    platform::RunTimeError(error);
  }
  if (options.wav_path == "-") platform::CarryDataOnStdout();
  for (const std::string& line : options.notices) platform::ConsoleWriteQuoting(line + "\n");
  RefuseToOverwriteTheSong(params, options);
  if (options.list) {
    ListOutputs();
    platform::ExitProgram(0);
  }
  const bool plays_nothing = PlaysNothing();
  SetUpDevicesAndOutputs(options, plays_nothing);
  if (!g_offline) platform::KeepTime(RealTimePriorityHelps(plays_nothing));
}

bool RealTimePriorityHelps(bool plays_nothing) {
  if (g_offline || plays_nothing) return false;
  bool sounds_as_it_plays = false;
  for (int i = 0; i < g_table.count; ++i) sounds_as_it_plays = sounds_as_it_plays || !g_table.outputs[i].is_file;
  return sounds_as_it_plays && PlayThroughEmulatedDevice();
}

void SongStarts(int64_t time_ns) {
  // Delivered as late as every message is: by the output latency.
  int64_t zero = time_ns + devices::OutputLatency();
  for (int i = 0; i < g_table.count; ++i)
    if (g_table.outputs[i].song_start) g_table.outputs[i].song_start(zero);
}

void AwaitOutputsReady() {
  for (int i = 0; i < g_table.count; ++i) {
    const MidiSink& s = g_table.outputs[i];
    const std::string reason = s.await_ready ? s.await_ready() : std::string();
    if (!reason.empty()) platform::ConsoleWrite(reason + "; the card plays on without sound\n");
  }
}

bool OutputLost() {
  for (int i = 0; i < g_table.count; ++i) {
    const MidiSink& s = g_table.outputs[i];
    if (s.receiver_gone && s.receiver_gone()) {
      if (!g_loss_told) platform::ConsoleWrite("The " + s.name + " output's receiver has gone away: playback stops.\n");
      g_loss_told = true;
      return true;
    }
  }
  return false;
}

bool OfflineRun() { return g_offline; }

void KeepOutputFiles() { g_keep_files = true; }

void SetSynthGain(double gain) { g_gain = gain; }

std::string PlatformOptionsHelp() {
  return "\n"
         "Output options (after SONG, in any position, value attached: -mtake.mid):\n"
         "  -mFILE    record every MIDI message into FILE (a Standard MIDI File), offline,\n"
         "            as fast as possible; the card's synthesizer then sounds only with -w or -f\n"
         "  -cFILE    the same in real time, stamping each message's delivery time\n"
         "  -wFILE    render the built-in synthesizer into the audio file FILE, offline;\n"
         "            the way to hear a song where there is no audio output. Its name's\n"
         "            end picks the format: .wav (RF64 past 4 GiB), .flac, .ogg, .opus,\n"
         "            .mp3, .aiff; any other name is WAV. -w- writes it to standard\n"
         "            output (WAV, or --format NAME), and every text goes to the console\n"
         "    --rate HZ       the render's sample rate, 22050 to 96000 (default 44100;\n"
         "                    Opus 48000)\n"
         "    --bits 16|24|32f  its samples (default 16): WAV and AIFF take all three,\n"
         "                    FLAC 16 or 24\n"
         "    --format NAME   wav, flac, ogg, opus, mp3 or aiff, whatever the name says\n"
         "  -fFILE    the built-in synthesizer's SoundFont (default: the system's GM one)\n"
         "  -n        no Music Feature Card (the built-in synthesizer's card)\n"
         "  -u        a second card unit, at port 2A30\n"
         "  -aPORT    MPU-401 output to the ALSA sequencer port PORT (client:port or name)\n"
         "  -jPORT    MPU-401 output to the JACK MIDI port PORT\n"
         "  -bMS      deliver every message MS ms after it is due (default 10), so that\n"
         "            a busy machine does not make it late; 0 sends each at once\n"
         "  -l        list the ALSA ports, JACK ports and audio outputs that can be opened\n"
         "            (tonquil --list: the same without a song)\n"
         "The MPU-401 (port 330) is there only with -a, -j, -m or -c; -r plays through it.\n";
}

void UseMpuOutputForTest(const MidiSink* sink, const std::string& error) {
  g_test_mpu_output = sink;
  g_test_mpu_error = error;
}

void ResetPlatformForTest() {
  devices::RemoveEmulatedCards();
  devices::RemoveEmulatedMpu();
  g_table = OutputTable{};
  g_offline = false;
  g_saved_exit_step = nullptr;
  devices::SetDropHandler(nullptr);
  devices::SetOutputLatency(0);
}

}  // namespace tonquil::outputs
