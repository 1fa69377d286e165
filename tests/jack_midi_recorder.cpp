// The JACK MIDI recorder and the dummy server.
#include "tests/jack_midi_recorder.h"

#include <dirent.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include "platform/time_source.h"

namespace tonquil::platform {
namespace {

constexpr int kMaxEvents = 4096;
constexpr std::size_t kMaxEventBytes = 64;
constexpr int kServerWaitMs = 10000;

struct Slot {
  uint64_t frame;
  uint8_t length;
  uint8_t bytes[kMaxEventBytes];
};

pid_t server_pid = -1;
int server_lock = -1;  // held while this process's server runs
jack_client_t* recorder = nullptr;
jack_port_t* recorder_port = nullptr;
Slot slots[kMaxEvents];
std::atomic<int> recorded{0};  // slots filled; written by the process callback only

void Quiet(const char*) {}

// The port buffer comes from the output's client in the server's graph order, kept with
// futexes that ThreadSanitizer cannot see; the hand-over is told to it.
#if defined(__SANITIZE_THREAD__)
void PortBufferTaken(void* buffer) { __tsan_acquire(buffer); }
void PortBufferHandedOn(void* buffer) { __tsan_release(buffer); }
#else
void PortBufferTaken(void*) {}
void PortBufferHandedOn(void*) {}
#endif

int Record(jack_nframes_t frames, void*) {
  void* buffer = jack_port_get_buffer(recorder_port, frames);
  const jack_nframes_t start = jack_last_frame_time(recorder);
  PortBufferTaken(buffer);
  const uint32_t count = jack_midi_get_event_count(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    const int at = recorded.load(std::memory_order_relaxed);
    if (at >= kMaxEvents || jack_midi_event_get(&event, buffer, i) != 0) continue;
    Slot& slot = slots[at];
    slot.frame = start + event.time;
    slot.length = static_cast<uint8_t>(event.size < kMaxEventBytes ? event.size : kMaxEventBytes);
    for (std::size_t b = 0; b < slot.length; ++b) slot.bytes[b] = event.buffer[b];
    recorded.store(at + 1, std::memory_order_release);
  }
  PortBufferHandedOn(buffer);
  return 0;
}

// Of this process alone, so that tests running side by side each have their own.
std::string ServerName() { return "tonquil-test-" + std::to_string(getpid()); }

bool ServerAnswers() {
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("tonquil-probe", JackNoStartServer, &status);
  if (probe == nullptr) return false;
  jack_client_close(probe);
  return true;
}

}  // namespace

// JACK servers started side by side by tests running in parallel disturb each other
// (they share the user's registry of shared memory), so one runs at a time.
void LockServerSlot() {
  const std::string path = (std::filesystem::temp_directory_path() / "tonquil-jack-test.lock").string();
  server_lock = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (server_lock >= 0) flock(server_lock, LOCK_EX);
}

void UnlockServerSlot() {
  if (server_lock < 0) return;
  flock(server_lock, LOCK_UN);
  close(server_lock);
  server_lock = -1;
}

bool StartDummyJackServer(int sample_rate, int period_frames, std::string& error) {
  LockServerSlot();
  const std::string server_name = ServerName();
  jack_set_error_function(Quiet);
  jack_set_info_function(Quiet);
  setenv("JACK_DEFAULT_SERVER", server_name.c_str(), 1);
  const std::string rate = std::to_string(sample_rate), period = std::to_string(period_frames);
  server_pid = fork();
  if (server_pid < 0) {
    UnlockServerSlot();
    error = "cannot start jackd";
    return false;
  }
  if (server_pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test process that dies (a sanitizer's halt) takes its server along
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    // A generous client time-out: on a busy machine a client that is late for a period
    // must not be thrown out. Real-time scheduling where this user may have it (as a
    // studio's server has), so that the server's own cycle is not what runs late; where
    // it may not, the server runs on without it.
    execlp("jackd", "jackd", "-t", "10000", "-n", server_name.c_str(), "-d", "dummy", "-r", rate.c_str(), "-p",
           period.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int waited = 0; waited < kServerWaitMs; waited += 50) {
    int status = 0;
    if (waitpid(server_pid, &status, WNOHANG) == server_pid) {
      server_pid = -1;
      unsetenv("JACK_DEFAULT_SERVER");
      UnlockServerSlot();
      error = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "jackd is not installed" : "jackd stopped at once";
      return false;
    }
    if (ServerAnswers()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  StopDummyJackServer();
  error = "jackd did not come up";
  return false;
}

void StopDummyJackServer() {
  if (server_pid <= 0) return;
  kill(server_pid, SIGTERM);
  waitpid(server_pid, nullptr, 0);
  server_pid = -1;
  unsetenv("JACK_DEFAULT_SERVER");
  // Clients still open when the server went leave their semaphores behind.
  const std::string mark = "_" + ServerName() + "_";
  if (DIR* shm = opendir("/dev/shm")) {
    while (const dirent* entry = readdir(shm)) {
      const std::string name = entry->d_name;
      if (name.rfind("jack_sem.", 0) == 0 && name.find(mark) != std::string::npos) unlink(("/dev/shm/" + name).c_str());
    }
    closedir(shm);
  }
  UnlockServerSlot();
}

bool StartJackRecorder(std::string& port_name, std::string& error) {
  recorded = 0;
  jack_status_t status{};
  recorder = jack_client_open("recorder", JackNoStartServer, &status);
  if (recorder == nullptr) {
    error = "cannot open the recorder's JACK client";
    return false;
  }
  recorder_port = jack_port_register(recorder, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (recorder_port == nullptr || jack_set_process_callback(recorder, Record, nullptr) != 0 ||
      jack_activate(recorder) != 0) {
    StopJackRecorder();
    error = "cannot start the recorder";
    return false;
  }
  port_name = jack_port_name(recorder_port);
  return true;
}

std::vector<RecordedMidiEvent> JackRecorded() {
  const int count = recorded.load(std::memory_order_acquire);
  std::vector<RecordedMidiEvent> events;
  for (int i = 0; i < count; ++i) {
    events.push_back({slots[i].frame, std::vector<uint8_t>(slots[i].bytes, slots[i].bytes + slots[i].length)});
  }
  return events;
}

uint64_t JackFrameAt(int64_t monotonic_ns) {
  const int64_t ahead_us = (monotonic_ns - MonotonicNanos()) / 1000;
  return jack_time_to_frames(recorder, static_cast<jack_time_t>(static_cast<int64_t>(jack_get_time()) + ahead_us));
}

void StopJackRecorder() {
  if (recorder == nullptr) return;
  jack_deactivate(recorder);
  jack_client_close(recorder);
  recorder = nullptr;
  recorder_port = nullptr;
}

}  // namespace tonquil::platform
