// A MIDI recorder for the sequencer test: prints every MIDI event that reaches its
// port, one line each, as "<microseconds since start> <bytes in hex>". The time is
// the sequencer's own stamp of the event's arrival at the port (a real-time queue
// started with the recorder), so a recorder that is slow to read changes nothing.
//
//   seq_recorder [-n CLIENT_NAME] [-d] [-s CLIENT:PORT]...
//
// -d keeps the kernel's default input pool, as an ordinary receiver has (otherwise
// the pool is made as large as the kernel allows).
// It opens a client with one writable port, subscribes to each -s port, prints
// "# ready CLIENT:PORT" once it can receive, and runs until SIGTERM or SIGINT.
// Sequencer events that are not MIDI messages (announcements, subscriptions) are
// printed as "# event TYPE" so that the log still shows them.
#include <alsa/asoundlib.h>
#include <poll.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kMaxEventBytes = 65536 + 16;

volatile std::sig_atomic_t stop_requested = 0;

void OnStopSignal(int) { stop_requested = 1; }

void Check(int err, const char* what) {
  if (err < 0) {
    std::fprintf(stderr, "seq_recorder: cannot %s - %s\n", what, snd_strerror(err));
    std::exit(1);
  }
}

void PrintEvent(snd_midi_event_t* decoder, const snd_seq_event_t* ev) {
  // Room for the longest system-exclusive message the player sends; a longer
  // event is reported rather than cut.
  static unsigned char bytes[kMaxEventBytes];
  snd_midi_event_reset_decode(decoder);
  long n = snd_midi_event_decode(decoder, bytes, sizeof bytes, ev);
  long long at = static_cast<long long>(ev->time.time.tv_sec) * 1000000 + ev->time.time.tv_nsec / 1000;
  if (n == -ENOENT || n == 0) {
    std::printf("# event %d\n", ev->type);
  } else if (n < 0) {
    std::printf("# undecodable event %d (%s)\n", ev->type, snd_strerror(static_cast<int>(n)));
  } else {
    std::printf("%lld", at);
    for (long i = 0; i < n; ++i) std::printf(" %02X", bytes[i]);
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const char* client_name = "seq_recorder";
  std::vector<const char*> sources;
  bool default_pool = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
      client_name = argv[++i];
    } else if (std::strcmp(argv[i], "-d") == 0) {
      default_pool = true;
    } else if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
      sources.push_back(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: seq_recorder [-n CLIENT_NAME] [-d] [-s CLIENT:PORT]...\n");
      return 2;
    }
  }

  snd_seq_t* seq = nullptr;
  // Output too: starting the queue is an event sent to the system client.
  Check(snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0), "open the sequencer");
  Check(snd_seq_nonblock(seq, 1), "make input non-blocking");
  Check(snd_seq_set_input_buffer_size(seq, 4 * kMaxEventBytes), "size the input buffer");
  // The kernel's pool of event cells for this client's input (the most it allows):
  // a long system-exclusive message takes one 28-byte cell per 28 bytes.
  if (!default_pool) Check(snd_seq_set_client_pool_input(seq, 2000), "size the input pool");
  Check(snd_seq_set_client_name(seq, client_name), "set the client name");
  int queue = snd_seq_alloc_named_queue(seq, "arrival times");
  Check(queue, "allocate a queue");

  snd_seq_port_info_t* info = nullptr;
  snd_seq_port_info_alloca(&info);
  snd_seq_port_info_set_name(info, "in");
  snd_seq_port_info_set_capability(info, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
  snd_seq_port_info_set_type(info, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  // Every event delivered to the port, by subscription or directly, is stamped.
  snd_seq_port_info_set_timestamping(info, 1);
  snd_seq_port_info_set_timestamp_real(info, 1);
  snd_seq_port_info_set_timestamp_queue(info, queue);
  Check(snd_seq_create_port(seq, info), "create a port");
  int port = snd_seq_port_info_get_port(info);
  for (const char* source : sources) {
    snd_seq_addr_t addr{};
    Check(snd_seq_parse_address(seq, &addr, source), "parse a source port");
    Check(snd_seq_connect_from(seq, port, addr.client, addr.port), "subscribe to a source port");
  }

  snd_midi_event_t* decoder = nullptr;
  Check(static_cast<int>(snd_midi_event_new(kMaxEventBytes, &decoder)), "make a MIDI decoder");
  snd_midi_event_no_status(decoder, 1);  // every message with its status byte

  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
  Check(snd_seq_start_queue(seq, queue, nullptr), "start the queue");
  Check(snd_seq_drain_output(seq), "start the queue");
  std::printf("# ready %d:%d\n", snd_seq_client_id(seq), port);
  std::fflush(stdout);

  int nfds = snd_seq_poll_descriptors_count(seq, POLLIN);
  std::vector<pollfd> fds(static_cast<std::size_t>(nfds));
  snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(nfds), POLLIN);
  while (!stop_requested) {
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;  // a signal or the 100 ms tick
    snd_seq_event_t* ev = nullptr;
    int err;
    while ((err = snd_seq_event_input(seq, &ev)) >= 0) {
      if (ev != nullptr) PrintEvent(decoder, ev);
    }
    if (err == -ENOSPC) std::printf("# input overrun: events were lost\n");
  }
  snd_midi_event_free(decoder);
  snd_seq_close(seq);
  return 0;
}
