// The JACK MIDI output: messages pass from the program's thread to JACK's process
// callback through a lock-free ring buffer, each stamped with its time, and the
// callback writes each at its frame. Output runs one period behind the stamps, so
// that messages keep their spacing to the frame.
#include "outputs/jack_midi_output.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "devices/midi_stream_assembler.h"
#include "platform/time_source.h"

namespace tonquil::outputs {
namespace {

constexpr std::size_t kRingBytes = 1u << 18;
// A full ring is waited for this long (1 ms at a time) before a message is dropped.
constexpr int kMaxQueueWaitMs = 100;
// Opening waits this long at most for the server to show the new connection.
constexpr int kMaxConnectWaitMs = 2000;
// Closing waits this long at most for the queued messages to leave.
constexpr int kMaxDrainMs = 500;

struct Stamped {
  jack_time_t due_us;  // on JACK's clock
  uint32_t length;     // bytes that follow
};

struct JackOut {
  jack_client_t* client = nullptr;
  jack_port_t* port = nullptr;
  jack_ringbuffer_t* ring = nullptr;
  int64_t origin_ns = 0;      // MonotonicNanos at open
  jack_time_t origin_us = 0;  // jack_get_time at the same moment
  std::atomic<bool> server_gone{false};
  bool gone = false;
  bool closed = false;
  // The server shows a new connection from its next cycle on; until it has been seen,
  // no connection does not mean a lost one.
  bool connection_seen = false;

