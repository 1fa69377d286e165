// A MIDI recorder for the sequencer test: prints every MIDI event that reaches its
// port, one line each, as "<microseconds since start> <bytes in hex>".
//
//   seq_recorder [-n CLIENT_NAME] [-s CLIENT:PORT]...
//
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
#include <ctime>
#include <vector>

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void OnStopSignal(int) { stop_requested = 1; }

int64_t NowMicroseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void Check(int err, const char* what) {
  if (err < 0) {
    std::fprintf(stderr, "seq_recorder: cannot %s - %s\n", what, snd_strerror(err));
    std::exit(1);
  }
}

void PrintEvent(snd_midi_event_t* decoder, const snd_seq_event_t* ev, int64_t start_us) {
  // Large enough for any system-exclusive event the test sends; a longer one is
  // reported rather than cut.
  unsigned char bytes[4096];
  snd_midi_event_reset_decode(decoder);
  long n = snd_midi_event_decode(decoder, bytes, sizeof bytes, ev);
  long long at = static_cast<long long>(NowMicroseconds() - start_us);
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
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
      client_name = argv[++i];
    } else if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
      sources.push_back(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: seq_recorder [-n CLIENT_NAME] [-s CLIENT:PORT]...\n");
      return 2;
    }
  }

  snd_seq_t* seq = nullptr;
  Check(snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, 0), "open the sequencer");
  Check(snd_seq_nonblock(seq, 1), "make input non-blocking");
  Check(snd_seq_set_client_name(seq, client_name), "set the client name");
  int port = snd_seq_create_simple_port(seq, "in",
                                        SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  Check(port, "create a port");
  for (const char* source : sources) {
    snd_seq_addr_t addr{};
    Check(snd_seq_parse_address(seq, &addr, source), "parse a source port");
    Check(snd_seq_connect_from(seq, port, addr.client, addr.port), "subscribe to a source port");
  }

  snd_midi_event_t* decoder = nullptr;
  Check(static_cast<int>(snd_midi_event_new(4096, &decoder)), "make a MIDI decoder");
  snd_midi_event_no_status(decoder, 1);  // every message with its status byte

  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
  int64_t start_us = NowMicroseconds();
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
      if (ev != nullptr) PrintEvent(decoder, ev, start_us);
    }
    if (err == -ENOSPC) std::printf("# input overrun: events were lost\n");
  }
  snd_midi_event_free(decoder);
  snd_seq_close(seq);
  return 0;
}
