// The platform's start-up: options, outputs, devices, and the exit step that leaves
// every output silent and closed.
#include "outputs/output_setup.h"

#include <bitset>

#include "devices/due_time.h"
#include "devices/emulated_card.h"
#include "devices/emulated_mpu.h"
#include "outputs/alsa_seq_output.h"
#include "outputs/fluid_synth_output.h"
#include "outputs/jack_midi_output.h"
#include "outputs/midi_capture_output.h"
#include "platform/file_access.h"
#include "platform/keyboard.h"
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
// The options the outputs were opened with, and where the file outputs that a list
// opens again for each song stand in the table (-1: none).
OutputOptions g_options;
int g_capture_index = -1;
int g_render_index = -1;

// The notes the devices have received that still sound, for NotesHeld: the keys held
// down, and on each channel the keys released under the sustain pedal.
struct HeldNotes {
  std::bitset<128> down[16], sustained[16];
  bool pedal[16] = {};
  int count = 0;  // keys set in down and sustained together
};
HeldNotes g_held;

void Hold(std::bitset<128>& keys, int key, bool on) {
  if (keys.test(static_cast<std::size_t>(key)) == on) return;
  keys.set(static_cast<std::size_t>(key), on);
  g_held.count += on ? 1 : -1;
}

void ReleaseChannel(int channel) {
  g_held.count -= static_cast<int>(g_held.down[channel].count() + g_held.sustained[channel].count());
  g_held.down[channel].reset();
  g_held.sustained[channel].reset();
}

void FollowHeldNotes(const uint8_t* bytes, std::size_t n) {
  constexpr int kSustain = 64, kAllSoundOff = 120, kResetControllers = 121, kAllNotesOff = 123;
  if (n == 1 && bytes[0] == 0xFF) {  // a system reset
    for (int c = 0; c < 16; ++c) ReleaseChannel(c), g_held.pedal[c] = false;
    return;
  }
  if (n < 3 || bytes[0] < 0x80 || bytes[0] >= 0xF0) return;
  const int channel = bytes[0] & 0x0F, kind = bytes[0] & 0xF0, key = bytes[1] & 0x7F, value = bytes[2] & 0x7F;
  if (kind == 0x90 && value > 0) {
    Hold(g_held.down[channel], key, true);
  } else if (kind == 0x80 || kind == 0x90) {
    if (g_held.down[channel].test(static_cast<std::size_t>(key)) && g_held.pedal[channel])
      Hold(g_held.sustained[channel], key, true);
    Hold(g_held.down[channel], key, false);
  } else if (kind == 0xB0 && (key == kAllNotesOff || key == kAllSoundOff)) {
    ReleaseChannel(channel);
  } else if (kind == 0xB0 && (key == kSustain || key == kResetControllers)) {
    g_held.pedal[channel] = key == kSustain && value >= 64;
    if (!g_held.pedal[channel]) {
      g_held.count -= static_cast<int>(g_held.sustained[channel].count());
      g_held.sustained[channel].reset();
    }
  }
}

int AddOutput(const MidiSink& sink) {
  g_table.outputs[g_table.count] = sink;
  return g_table.count++;
}

