// The built-in synthesizer on libfluidsynth: real-time audio through FluidSynth's own
// drivers, or sample-counted rendering into an audio file.
#include "outputs/fluid_synth_output.h"

#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "common/rounding.h"
#include "outputs/audio_file_writer.h"
#include "outputs/fluid_library.h"
#include "outputs/rate_converter.h"
#include "platform/run_time.h"
#include "platform/time_source.h"

namespace tonquil::outputs {
namespace {

// FluidSynth renders in blocks of this many frames; a message takes effect at a block start.
constexpr int64_t kBlockFrames = 64;
constexpr int kRenderChunkFrames = 4096;
constexpr int kMinSampleRate = 8000, kMaxSampleRate = 96000;  // what FluidSynth supports
// The sound has died away once every sample stays below -80 dBFS for 50 ms.
constexpr float kQuietLevel = 1.0e-4f;
constexpr int kQuietMs = 50;
// The tail after the last message is rendered for at most this long.
constexpr int kMaxTailSeconds = 10;
// How long closing the real-time output waits for released notes to fade.
constexpr int kMaxFadeMs = 1000;

// An offline render shares its voices among this many cores at most (FluidSynth's own
// parallel rendering, which gives the same samples as one core). Of 1, 2, 4 and 8, 8
// renders dense songs fastest, for about a fifth more processor time than one core
// (bench/RENDER.md).
constexpr int kMostRenderCores = 8;
// A song that never sounds more notes at once than this renders on one core: its few
// voices do not pay for the threads' hand-over at every block (bench/RENDER.md).
constexpr int kOneCoreMostNotes = 6;

// The most notes the song to render sounds at once (-1: not known), and whether a
// render's synthesizer waits for it to choose its core count.
int g_song_notes = -1;
bool g_synth_waits = false;

// Probed in this order; JACK is never probed, so no JACK server is ever started.
constexpr const char* kAudioDrivers[] = {"pulseaudio", "alsa", "sdl2"};

constexpr const char* kSoundFontCandidates[] = {
    "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/soundfonts/default.sf2",    "/usr/share/soundfonts/FluidR3_GM.sf2",
};

// In real time, messages wait in FluidSynth's sequencer, run on the synthesizer's own
// sample count, and are applied at the start of the 64-frame block that holds their
// tick. A tick is 10 µs, the song clock's unit; the sequencer counts ticks in 32 bits,
// which lasts 11.9 hours.
constexpr double kTicksPerSecond = 100000.0;
constexpr double kTicksPerNs = kTicksPerSecond / 1e9;
// How often the audio thread notes where the sample count stands against the clock.
constexpr unsigned kClockEveryTicks = 1000;  // 10 ms
// Each note moves the estimate this far toward it: it follows the audio device's clock
// over seconds while one late audio period moves it little.
constexpr double kClockFollow = 1.0 / 32;
// Ticks already given to a message are kept this long, so no two messages share one.
constexpr unsigned kKeptTicks = 200000;  // 2 s

// FluidSynth checks a SoundFont's samples in OpenMP threads; on one thread a load is as
// fast (reading the file is most of it) and costs a fifth less processor time, with no
// thread to start (bench/RENDER.md). Set on the thread that loads.
void CheckSamplesOnOneThread() {
  using SetThreadCount = void (*)(int);
  if (auto set = reinterpret_cast<SetThreadCount>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set(1);
}

// The cores a render uses: those asked for; else one for a song of few notes at once,
// kMostRenderCores for a denser one (or one not known); never more than the process
// may run on.
int RenderCores(int asked, int song_notes) {
  int cores = asked;
  if (cores <= 0) cores = song_notes >= 0 && song_notes <= kOneCoreMostNotes ? 1 : kMostRenderCores;
  cpu_set_t set;
  const int have = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return std::clamp(cores, 1, std::max(have, 1));
}

struct Synth {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_audio_driver_t* driver = nullptr;
  // Real time: the sequencer, and where its ticks stand against the monotonic clock.
  fluid_sequencer_t* seq = nullptr;
  fluid_event_t* event = nullptr;  // the program's thread's, reused for every message
  fluid_seq_id_t message_client = -1;
  fluid_seq_id_t clock_client = -1;
  int64_t clock_origin_ns = 0;
  // The tick that the sequencer reaches at clock_origin_ns + t is t * kTicksPerNs + offset.
  std::atomic<double> offset{0.0};
  std::atomic<bool> offset_noted{false};
  std::set<unsigned> used_ticks;  // FluidSynth keeps no order among messages of one tick
  // System-exclusive messages waiting in the sequencer (their bytes must outlive it).
  std::vector<std::unique_ptr<std::vector<uint8_t>>> sysex;
  // Rendering into a file
  AudioFileWriter file;
  bool have_origin = false;
  int64_t origin_ns = 0;  // time of frame 0: the start of playback, or else the first message
  int sample_rate = 44100;
  int64_t out_frames = 0;    // frames written to the file
  int64_t quiet_frames = 0;  // trailing frames written below kQuietLevel
  std::vector<float> left, right;
  std::vector<float> frames;  // interleaved, for the file
  // A file at more than the synthesizer's highest rate: rendered at that rate, converted.
  bool converting = false;
  RateConverter converter;
  bool closed = false;
  // The SoundFont loads once the song has loaded (await_ready), so that a song that
  // cannot be played costs no load, or at the first message, which may need its presets.
  std::string soundfont;
  bool load_tried = false;
  std::string load_error;

  int render_cores = 0;  // asked for; 0: chosen from the song when the synthesizer is made

  const std::string& LoadSoundFont() {
    if (load_tried) return load_error;
    load_tried = true;
    if (synth == nullptr && !MakeRenderSynth()) return load_error;
    CheckSamplesOnOneThread();
    if (fluid_synth_sfload(synth, soundfont.c_str(), 1) == FLUID_FAILED)
      load_error = "cannot load SoundFont " + soundfont;
    return load_error;
  }

  // A render's synthesizer is made once the song has loaded: FluidSynth fixes its
  // core count when it is made.
  bool MakeRenderSynth() {
    g_synth_waits = false;
    fluid_settings_setint(settings, "synth.cpu-cores", RenderCores(render_cores, g_song_notes));
    synth = new_fluid_synth(settings);
    if (synth == nullptr) load_error = "cannot set up the synthesizer";
    return synth != nullptr;
  }

  ~Synth() {
    StopRateConverter(converter);
    if (driver != nullptr) delete_fluid_audio_driver(driver);
    if (event != nullptr) delete_fluid_event(event);
    if (seq != nullptr) delete_fluid_sequencer(seq);
    if (synth != nullptr) delete_fluid_synth(synth);
    if (settings != nullptr) delete_fluid_settings(settings);
  }
};

void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}
void QuietGlibLog(const char*, int, const char*, void*) {}

// FluidSynth's own log, that of the ALSA library its drivers use, and GLib's, where the
// SoundFont loader's assertions go ("CRITICAL" lines for a damaged file); each library
// is reached through the copy libfluidsynth loaded, so this builds without them.
void SilenceLibraryLog() {
  for (int level = 0; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
  using GlibLogFunc = void (*)(const char*, int, const char*, void*);
  using SetGlibDefaultHandler = GlibLogFunc (*)(GlibLogFunc, void*);
  if (auto set = reinterpret_cast<SetGlibDefaultHandler>(dlsym(RTLD_DEFAULT, "g_log_set_default_handler"))) {
    set(QuietGlibLog, nullptr);
  }
  using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);
  if (auto set = reinterpret_cast<SetAlsaErrorHandler>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))) {
    set(QuietAlsaError);
  }
}

