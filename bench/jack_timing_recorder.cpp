// An outside recorder of the JACK output for the timing benchmark: a JACK client with
// one MIDI input port that keeps the absolute frame at which each event arrives.
//
//   jack_timing_recorder FILE
//
// Prints "# ready PORT" once it can receive; on SIGTERM or SIGINT writes the sample
// rate and then one line per event, "FRAME BYTE..." (hex), into FILE and ends. The
// server is the one JACK_DEFAULT_SERVER names (or the default one); none is started.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kMaxEvents = 1 << 20;

struct Event {
  uint64_t frame;
  uint8_t length;
  uint8_t bytes[3];
};

jack_client_t* client = nullptr;
jack_port_t* port = nullptr;
std::vector<Event> events(kMaxEvents);
std::atomic<int> recorded{0};
uint64_t wraps = 0;  // frame times are 32 bits: 24 hours at 48 kHz, counted on anyway
jack_nframes_t last_start = 0;
volatile std::sig_atomic_t stop_requested = 0;

void OnStop(int) { stop_requested = 1; }

int Record(jack_nframes_t frames, void*) {
  void* buffer = jack_port_get_buffer(port, frames);
  const jack_nframes_t start = jack_last_frame_time(client);
  if (start < last_start) ++wraps;
  last_start = start;
  const uint32_t count = jack_midi_get_event_count(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    const int at = recorded.load(std::memory_order_relaxed);
    if (at >= kMaxEvents || jack_midi_event_get(&event, buffer, i) != 0) continue;
    Event& e = events[static_cast<std::size_t>(at)];
    e.frame = (wraps << 32) + start + event.time;
    e.length = static_cast<uint8_t>(event.size < 3 ? event.size : 3);
    for (std::size_t b = 0; b < e.length; ++b) e.bytes[b] = event.buffer[b];
    recorded.store(at + 1, std::memory_order_release);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: jack_timing_recorder FILE\n");
    return 2;
  }
  std::signal(SIGTERM, OnStop);
  std::signal(SIGINT, OnStop);
  jack_status_t status{};
  client = jack_client_open("timing_recorder", JackNoStartServer, &status);
  if (client == nullptr) {
    std::fprintf(stderr, "jack_timing_recorder: no JACK server\n");
    return 1;
  }
  port = jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (port == nullptr || jack_set_process_callback(client, Record, nullptr) != 0 || jack_activate(client) != 0) {
    std::fprintf(stderr, "jack_timing_recorder: cannot start\n");
    return 1;
  }
  std::printf("# ready %s\n", jack_port_name(port));
  std::fflush(stdout);
  while (!stop_requested) pause();
  jack_deactivate(client);
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "rate %u\n", jack_get_sample_rate(client));
  const int n = recorded.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i) {
    const Event& e = events[static_cast<std::size_t>(i)];
    std::fprintf(out, "%llu", static_cast<unsigned long long>(e.frame));
    for (int b = 0; b < e.length; ++b) std::fprintf(out, " %02X", e.bytes[b]);
    std::fprintf(out, "\n");
  }
  std::fclose(out);
  jack_client_close(client);
  return 0;
}
