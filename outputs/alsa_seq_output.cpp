// The ALSA sequencer output: one client with one port, events sent directly (not
// queued) to the destination, and the system's announcements watched so that a
// destination that goes away is noticed.
#include "outputs/alsa_seq_output.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "outputs/alsa_seq_event.h"
#include "devices/midi_stream_assembler.h"

namespace tonquil::outputs {
namespace {

// A full receiver is waited for this long (1 ms at a time) before a message is dropped.
constexpr int kMaxSendWaitMs = 50;

struct AlsaSeq {
  snd_seq_t* seq = nullptr;
  int out_port = -1;
  snd_seq_addr_t dest = {};
  bool gone = false;
  bool closed = false;

  ~AlsaSeq() {
    if (seq != nullptr) snd_seq_close(seq);
  }
};

void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

int OpenSequencer(snd_seq_t** seq, int mode) {
  snd_lib_error_set_handler(QuietAlsaError);
  return snd_seq_open(seq, "default", mode, SND_SEQ_NONBLOCK);
}

constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

bool IsWritable(const snd_seq_port_info_t* info) {
  const unsigned caps = snd_seq_port_info_get_capability(info);
  return (caps & kWritable) == kWritable && (caps & SND_SEQ_PORT_CAP_NO_EXPORT) == 0;
}

// Calls visit(client info, port info) for every writable port of other clients.
template <typename Visit>
void ForEachWritablePort(snd_seq_t* seq, Visit visit) {
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    if (id == SND_SEQ_CLIENT_SYSTEM || id == snd_seq_client_id(seq)) continue;
    snd_seq_port_info_set_client(port, id);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      if (IsWritable(port) && !visit(client, port)) return;
    }
  }
}

// "client:port" (numbers or a client name before the colon), or a client name or
// number alone: that client's first writable port.
bool FindDestination(snd_seq_t* seq, const std::string& name, snd_seq_addr_t& dest) {
  if (name.find(':') != std::string::npos) {
    if (snd_seq_parse_address(seq, &dest, name.c_str()) < 0) return false;
    snd_seq_port_info_t* info;
    snd_seq_port_info_alloca(&info);
    return snd_seq_get_any_port_info(seq, dest.client, dest.port, info) >= 0 && IsWritable(info);
  }
  bool found = false;
  ForEachWritablePort(seq, [&](snd_seq_client_info_t* client, snd_seq_port_info_t* port) {
    const int id = snd_seq_client_info_get_client(client);
    if (name == snd_seq_client_info_get_name(client) || name == std::to_string(id)) {
      dest.client = static_cast<unsigned char>(id);
      dest.port = static_cast<unsigned char>(snd_seq_port_info_get_port(port));
      found = true;
    }
    return !found;
  });
  return found;
}

// Sends one event at once; a full receiver is waited for a little. A destination
// that no longer exists marks the output gone.
void SendEvent(AlsaSeq& a, snd_seq_event_t& ev) {
  snd_seq_ev_set_source(&ev, a.out_port);
  snd_seq_ev_set_dest(&ev, a.dest.client, a.dest.port);
  snd_seq_ev_set_direct(&ev);
  for (int waited = 0;; ++waited) {
    const int result = snd_seq_event_output_direct(a.seq, &ev);
    if (result >= 0) return;
    if (result != -EAGAIN || waited >= kMaxSendWaitMs) {
      if (result == -ENOENT || result == -ENXIO || result == -EPERM) a.gone = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Reads the system's announcements (the destination's port or client leaving) and
// asks after the port itself, since a direct event to a missing port fails silently.
void CheckDestination(AlsaSeq& a) {
  snd_seq_event_t* ev = nullptr;
  while (snd_seq_event_input_pending(a.seq, 1) > 0 && snd_seq_event_input(a.seq, &ev) >= 0 && ev != nullptr) {
    const bool port_left = ev->type == SND_SEQ_EVENT_PORT_EXIT && ev->data.addr.client == a.dest.client &&
                           ev->data.addr.port == a.dest.port;
    const bool client_left = ev->type == SND_SEQ_EVENT_CLIENT_EXIT && ev->data.addr.client == a.dest.client;
    if (port_left || client_left) a.gone = true;
  }
  snd_seq_port_info_t* info;
  snd_seq_port_info_alloca(&info);
  if (snd_seq_get_any_port_info(a.seq, a.dest.client, a.dest.port, info) < 0) a.gone = true;
}

void SendSilence(AlsaSeq& a) {
  for (int channel = 0; channel < 16; ++channel) {
    for (int controller : {123, 120}) {  // all notes off, all sound off
      snd_seq_event_t ev;
      snd_seq_ev_clear(&ev);
      snd_seq_ev_set_controller(&ev, channel, controller, 0);
      SendEvent(a, ev);
    }
  }
}

std::string Reason(const char* what, int err) { return std::string(what) + ": " + snd_strerror(err); }

}  // namespace

bool OpenAlsaOutput(const std::string& port, MidiSink& sink, std::string& error) {
  auto a = std::make_shared<AlsaSeq>();
  int err = OpenSequencer(&a->seq, SND_SEQ_OPEN_DUPLEX);
  if (err < 0) {
    a->seq = nullptr;
    error = Reason("cannot open the ALSA sequencer", err);
    return false;
  }
  snd_seq_set_client_name(a->seq, "Tonquil");
  snd_seq_set_output_buffer_size(a->seq, devices::kMaxSysexLength + 1024);
  a->out_port = snd_seq_create_simple_port(a->seq, "MIDI out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  const int announce_port = snd_seq_create_simple_port(
      a->seq, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
      SND_SEQ_PORT_TYPE_APPLICATION);
  if (a->out_port < 0 || announce_port < 0) {
    error = Reason("cannot create an ALSA sequencer port", a->out_port < 0 ? a->out_port : announce_port);
    return false;
  }
  snd_seq_connect_from(a->seq, announce_port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
  if (!FindDestination(a->seq, port, a->dest)) {
    error = "no writable ALSA sequencer port " + port + " (the listing option shows them)";
    return false;
  }

  sink = MidiSink{};
  sink.name = "alsa";
  sink.message = [a](int64_t, const uint8_t* bytes, std::size_t n) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    if (!a->closed && !a->gone && MessageToAlsaEvent(bytes, n, ev)) SendEvent(*a, ev);
  };
  sink.silence = [a](int64_t) {
    if (!a->closed && !a->gone) SendSilence(*a);
  };
  sink.receiver_gone = [a] {
    if (!a->closed && !a->gone) CheckDestination(*a);
    return a->gone;
  };
  sink.close = [a](int64_t) {
    if (a->closed) return;
    a->closed = true;
    snd_seq_close(a->seq);
    a->seq = nullptr;
  };
  return true;
}

std::string ListAlsaPorts() {
  snd_seq_t* seq = nullptr;
  if (OpenSequencer(&seq, SND_SEQ_OPEN_OUTPUT) < 0) return {};
  std::string list;
  ForEachWritablePort(seq, [&](snd_seq_client_info_t* client, snd_seq_port_info_t* port) {
    char line[256];
    std::snprintf(line, sizeof line, "%d:%d  %s: %s\n", snd_seq_client_info_get_client(client),
                  snd_seq_port_info_get_port(port), snd_seq_client_info_get_name(client),
                  snd_seq_port_info_get_name(port));
    list += line;
    return true;
  });
  snd_seq_close(seq);
  return list;
}

}  // namespace tonquil::outputs
