// The outputs a run opens, rows of one table, and the table of those open.
#include "outputs/output_setup.h"

#include <bitset>

#include "outputs/alsa_seq_output.h"
#include "outputs/fluid_synth_output.h"
#include "outputs/jack_midi_output.h"
#include "outputs/midi_capture_output.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "platform/time_source.h"

namespace tonquil::outputs {

namespace {
// An output back end: what opens it for a target (a file's path, a port's name, or
// nothing for the synthesizer that plays), and what it can list. Rows for a library
// CMake did not find are left out.
struct OutputKind {
  const char* name;
  const char* asked_by;  // the option that asks for it, for "this build has no ..."
  bool (*open)(const OutputOptions& o, const std::string& target, MidiSink& sink, std::string& error,
               std::string& notice);
  const char* listing;  // the listing's prefix; nullptr: nothing to list
  std::string (*list)();
};

SynthSettings SynthSettingsFor(const OutputOptions& o, const std::string& file_path) {
  SynthSettings settings;
  settings.soundfont = o.soundfont;
  settings.file_path = file_path;
  settings.file_format = o.render_format;
  settings.file_bits = o.render_bits;
  settings.sample_rate = o.render_rate;
  settings.render_cores = o.render_cores;
  settings.gain = o.synth_gain;
  return settings;
}

bool OpenCapture(const OutputOptions&, const std::string& path, MidiSink& sink, std::string& error, std::string&) {
  return OpenMidiCapture(path, false, sink, error);
}
bool OpenRealTimeCapture(const OutputOptions&, const std::string& path, MidiSink& sink, std::string& error,
                         std::string&) {
  return OpenMidiCapture(path, true, sink, error);
}
#ifdef TONQUIL_HAVE_FLUIDSYNTH
bool OpenSynth(const OutputOptions& o, const std::string& path, MidiSink& sink, std::string& error,
               std::string& notice) {
  return OpenSynthOutput(SynthSettingsFor(o, path), sink, error, notice);
}
#endif
#ifdef TONQUIL_HAVE_ALSA
bool OpenAlsa(const OutputOptions&, const std::string& port, MidiSink& sink, std::string& error, std::string&) {
  return OpenAlsaOutput(port, sink, error);
}
#endif
#ifdef TONQUIL_HAVE_JACK
bool OpenJack(const OutputOptions&, const std::string& port, MidiSink& sink, std::string& error, std::string&) {
  return OpenJackOutput(port, sink, error);
}
#endif

constexpr OutputKind kOutputKinds[] = {
    {"capture", "-m", OpenCapture, nullptr, nullptr},
    {"real-time capture", "-c", OpenRealTimeCapture, nullptr, nullptr},
#ifdef TONQUIL_HAVE_ALSA
    {"ALSA sequencer", "-a", OpenAlsa, "alsa", ListAlsaPorts},
#endif
#ifdef TONQUIL_HAVE_JACK
    {"JACK MIDI", "-j", OpenJack, "jack", ListJackPorts},
#endif
#ifdef TONQUIL_HAVE_FLUIDSYNTH
    // Plays to the audio output; with a file's path (-w), renders into it.
    {"built-in synthesizer", "-w, -f", OpenSynth, "audio", ListAudioOutputs},
#endif
};

const OutputKind* FindKind(const std::string& name) {
  for (const OutputKind& k : kOutputKinds)
    if (name == k.name) return &k;
  return nullptr;
}

// Outputs in use: at most a capture, the card's synthesizer and the MPU-401's port.
constexpr int kMaxOutputs = 4;

struct OpenOutputTable {
  MidiSink outputs[kMaxOutputs];
  int count = 0;
  // Which outputs each device feeds, as indices into outputs.
  int card_outputs[kMaxOutputs] = {};
  int card_count = 0;
  int mpu_outputs[kMaxOutputs] = {};
  int mpu_count = 0;
};

OpenOutputTable g_table;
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

// Opens the row's output for target; false, with error, when it cannot (or when this
// build has no such row).
bool OpenKind(const std::string& name, const std::string& target, MidiSink& sink, std::string& error,
              std::string& notice) {
  const OutputKind* kind = FindKind(name);
  if (!kind) {
    error = "this build has no " + name + " output";
    return false;
  }
  return kind->open(g_options, target, sink, error, notice);
}

// Opens the port that -a or -j names for the MPU-401. A port that was asked for and
// cannot be opened ends the run, with one line naming it and the reason.
MidiSink OpenMpuOutput(const OutputOptions& o) {
  const bool alsa = !o.alsa_port.empty();
  const std::string& port = alsa ? o.alsa_port : o.jack_port;
  const std::string kind_name = alsa ? "ALSA sequencer" : "JACK MIDI";
  MidiSink sink;
  std::string error, notice;
  bool ok = true;
  if (g_test_mpu_output) {
    sink = *g_test_mpu_output;
    error = g_test_mpu_error;
    ok = error.empty();
  } else {
    if (!FindKind(kind_name))
      platform::RunTimeError("this build has no " + kind_name + " output (-" + (alsa ? "a)" : "j)"));
    ok = OpenKind(kind_name, port, sink, error, notice);
  }
  if (!ok) {
    // Most reasons name the port already; the others get it in front.
    if (error.find(port) == std::string::npos) error = "cannot open " + kind_name + " port " + port + ": " + error;
    platform::RunTimeError(error);
  }
  return sink;
}

void OpenCardOutput(const OutputOptions& o, bool plays_nothing) {
  bool asked = !o.wav_path.empty() || !o.soundfont.empty();
  // A capture alone takes the card's messages; the synthesizer only when asked for.
  // With -r the cards are never played, so it is not loaded either unless asked for.
  if (plays_nothing || ((!o.capture_path.empty() || o.mpu_forced) && !asked)) return;
  MidiSink sink;
  std::string error, notice;
  if (!FindKind("built-in synthesizer")) {
    if (asked) platform::RunTimeError("this build has no built-in synthesizer (-w, -f)");
    return;
  }
  if (!OpenKind("built-in synthesizer", o.wav_path, sink, error, notice)) {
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

void AddListing(std::string& listing, const char* kind, const std::string& lines) {
  std::size_t at = 0;
  while (at < lines.size()) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    if (end > at) listing += std::string(kind) + ": " + lines.substr(at, end - at) + "\n";
    at = end + 1;
  }
}
}  // namespace

void OpenOutputs(const OutputOptions& o, bool plays_nothing) {
  g_table = OpenOutputTable{};
  g_held = HeldNotes{};
  g_loss_told = false;
  g_keep_files = false;
  g_options = o;
  g_capture_index = -1;
  g_render_index = -1;

  bool have_port = !o.alsa_port.empty() || !o.jack_port.empty();
  MidiSink port;
  if (have_port) port = OpenMpuOutput(o);
  if (!o.capture_path.empty()) {
    MidiSink capture;
    std::string error, notice;
    if (!OpenKind(o.capture_real_time ? "real-time capture" : "capture", o.capture_path, capture, error, notice)) {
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
}

MidiSink CardSink() { return DeviceSink(g_table.card_outputs, g_table.card_count); }

MidiSink MpuSink() { return DeviceSink(g_table.mpu_outputs, g_table.mpu_count); }

bool MpuHasOutputs() { return g_table.mpu_count > 0; }

bool EveryOutputIsAFile() {
  bool all_files = g_table.count > 0;
  for (int i = 0; i < g_table.count; ++i) all_files = all_files && g_table.outputs[i].is_file;
  return all_files;
}

bool AnOutputPlaysAsItGoes() {
  // A synthesizer that found no audio output plays into "none": nothing to keep time for.
  for (int i = 0; i < g_table.count; ++i)
    if (!g_table.outputs[i].is_file && g_table.outputs[i].name != "none") return true;
  return false;
}

void DropEveryOutput(int64_t now_ns) {
  for (int i = 0; i < g_table.count; ++i)
    if (g_table.outputs[i].drop) g_table.outputs[i].drop(now_ns);
}

void CloseOutputs() {
  int64_t now = platform::MonotonicNanos();
  OpenOutputTable table = g_table;
  g_table = OpenOutputTable{};
  g_capture_index = -1;
  g_render_index = -1;
  for (int i = 0; i < table.count; ++i)
    if (table.outputs[i].silence) table.outputs[i].silence(now);
  for (int i = table.count - 1; i >= 0; --i) {
    const MidiSink& out = table.outputs[i];
    if (!g_keep_files && out.discard)
      out.discard();
    else if (out.close)
      out.close(now);
  }
}

void SongStarts(int64_t zero_ns) {
  for (int i = 0; i < g_table.count; ++i)
    if (g_table.outputs[i].song_start) g_table.outputs[i].song_start(zero_ns);
}

void AwaitOutputsReady() {
  for (int i = 0; i < g_table.count; ++i) {
    const MidiSink& s = g_table.outputs[i];
    const std::string reason = s.await_ready ? s.await_ready() : std::string();
    if (!reason.empty()) platform::ConsoleWrite(reason + "; the card plays on without sound\n");
  }
}

bool RenderWantsSongNotes() { return RenderWaitsForSongNotes(); }

void TellRenderSongNotes(int notes_at_once) { SetSongNotesAtOnce(notes_at_once); }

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
    if (!OpenKind(g_options.capture_real_time ? "real-time capture" : "capture", capture_path, capture, error, notice))
      platform::RunTimeError(error);
    ReplaceFileOutput(g_capture_index, capture);
  }
  if (g_render_index >= 0 && !render_path.empty()) {
    MidiSink render;
    if (!OpenKind("built-in synthesizer", render_path, render, error, notice)) platform::RunTimeError(error);
    ReplaceFileOutput(g_render_index, render);
  }
  g_keep_files = false;
}

std::string OutputListing() {
  std::string listing;
  for (const OutputKind& k : kOutputKinds)
    if (k.list) AddListing(listing, k.listing, k.list());
  if (listing.empty()) listing = "No ALSA sequencer port, JACK MIDI port or audio output can be opened.\n";
  return listing;
}

void UseMpuOutputForTest(const MidiSink* sink, const std::string& error) {
  g_test_mpu_output = sink;
  g_test_mpu_error = error;
}

void ForgetOutputsForTest() {
  g_held = HeldNotes{};
  g_table = OpenOutputTable{};
  g_capture_index = -1;
  g_render_index = -1;
}

}  // namespace tonquil::outputs