bool Readable(const std::string& path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

// FluidSynth's SDL2 driver needs SDL's audio subsystem started by the program; the
// library that libfluidsynth loaded is used, so the build needs no SDL of its own.
void QuietSdlLog(void*, int, int, const char*) {}

bool StartSdlAudio() {
  using InitSubSystem = int (*)(uint32_t);
  using LogOutput = void (*)(void*, int, int, const char*);
  using SetLogOutput = void (*)(LogOutput, void*);
  constexpr uint32_t kSdlInitAudio = 0x10;
  if (auto set = reinterpret_cast<SetLogOutput>(dlsym(RTLD_DEFAULT, "SDL_LogSetOutputFunction"))) {
    set(QuietSdlLog, nullptr);
  }
  auto init = reinterpret_cast<InitSubSystem>(dlsym(RTLD_DEFAULT, "SDL_InitSubSystem"));
  return init != nullptr && init(kSdlInitAudio) == 0;
}

// Opens one of FluidSynth's audio drivers; null when it cannot be opened.
fluid_audio_driver_t* OpenNamedDriver(fluid_settings_t* settings, fluid_synth_t* synth, const char* driver_name) {
  // A probe must never start a JACK server, whatever library ends up asking for one.
  setenv("JACK_NO_START_SERVER", "1", 1);
  if (std::string(driver_name) == "sdl2" && !StartSdlAudio()) return nullptr;
  fluid_settings_setstr(settings, "audio.driver", driver_name);
  return new_fluid_audio_driver(settings, synth);
}

int Data(const uint8_t* bytes, std::size_t i) { return bytes[i] & 0x7F; }

// One complete message into the synthesizer.
void ApplyMessage(fluid_synth_t* synth, const uint8_t* bytes, std::size_t n) {
  if (n == 0) return;
  const uint8_t status = bytes[0];
  if (status == 0xF0) {
    std::size_t body = n - 1;
    if (body > 0 && bytes[n - 1] == 0xF7) --body;
    fluid_synth_sysex(synth, reinterpret_cast<const char*>(bytes + 1), static_cast<int>(body), nullptr, nullptr,
                      nullptr, 0);
    return;
  }
  if (status == 0xFF) {
    fluid_synth_system_reset(synth);
    return;
  }
  if (status < 0x80 || status >= 0xF0) return;  // other system messages do not sound
  const int channel = status & 0x0F;
  const int kind = status & 0xF0;
  const std::size_t needed = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
  if (n < needed) return;
  switch (kind) {
    case 0x80:
      fluid_synth_noteoff(synth, channel, Data(bytes, 1));
      break;
    case 0x90:
      if (Data(bytes, 2) == 0) {
        fluid_synth_noteoff(synth, channel, Data(bytes, 1));
      } else {
        fluid_synth_noteon(synth, channel, Data(bytes, 1), Data(bytes, 2));
      }
      break;
    case 0xA0:
      fluid_synth_key_pressure(synth, channel, Data(bytes, 1), Data(bytes, 2));
      break;
    case 0xB0:
      fluid_synth_cc(synth, channel, Data(bytes, 1), Data(bytes, 2));
      break;
    case 0xC0:
      fluid_synth_program_change(synth, channel, Data(bytes, 1));
      break;
    case 0xD0:
      fluid_synth_channel_pressure(synth, channel, Data(bytes, 1));
      break;
    case 0xE0:
      fluid_synth_pitch_bend(synth, channel, Data(bytes, 1) | (Data(bytes, 2) << 7));
      break;
    default:
      break;
  }
}

// Every note on every channel released, the pedals that would hold them lifted. The
// notes then fade with their own release instead of being cut with a click.
void SilenceSynth(fluid_synth_t* synth) {
  constexpr int kSustainPedal = 64, kSostenutoPedal = 66;
  for (int channel = 0; channel < fluid_synth_count_midi_channels(synth); ++channel) {
    fluid_synth_cc(synth, channel, kSustainPedal, 0);
    fluid_synth_cc(synth, channel, kSostenutoPedal, 0);
  }
  fluid_synth_all_notes_off(synth, -1);
}

// A file that cannot be written stops the program at once, with the reason.
// A pipe whose reader has gone ends the run quietly, as a closed standard output does.
void WriteToFile(Synth& s, const float* samples, std::size_t file_frames) {
  if (WriteAudioFrames(s.file, samples, file_frames)) return;
  s.closed = true;
  std::string error;
  const bool reader_gone = AudioReaderGone(s.file);
  FinishAudioFile(s.file, error);
  if (reader_gone) platform::ExitProgram(128 + SIGPIPE);
  platform::RunTimeError(error);
}

// Frames rendered at the synthesizer's rate, into the file at its rate.
void WriteOrFail(Synth& s, const float* samples, std::size_t frames) {
  if (s.converting) {
    ConvertRate(s.converter, samples, frames);
    WriteToFile(s, s.converter.out.data(), s.converter.out.size() / 2);
  } else {
    WriteToFile(s, samples, frames);
  }
  s.out_frames += static_cast<int64_t>(frames);
}

// Renders frames (a whole number of blocks) from the synthesizer into the file.
void RenderFrames(Synth& s, int64_t frames) {
  while (frames > 0) {
    const int n = static_cast<int>(frames < kRenderChunkFrames ? frames : kRenderChunkFrames);
    fluid_synth_write_float(s.synth, n, s.left.data(), 0, 1, s.right.data(), 0, 1);
    for (int i = 0; i < n; ++i) {
      const float l = s.left[static_cast<std::size_t>(i)];
      const float r = s.right[static_cast<std::size_t>(i)];
      if (std::fabs(l) < kQuietLevel && std::fabs(r) < kQuietLevel) {
        ++s.quiet_frames;
      } else {
        s.quiet_frames = 0;
      }
      s.frames[2 * static_cast<std::size_t>(i)] = l;
      s.frames[2 * static_cast<std::size_t>(i) + 1] = r;
    }
    WriteOrFail(s, s.frames.data(), static_cast<std::size_t>(n));
    frames -= n;
  }
}

void WriteSilence(Synth& s, int64_t frames) {
  std::fill(s.frames.begin(), s.frames.end(), 0.0f);
  while (frames > 0) {
    const int64_t n = frames < kRenderChunkFrames ? frames : kRenderChunkFrames;
    WriteOrFail(s, s.frames.data(), static_cast<std::size_t>(n));
    s.quiet_frames += n;
    frames -= n;
  }
}

bool SoundHasDied(const Synth& s) {
  if (s.synth == nullptr) return true;  // not made: nothing has sounded
  return fluid_synth_get_active_voice_count(s.synth) == 0 &&
         s.quiet_frames >= static_cast<int64_t>(s.sample_rate) * kQuietMs / 1000;
}

void TakeOrigin(Synth& s, int64_t time_ns) {
  if (s.have_origin) return;
  s.have_origin = true;
  s.origin_ns = time_ns;
}

// The frame at which a message received at time_ns takes effect.
int64_t FrameAt(Synth& s, int64_t time_ns) {
  TakeOrigin(s, time_ns);
  const int64_t since = time_ns - s.origin_ns;
  if (since <= 0) return 0;
  // Whole seconds first, so that the product cannot overflow on long runs.
  const int64_t seconds = since / 1000000000;
  const int64_t rest = since % 1000000000;
  return seconds * s.sample_rate + rest * s.sample_rate / 1000000000;
}

// Brings the file up to frame target. While the synthesizer is silent it is held still
// and the file gets zeros, so the next message starts at exactly its frame; while it
// sounds, it runs on in whole blocks to the block start nearest the target.
void AdvanceTo(Synth& s, int64_t target) {
  while (s.out_frames < target) {
    const int64_t remaining = target - s.out_frames;
    if (SoundHasDied(s)) {
      WriteSilence(s, remaining);
      return;
    }
    int64_t blocks = remaining / kBlockFrames;
    if (remaining % kBlockFrames >= kBlockFrames / 2) ++blocks;
    if (blocks == 0) return;
    const int64_t chunk_blocks = kRenderChunkFrames / kBlockFrames;
    RenderFrames(s, (blocks < chunk_blocks ? blocks : chunk_blocks) * kBlockFrames);
  }
}

void CloseFile(Synth& s, int64_t time_ns) {
  AdvanceTo(s, FrameAt(s, time_ns));
  const int64_t max_tail = static_cast<int64_t>(s.sample_rate) * kMaxTailSeconds;
  const int64_t tail_start = s.out_frames;
  while (!SoundHasDied(s) && s.out_frames - tail_start < max_tail) RenderFrames(s, kBlockFrames * 16);
  if (s.converting) {
    FinishRateConverter(s.converter);
    WriteToFile(s, s.converter.out.data(), s.converter.out.size() / 2);
  }
  std::string error;
  const bool reader_gone = AudioReaderGone(s.file);
  const bool ok = FinishAudioFile(s.file, error);
  if (s.synth != nullptr) delete_fluid_synth(s.synth);
  s.synth = nullptr;
  if (!ok && reader_gone) platform::ExitProgram(128 + SIGPIPE);
  if (!ok) platform::RunTimeError(error);
}

// A short message travels in the sequencer's event itself: odd, so it is never taken
// for the (aligned) address of a held system-exclusive message.
uintptr_t PackShort(const uint8_t* bytes, std::size_t n) {
  uintptr_t packed = 1 | (uintptr_t{n} << 1);
  for (std::size_t i = 0; i < n; ++i) packed |= uintptr_t{bytes[i]} << (8 * (i + 1));
  return packed;
}

// Runs on the audio thread, at the start of the block that holds the message's tick.
void OnMessageDue(unsigned int, fluid_event_t* event, fluid_sequencer_t*, void* data) {
  if (fluid_event_get_type(event) != FLUID_SEQ_TIMER) return;
  auto* s = static_cast<Synth*>(data);
  const auto payload = reinterpret_cast<uintptr_t>(fluid_event_get_data(event));
  if ((payload & 1) != 0) {
    uint8_t bytes[3];
    const std::size_t n = (payload >> 1) & 3;
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(payload >> (8 * (i + 1)));
    ApplyMessage(s->synth, bytes, n);
  } else {
    const auto* held = reinterpret_cast<const std::vector<uint8_t>*>(payload);
    ApplyMessage(s->synth, held->data(), held->size());
  }
}

// Runs on the audio thread every kClockEveryTicks: notes the tick against the clock.
void OnClock(unsigned int, fluid_event_t* event, fluid_sequencer_t* seq, void* data) {
  if (fluid_event_get_type(event) != FLUID_SEQ_TIMER) return;
  auto* s = static_cast<Synth*>(data);
  const unsigned tick = fluid_sequencer_get_tick(seq);
  const double seen = tick - static_cast<double>(platform::MonotonicNanos() - s->clock_origin_ns) * kTicksPerNs;
  const double before = s->offset.load(std::memory_order_relaxed);
  const bool first = !s->offset_noted.exchange(true, std::memory_order_relaxed);
  s->offset.store(first ? seen : before + (seen - before) * kClockFollow, std::memory_order_relaxed);
  fluid_event_t* next = new_fluid_event();
  if (next == nullptr) return;
  fluid_event_set_source(next, -1);
  fluid_event_set_dest(next, s->clock_client);
  fluid_event_timer(next, s);
  fluid_sequencer_send_at(seq, next, tick + kClockEveryTicks, 1);
  delete_fluid_event(next);
}

// The sequencer's tick for a monotonic time, never one already given to a message:
// a later one, so messages due together keep the order they came in.
unsigned TickFor(Synth& s, int64_t time_ns) {
  const double at = static_cast<double>(time_ns - s.clock_origin_ns) * kTicksPerNs + s.offset.load();
  const unsigned now = fluid_sequencer_get_tick(s.seq);
  unsigned tick = at <= now ? now : static_cast<unsigned>(common::RoundHalfAway(at));
  while (!s.used_ticks.insert(tick).second) ++tick;
  while (!s.used_ticks.empty() && *s.used_ticks.begin() + kKeptTicks < now) s.used_ticks.erase(s.used_ticks.begin());
  return tick;
}

void ScheduleMessage(Synth& s, int64_t time_ns, const uint8_t* bytes, std::size_t n) {
  if (n == 0) return;
  void* payload;
  if (n <= 3) {
    payload = reinterpret_cast<void*>(PackShort(bytes, n));
  } else {
    s.sysex.push_back(std::make_unique<std::vector<uint8_t>>(bytes, bytes + n));
    payload = s.sysex.back().get();
  }
  fluid_event_set_source(s.event, -1);
  fluid_event_set_dest(s.event, s.message_client);
  fluid_event_timer(s.event, payload);
  fluid_sequencer_send_at(s.seq, s.event, TickFor(s, time_ns), 1);
}

// What waits in the sequencer never sounds.
void DropScheduled(Synth& s) {
  fluid_sequencer_remove_events(s.seq, -1, s.message_client, -1);
  s.used_ticks.clear();
}

// The sequencer on the synthesizer's sample timer, with its two clients.
bool StartSequencer(Synth& s) {
  s.seq = new_fluid_sequencer2(0);
  s.event = new_fluid_event();
  if (s.seq == nullptr || s.event == nullptr) return false;
  fluid_sequencer_set_time_scale(s.seq, kTicksPerSecond);
  if (fluid_sequencer_register_fluidsynth(s.seq, s.synth) == FLUID_FAILED) return false;
  s.message_client = fluid_sequencer_register_client(s.seq, "messages", OnMessageDue, &s);
  s.clock_client = fluid_sequencer_register_client(s.seq, "clock", OnClock, &s);
  if (s.message_client == FLUID_FAILED || s.clock_client == FLUID_FAILED) return false;
  s.clock_origin_ns = platform::MonotonicNanos();
  s.offset.store(fluid_sequencer_get_tick(s.seq));
  fluid_event_set_source(s.event, -1);
  fluid_event_set_dest(s.event, s.clock_client);
  fluid_event_timer(s.event, &s);
  fluid_sequencer_send_at(s.seq, s.event, fluid_sequencer_get_tick(s.seq), 1);
  return true;
}

void MakeSilentSink(MidiSink& sink) {
  sink = MidiSink{};
  sink.name = "none";
  sink.message = [](int64_t, const uint8_t*, std::size_t) {};
  sink.silence = [](int64_t) {};
  sink.receiver_gone = [] { return false; };
  sink.close = [](int64_t) {};
}

}  // namespace

