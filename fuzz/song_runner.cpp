// One song run in virtual time with a recording MPU-401, for the fuzz targets and the
// benchmarks.
#include "fuzz/song_runner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "clock/micro_clock.h"
#include "common/wrap_arith.h"
#include "devices/port_bus.h"
#include "driver/play_driver.h"
#include "driver/song_run.h"
#include "fuzz/midi_stream_check.h"
#include "interface/input_queue.h"
#include "interface/interface_setup.h"
#include "interface/port_access.h"
#include "midifile/song_loader.h"
#include "platform/keyboard.h"
#include "platform/run_time.h"
#include "platform/song_memory.h"
#include "platform/text_output.h"
#include "platform/time_source.h"
#include "sequencer/event_decoder.h"
#include "sequencer/run_mode.h"
#include "sequencer/scheduler.h"
#include "sequencer/setup_file.h"

namespace tonquil::fuzz {

namespace {
constexpr uint8_t kMpuReady = 0x80;       // bit 7 set: nothing to read; bit 6 clear: can take a byte
constexpr uint8_t kMpuAckWaiting = 0x00;  // bit 7 clear: the acknowledge waits at the data port
constexpr uint8_t kMpuAcknowledge = 0xFE;

// The recording MPU-401: always ready, every data byte recorded, every command
// acknowledged with 0xFE.
struct RecordingMpu {
  SongRun* run = nullptr;
  bool ack_waiting = false;
} g_mpu;

void PutRecordingMpuOnBus() {
  devices::RemoveAllPortDevices();
  g_mpu.ack_waiting = false;
  devices::PortDevice device;
  device.first_port = RecordingMpuBase;
  device.last_port = RecordingMpuBase + 1;
  device.read = [](uint16_t port) -> uint8_t {
    if (port == RecordingMpuBase + 1) return g_mpu.ack_waiting ? kMpuAckWaiting : kMpuReady;
    if (!g_mpu.ack_waiting) return 0;
    g_mpu.ack_waiting = false;
    return kMpuAcknowledge;
  };
  device.write = [](uint16_t port, uint8_t value) {
    if (port == RecordingMpuBase) {
      g_mpu.run->sent.push_back(value);
    } else {
      ++g_mpu.run->commands;
      g_mpu.ack_waiting = true;
    }
  };
  devices::AddPortDevice(std::move(device));
}

void ResetModules(SongRun& run) {
  platform::SetExitStep(nullptr);  // each run links its own steps; none is ever run
  platform::ResetTextOutputForTest();
  platform::CaptureTextOutputForTest(&run.out, &run.console);
  platform::BindTextOutputToStdout();
  platform::UseVirtualTime();
  platform::UseTestKeyboard(true);
  platform::ClearSignalForTest();
  // Every run starts with the song memory empty, so that the loader's memory test gives
  // the same answer for the same input every time.
  platform::ReleaseSongMemory(platform::SongMemoryMark{0, 0});

  g_mpu.run = &run;
  PutRecordingMpuOnBus();
  interface::QueueClear();
  interface::MfcActive = false;
  interface::MpuBase = RecordingMpuBase;
  interface::CommandMode = false;
  interface::TraceOn = false;
  interface::TimeoutMs = 500;

  clock::InitClock();
  driver::InitSequencer();
}

const char* ModeArgument(RunMode mode) {
  switch (mode) {
    case RunMode::Dump:
      return "D";
    case RunMode::Scan:
      return "S";
    case RunMode::Play:
      break;
  }
  return "";
}
}  // namespace

SongRun RunSong(const std::string& song_path, RunMode mode, long max_steps, int lag_every) {
  SongRun run;
  ResetModules(run);
  driver::SongRequest request;
  request.song = song_path;
  request.mode_argument = ModeArgument(mode);
  request.max_steps = max_steps;
  request.lag_every = lag_every;
  driver::SongOutcome outcome = driver::RunSong(request);
  run.load_status = outcome.load_status;
  run.file_format = midifile::FileFormat;
  run.finished = outcome.finished;
  run.steps = outcome.steps;
  platform::FlushTextOutputQuietly();
  platform::ResetTextOutputForTest();
  g_mpu.run = nullptr;
  devices::RemoveAllPortDevices();
  return run;
}

std::vector<uint8_t> AllNotesOffSweep() {
  std::vector<uint8_t> bytes;
  for (int pass = 0; pass < 2; ++pass)
    for (uint8_t channel = 0; channel < 16; ++channel) bytes.insert(bytes.end(), {uint8_t(0xB0 + channel), 123, 0});
  return bytes;
}

std::string FaultsOfRun(const SongRun& run, RunMode mode) {
  if (run.load_status < 0 || run.load_status > 8) return "load status " + std::to_string(run.load_status);
  if (run.commands != 0) return std::to_string(run.commands) + " bytes sent to the command port";
  bool plays = mode != RunMode::Scan && run.load_status == 0;
  if (!plays) {
    if (!run.sent.empty()) return std::to_string(run.sent.size()) + " bytes sent without playing";
    return "";
  }
  MidiStreamCheck check = CheckMidiStream(run.sent.data(), run.sent.size());
  if (!check.well_formed) return DescribeMidiStreamError(check, run.sent.data(), run.sent.size());
  const std::vector<uint8_t> sweep = AllNotesOffSweep();
  if (run.sent.size() < sweep.size() ||
      !std::equal(sweep.begin(), sweep.end(), run.sent.end() - static_cast<std::ptrdiff_t>(sweep.size())))
    return "the stream does not end with the all-notes-off sweep";
  return "";
}

std::string StepIndependentReport(const std::string& out, bool with_playing_time) {
  // The report is the last thing printed, so its headings are the last ones in out
  // (a text event may print the same words earlier).
  std::size_t tracks = out.rfind("Channels used by track\n");
  std::size_t notes = out.rfind("Notes used by channel\n");
  std::size_t total = out.rfind("Total playing time = ");
  if (tracks == std::string::npos || notes == std::string::npos || total == std::string::npos || notes < tracks ||
      total < notes)
    return "";
  std::string report = out.substr(tracks, notes - tracks);
  if (with_playing_time) report += out.substr(total, out.find('\n', total) - total);
  return report;
}

void FailRun(const char* what, const std::string& fault) {
  std::fprintf(stderr, "tonquil fuzz: %s: %s\n", what, fault.c_str());
  std::abort();
}

void RequireSoundRun(const SongRun& run, RunMode mode, const char* what) {
  std::string fault = FaultsOfRun(run, mode);
  if (!fault.empty()) FailRun(what, fault);
}

const std::string& ScratchDirectory() {
  // Kept until the very end of the process, so that the clean-up at exit can read it.
  static const std::string* dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tonquil-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("tonquil fuzz: mkdtemp");
      std::abort();
    }
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchDirectory(), ignored);
    });
    return new std::string(pattern);
  }();
  return *dir;
}

void WriteScratchFile(const std::string& path, const uint8_t* data, std::size_t n) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
  if (!file) {
    std::fprintf(stderr, "tonquil fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
}

}  // namespace tonquil::fuzz