  ~JackOut() { Shut(); }
  void Shut() {
    if (client != nullptr) {
      jack_deactivate(client);
      jack_client_close(client);
      client = nullptr;
    }
    if (ring != nullptr) {
      jack_ringbuffer_free(ring);
      ring = nullptr;
    }
  }
};

void Quiet(const char*) {}

void SilenceLibraryLog() {
  jack_set_error_function(Quiet);
  jack_set_info_function(Quiet);
}

jack_client_t* OpenClient(const char* name, std::string& error) {
  SilenceLibraryLog();
  // The library's metadata store (Berkeley DB) writes its own complaints straight to
  // stderr when it has no files yet; stderr is muted for the open alone.
  std::fflush(stderr);
  const int saved_stderr = dup(STDERR_FILENO);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_stderr >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
  jack_status_t status{};
  jack_client_t* client = jack_client_open(name, JackNoStartServer, &status);
  if (saved_stderr >= 0 && null_fd >= 0) dup2(saved_stderr, STDERR_FILENO);
  if (null_fd >= 0) close(null_fd);
  if (saved_stderr >= 0) close(saved_stderr);
  if (client == nullptr) {
    error = (status & JackServerFailed) != 0 ? "no JACK server is running" : "cannot open a JACK client";
  }
  return client;
}

// Runs on JACK's real-time thread: no locks, no allocation.
int Process(jack_nframes_t frames, void* arg) {
  auto* j = static_cast<JackOut*>(arg);
  void* buffer = jack_port_get_buffer(j->port, frames);
  jack_midi_clear_buffer(buffer);
  jack_nframes_t current_frames;
  jack_time_t current_us, next_us;
  float period_us;
  if (jack_get_cycle_times(j->client, &current_frames, &current_us, &next_us, &period_us) != 0) return 0;
  const jack_time_t span = next_us > current_us ? next_us - current_us : 1;
  // The window this period plays: the period before this one, on the stamps' clock.
  const jack_time_t window_start = current_us > span ? current_us - span : 0;
  jack_nframes_t last_frame = 0;
  Stamped head;
  while (jack_ringbuffer_read_space(j->ring) >= sizeof head) {
    jack_ringbuffer_peek(j->ring, reinterpret_cast<char*>(&head), sizeof head);
    if (head.due_us >= current_us) break;  // for a later period
    if (jack_ringbuffer_read_space(j->ring) < sizeof head + head.length) break;
    jack_nframes_t frame = 0;
    if (head.due_us > window_start) {
      frame = static_cast<jack_nframes_t>((head.due_us - window_start) * frames / span);
      if (frame >= frames) frame = frames - 1;
    }
    if (frame < last_frame) frame = last_frame;
    jack_midi_data_t* slot = jack_midi_event_reserve(buffer, frame, head.length);
    if (slot == nullptr) break;  // the period's buffer is full: the rest goes in the next
    jack_ringbuffer_read_advance(j->ring, sizeof head);
    jack_ringbuffer_read(j->ring, reinterpret_cast<char*>(slot), head.length);
    last_frame = frame;
  }
  return 0;
}

bool ConnectionUp(JackOut& j) {
  const bool up = jack_port_connected(j.port) > 0;
  if (up) j.connection_seen = true;
  return up;
}

void Shutdown(void* arg) { static_cast<JackOut*>(arg)->server_gone = true; }

void Queue(JackOut& j, int64_t time_ns, const uint8_t* bytes, std::size_t n) {
  if (n == 0 || n > devices::kMaxSysexLength) return;
  const int64_t since_us = (time_ns - j.origin_ns) / 1000;
  const Stamped head{since_us > 0 ? j.origin_us + static_cast<jack_time_t>(since_us) : j.origin_us,
                     static_cast<uint32_t>(n)};
  for (int waited = 0; jack_ringbuffer_write_space(j.ring) < sizeof head + n; ++waited) {
    if (waited >= kMaxQueueWaitMs || j.server_gone) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  jack_ringbuffer_write(j.ring, reinterpret_cast<const char*>(&head), sizeof head);
  jack_ringbuffer_write(j.ring, reinterpret_cast<const char*>(bytes), n);
}

}  // namespace

bool OpenJackOutput(const std::string& port, MidiSink& sink, std::string& error) {
  auto j = std::make_shared<JackOut>();
  j->client = OpenClient("tonquil", error);
  if (j->client == nullptr) return false;
  j->port = jack_port_register(j->client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  j->ring = jack_ringbuffer_create(kRingBytes);
  if (j->port == nullptr || j->ring == nullptr) {
    error = "cannot make a JACK MIDI port";
    return false;
  }
  jack_port_t* dest = jack_port_by_name(j->client, port.c_str());
  if (dest == nullptr) {
    error = "no JACK port " + port + " (the listing option shows them)";
    return false;
  }
  const char* type = jack_port_type(dest);
  if ((jack_port_flags(dest) & JackPortIsInput) == 0 || type == nullptr ||
      std::strcmp(type, JACK_DEFAULT_MIDI_TYPE) != 0) {
    error = port + " is not a JACK MIDI input";
    return false;
  }
  jack_set_process_callback(j->client, Process, j.get());
  jack_on_shutdown(j->client, Shutdown, j.get());
  if (jack_activate(j->client) != 0) {
    error = "cannot start the JACK client";
    return false;
  }
  const int connected = jack_connect(j->client, jack_port_name(j->port), port.c_str());
  for (int waited = 0; connected == 0 && waited < kMaxConnectWaitMs && !ConnectionUp(*j); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (connected != 0 && connected != EEXIST) {
    error = "cannot connect to JACK port " + port;
    return false;
  }
  j->origin_us = jack_get_time();
  j->origin_ns = platform::MonotonicNanos();

  sink = MidiSink{};
  sink.name = "jack";
  sink.message = [j](int64_t time_ns, const uint8_t* bytes, std::size_t n) {
    if (!j->closed) Queue(*j, time_ns, bytes, n);
  };
  sink.silence = [j](int64_t time_ns) {
    for (uint8_t channel = 0; channel < 16 && !j->closed; ++channel) {
      for (uint8_t controller : {123, 120}) {  // all notes off, all sound off
        const uint8_t message[] = {static_cast<uint8_t>(0xB0 | channel), controller, 0};
        Queue(*j, time_ns, message, sizeof message);
      }
    }
  };
  sink.receiver_gone = [j] {
    if (!j->closed && !j->gone) j->gone = j->server_gone || (!ConnectionUp(*j) && j->connection_seen);
    return j->gone;
  };
  sink.close = [j](int64_t) {
    if (j->closed) return;
    j->closed = true;
    for (int waited = 0; waited < kMaxDrainMs && !j->server_gone && jack_ringbuffer_read_space(j->ring) > 0; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    j->Shut();
  };
  return true;
}

std::string ListJackPorts() {
  std::string error;
  jack_client_t* client = OpenClient("tonquil-list", error);
  if (client == nullptr) return {};
  std::string list;
  if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
    for (const char** p = ports; *p != nullptr; ++p) list += std::string(*p) + "\n";
    jack_free(ports);
  }
  jack_client_close(client);
  return list;
}

}  // namespace tonquil::outputs