// The sink a device writes to: every output on its list.
MidiSink DeviceSink(const int* indices, int count) {
  MidiSink fan;
  fan.name = "device";
  fan.message = [indices, count](int64_t t, const uint8_t* bytes, std::size_t n) {
    FollowHeldNotes(bytes, n);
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
bool PlayThroughEmulatedDevice(const OutputOptions& o) {
  if (!o.mpu_forced && (devices::EmulatedCardPresent(0) || devices::EmulatedCardPresent(1))) return true;
  return devices::EmulatedMpuPresent() && o.mpu_port == devices::kMpuBase;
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

// Opens the port that -a or -j names for the MPU-401. A port that was asked for and
// cannot be opened ends the run, with one line naming it and the reason.
MidiSink OpenMpuOutput(const OutputOptions& o) {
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

SynthSettings SynthSettingsFor(const OutputOptions& o, const std::string& file_path) {
  SynthSettings settings;
  settings.soundfont = o.soundfont;
  settings.file_path = file_path;
  settings.file_format = o.render_format;
  settings.file_bits = o.render_bits;
  settings.sample_rate = o.render_rate;
  settings.gain = o.synth_gain;
  return settings;
}

void OpenCardOutput(const OutputOptions& o, bool plays_nothing) {
  bool asked = !o.wav_path.empty() || !o.soundfont.empty();
  // A capture alone takes the card's messages; the synthesizer only when asked for.
  // With -r the cards are never played, so it is not loaded either unless asked for.
  if (plays_nothing || ((!o.capture_path.empty() || o.mpu_forced) && !asked)) return;
  const SynthSettings settings = SynthSettingsFor(o, o.wav_path);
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
  const int index = AddOutput(sink);
  g_table.card_outputs[g_table.card_count++] = index;
  if (!o.wav_path.empty()) g_render_index = index;
}

// Finishes the file output at index (written when the song played, else left unwritten)
// and puts next in its place.
void ReplaceFileOutput(int index, const MidiSink& next) {
  MidiSink& out = g_table.outputs[index];
  const int64_t now = platform::MonotonicNanos();
  if (out.silence) out.silence(now);
  if (!g_keep_files && out.discard)
    out.discard();
  else if (out.close)
    out.close(now);
  out = next;
}

}  // namespace

void SetUpDevicesAndOutputs(const OutputOptions& o, bool plays_nothing) {
  g_table = OutputTable{};
  g_held = HeldNotes{};
  g_offline = false;
  g_loss_told = false;
  g_keep_files = false;
  g_options = o;
  g_capture_index = -1;
  g_render_index = -1;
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
    g_capture_index = index;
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
  if (all_files && PlayThroughEmulatedDevice(o)) {
    platform::UseVirtualTime(platform::GetTimeOfDay());
    g_offline = true;
  }
  // Offline, every message is rendered at exactly its due time.
  devices::SetOutputLatency(g_offline ? 0 : int64_t{o.latency_ms} * 1'000'000);
  devices::SetDropHandler(DropEveryOutput);
}

void StartPlatform(const OutputOptions& options, bool plays_nothing) {
  platform::InstallSignalHandlers();
  platform::InitKeyboard();
  if (options.list) {
    ListOutputs();
    platform::ExitProgram(0);
  }
  SetUpDevicesAndOutputs(options, plays_nothing);
  if (!g_offline) platform::KeepTime(RealTimePriorityHelps(options, plays_nothing));
}

bool RealTimePriorityHelps(const OutputOptions& options, bool plays_nothing) {
  if (g_offline || plays_nothing) return false;
  bool sounds_as_it_plays = false;
  for (int i = 0; i < g_table.count; ++i) sounds_as_it_plays = sounds_as_it_plays || !g_table.outputs[i].is_file;
  return sounds_as_it_plays && PlayThroughEmulatedDevice(options);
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

void OfflineTimeReached(int64_t now_ns) {
  for (int i = 0; i < g_table.count; ++i)
    if (g_table.outputs[i].advance) g_table.outputs[i].advance(now_ns);
}

bool NotesHeld() { return g_held.count > 0; }

void KeepOutputFiles() { g_keep_files = true; }

void NextSongFiles(const std::string& capture_path, const std::string& render_path) {
  std::string error, notice;
  if (g_capture_index >= 0 && !capture_path.empty()) {
    MidiSink capture;
    if (!OpenMidiCapture(capture_path, g_options.capture_real_time, capture, error)) platform::RunTimeError(error);
    ReplaceFileOutput(g_capture_index, capture);
  }
  if (g_render_index >= 0 && !render_path.empty()) {
    MidiSink render;
    const SynthKind* synth = FindSynth();
    if (!synth || !synth->open(SynthSettingsFor(g_options, render_path), render, error, notice))
      platform::RunTimeError(error);
    ReplaceFileOutput(g_render_index, render);
  }
  g_keep_files = false;
}

void UseMpuOutputForTest(const MidiSink* sink, const std::string& error) {
  g_test_mpu_output = sink;
  g_test_mpu_error = error;
}

void ResetPlatformForTest() {
  g_held = HeldNotes{};
  devices::RemoveEmulatedCards();
  devices::RemoveEmulatedMpu();
  g_table = OutputTable{};
  g_offline = false;
  g_capture_index = -1;
  g_render_index = -1;
  g_saved_exit_step = nullptr;
  devices::SetDropHandler(nullptr);
  devices::SetOutputLatency(0);
}

}  // namespace tonquil::outputs