bool RenderWaitsForSongNotes() { return g_synth_waits; }

void SetSongNotesAtOnce(int notes) { g_song_notes = notes; }

std::string DefaultSoundFont() {
  for (const char* candidate : kSoundFontCandidates) {
    if (Readable(candidate)) return candidate;
  }
  std::string error;
  if (!LoadFluidSynth(error)) return {};
  // The one the library was built to expect, when it is not among the usual places.
  std::string found;
  fluid_settings_t* settings = new_fluid_settings();
  char* library_default = nullptr;
  if (settings != nullptr && fluid_settings_dupstr(settings, "synth.default-soundfont", &library_default) == FLUID_OK &&
      library_default != nullptr) {
    if (Readable(library_default)) found = library_default;
    fluid_free(library_default);
  }
  if (settings != nullptr) delete_fluid_settings(settings);
  return found;
}

bool OpenSynthOutput(const SynthSettings& settings, MidiSink& sink, std::string& error, std::string& notice) {
  error.clear();
  notice.clear();
  if (!LoadFluidSynth(error)) return false;
  SilenceLibraryLog();
  const bool to_file = !settings.file_path.empty();
  AudioFileSettings file;
  file.path = settings.file_path;
  file.format = settings.file_format;
  file.bits = settings.file_bits;
  file.sample_rate = settings.sample_rate;
  if (to_file && !CheckAudioFileSettings(file, error)) return false;
  const int file_rate = to_file                     ? AudioFileRate(file)
                        : settings.sample_rate != 0 ? settings.sample_rate
                                                    : kDefaultRenderRate;
  // Above what FluidSynth renders, a file is rendered at its highest rate, which keeps
  // the most of the sound, and converted (bench/RENDER.md).
  const bool converting = to_file && file_rate > kMaxSampleRate;
  const int sample_rate = converting ? kMaxSampleRate : file_rate;
  // FluidSynth would quietly take the nearest rate it supports, and the file would say another.
  if (sample_rate < kMinSampleRate || sample_rate > kMaxSampleRate) {
    error = "sample rate " + std::to_string(sample_rate) + " Hz is not supported (8000 to 96000)";
    return false;
  }
  const std::string soundfont = settings.soundfont.empty() ? DefaultSoundFont() : settings.soundfont;
  if (soundfont.empty()) {
    error = "no General MIDI SoundFont found; install one (Debian: timgm6mb-soundfont) or name one with -f";
    return false;
  }
  if (!Readable(soundfont)) {
    error = "cannot read SoundFont " + soundfont;
    return false;
  }
  // Checked before loading: the loaders complain on stderr about a file of another kind.
  if (!fluid_is_soundfont(soundfont.c_str())) {
    error = soundfont + " is not a SoundFont";
    return false;
  }
  auto s = std::make_shared<Synth>();
  s->sample_rate = sample_rate;
  s->soundfont = soundfont;
  s->converting = converting;
  if (converting && !StartRateConverter(s->converter, sample_rate, file_rate, 2, error)) return false;
  s->settings = new_fluid_settings();
  if (s->settings == nullptr) {
    error = "cannot set up the synthesizer";
    return false;
  }
  fluid_settings_setnum(s->settings, "synth.sample-rate", sample_rate);
  fluid_settings_setnum(s->settings, "synth.gain", settings.gain);
  // Rendering runs on one thread; real-time play shares the synthesizer with the audio thread.
  fluid_settings_setint(s->settings, "synth.threadsafe-api", to_file ? 0 : 1);
  // In real time only the samples of the presets in use are read, when a channel
  // selects one: a 148 MB SoundFont then loads in a few milliseconds.
  if (!to_file) fluid_settings_setint(s->settings, "synth.dynamic-sample-loading", 1);
  s->render_cores = settings.render_cores;
  g_song_notes = -1;
  g_synth_waits = to_file && settings.render_cores <= 0;
  if (!to_file) s->synth = new_fluid_synth(s->settings);
  if (!to_file && s->synth == nullptr) {
    error = "cannot set up the synthesizer";
    return false;
  }
  sink = MidiSink{};
  sink.receiver_gone = [] { return false; };
  if (to_file) {
    if (!OpenAudioFile(s->file, file, error)) return false;
    s->left.resize(kRenderChunkFrames);
    s->right.resize(kRenderChunkFrames);
    s->frames.resize(2 * kRenderChunkFrames);
    s->quiet_frames = INT64_MAX / 2;  // nothing has sounded yet
    sink.name = "wav";
    sink.is_file = true;
    // Without its SoundFont a render cannot go on.
    sink.await_ready = [s] {
      if (!s->LoadSoundFont().empty()) platform::RunTimeError(s->load_error);
      return std::string();
    };
    sink.message = [s](int64_t time_ns, const uint8_t* bytes, std::size_t n) {
      if (s->closed) return;
      if (!s->LoadSoundFont().empty()) platform::RunTimeError(s->load_error);
      AdvanceTo(*s, FrameAt(*s, time_ns));
      ApplyMessage(s->synth, bytes, n);
    };
    sink.silence = [s](int64_t time_ns) {
      if (s->closed) return;
      AdvanceTo(*s, FrameAt(*s, time_ns));
      if (s->synth != nullptr) SilenceSynth(s->synth);
    };
    sink.song_start = [s](int64_t time_ns) { TakeOrigin(*s, time_ns); };
    sink.advance = [s](int64_t time_ns) {
      if (!s->closed && s->have_origin) AdvanceTo(*s, FrameAt(*s, time_ns));
    };
    sink.close = [s](int64_t time_ns) {
      if (s->closed) return;
      s->closed = true;
      CloseFile(*s, time_ns);
    };
    sink.discard = [s] {
      if (s->closed) return;
      s->closed = true;
      DiscardAudioFile(s->file);
    };
    return true;
  }

  if (!StartSequencer(*s)) {
    error = "cannot set up the synthesizer's sequencer";
    return false;
  }
  if (!settings.audio_file.empty()) {
    // Tests: FluidSynth's file driver, which writes one period of raw 16-bit stereo
    // every millisecond of the clock.
    fluid_settings_setstr(s->settings, "audio.file.name", settings.audio_file.c_str());
    fluid_settings_setstr(s->settings, "audio.file.type", "raw");
    fluid_settings_setstr(s->settings, "audio.file.format", "s16");
    fluid_settings_setint(s->settings, "audio.period-size", sample_rate / 1000);
    s->driver = OpenNamedDriver(s->settings, s->synth, "file");
  }
  for (const char* driver_name : kAudioDrivers) {
    if (s->driver == nullptr && settings.audio_file.empty())
      s->driver = OpenNamedDriver(s->settings, s->synth, driver_name);
  }
  if (s->driver == nullptr) {
    MakeSilentSink(sink);
    notice = "No audio output could be opened; playing silently. Render to a file with -wFILE.wav";
    return true;
  }
  sink.name = "synth";
  sink.await_ready = [s] { return s->LoadSoundFont(); };
  sink.message = [s](int64_t time_ns, const uint8_t* bytes, std::size_t n) {
    if (s->closed) return;
    s->LoadSoundFont();  // a program change needs the SoundFont's presets
    ScheduleMessage(*s, time_ns, bytes, n);
  };
  sink.drop = [s](int64_t) {
    if (!s->closed) DropScheduled(*s);
  };
  sink.silence = [s](int64_t) {
    if (s->closed) return;
    DropScheduled(*s);
    SilenceSynth(s->synth);
  };
  sink.close = [s](int64_t) {
    if (s->closed) return;
    s->closed = true;
    // What is still scheduled (the sweep) is applied, then released notes fade rather
    // than being cut off, within a bound.
    const unsigned last = s->used_ticks.empty() ? 0 : *s->used_ticks.rbegin();
    for (int waited = 0; waited < kMaxFadeMs && fluid_sequencer_get_tick(s->seq) <= last; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Let released notes fade rather than cut them off, within a bound.
    for (int waited = 0; waited < kMaxFadeMs && fluid_synth_get_active_voice_count(s->synth) > 0; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    delete_fluid_audio_driver(s->driver);
    s->driver = nullptr;
  };
  return true;
}

std::string ListAudioOutputs() {
  std::string error;
  if (!LoadFluidSynth(error)) return {};
  SilenceLibraryLog();
  std::string list;
  fluid_settings_t* settings = new_fluid_settings();
  fluid_synth_t* synth = settings != nullptr ? new_fluid_synth(settings) : nullptr;
  if (synth != nullptr) {
    for (const char* driver_name : kAudioDrivers) {
      if (fluid_audio_driver_t* driver = OpenNamedDriver(settings, synth, driver_name)) {
        delete_fluid_audio_driver(driver);
        list += std::string(driver_name) + "\n";
      }
    }
    delete_fluid_synth(synth);
  }
  if (settings != nullptr) delete_fluid_settings(settings);
  return list;
}

}  // namespace tonquil::outputs
