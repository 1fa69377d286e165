// The ALSA sequencer output: one client with one port, subscribed to the destination,
// and a queue of its own. Each message is scheduled on the queue at its due time (a
// real-time stamp), so the kernel delivers it then, in due-time order, however late
// the play loop ran; the queue runs on the finest timer the kernel offers. The messages in flight are kept within what
// the receiving clients' input pools can take, so a burst waits rather than overflowing them. The system's
// announcements are watched so that a destination that goes away is noticed.
#include "outputs/alsa_seq_output.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "outputs/alsa_library.h"
#include "outputs/alsa_seq_event.h"
#include "platform/time_source.h"

namespace tonquil::outputs {
namespace {

// A full receiver is waited for this long (1 ms at a time) before a message is dropped.
constexpr int kMaxSendWaitMs = 50;
// A burst waits this long at most for a receiver to make room before it is sent anyway.
constexpr int kMaxRoomWaitMs = 2000;
// The kernel's pool of event cells for what this client has queued: the most it allows,
// so a long system-exclusive message (one cell per 28 bytes) fits.
constexpr int kOutputPoolCells = 2000;
// Cells of a receiver's input pool left free for other senders.
constexpr int kReceiverMargin = 16;

struct AlsaSeq {
  snd_seq_t* seq = nullptr;
  int out_port = -1;
  int queue = -1;
  snd_seq_addr_t dest = {};
  int64_t queue_origin_ns = 0;  // the monotonic time at which the queue read 0
  // The user clients that take what the port sends (the destination, or those
  // subscribed to it when it is a kernel client such as a MIDI through port).
  std::vector<int> receivers;
  int room = 0;  // cells that may still be sent before the receivers are asked again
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

// Waits until the sequencer can take more (poll for output room), at most ms.
void WaitForRoom(AlsaSeq& a, int ms) {
  struct pollfd fds[4];
  const int n = snd_seq_poll_descriptors(a.seq, fds, 4, POLLOUT);
  if (n > 0) poll(fds, static_cast<nfds_t>(n), ms);
}

// Sends one event at once (not queued); a full receiver is waited for a little. A
// destination that no longer exists marks the output gone.
void SendDirect(AlsaSeq& a, snd_seq_event_t& ev) {
  snd_seq_ev_set_source(&ev, a.out_port);
  snd_seq_ev_set_subs(&ev);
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

// The kernel's answer about any client's pools (the library asks only about its own):
// struct snd_seq_client_pool of the sequencer's interface, whose header clashes with
// the library's.
struct ClientPool {
  int client;
  int output_pool, input_pool, output_room, output_free, input_free;
  char reserved[64];
};
const unsigned long kGetClientPool = _IOWR('S', 0x4b, ClientPool);

// The free cells of a client's input pool; INT_MAX for a kernel client, which has none.
int InputFree(AlsaSeq& a, int client) {
  ClientPool pool{};
  pool.client = client;
  struct pollfd fd;
  if (snd_seq_poll_descriptors(a.seq, &fd, 1, POLLIN) != 1) return INT_MAX;
  if (ioctl(fd.fd, kGetClientPool, &pool) < 0 || pool.input_pool <= 0) return INT_MAX;
  return pool.input_free;
}

// The cells that may be sent now: the tightest receiver's free cells, less what is
// still waiting in the queue and the margin.
int QueuedEvents(AlsaSeq& a) {
  snd_seq_queue_status_t* status;
  snd_seq_queue_status_alloca(&status);
  if (snd_seq_get_queue_status(a.seq, a.queue, status) < 0) return 0;
  return snd_seq_queue_status_get_events(status);
}

int RoomNow(AlsaSeq& a) {
  int free_cells = INT_MAX;
  for (int client : a.receivers) {
    const int f = InputFree(a, client);
    if (f < free_cells) free_cells = f;
  }
  if (free_cells == INT_MAX) return INT_MAX;
  return free_cells - QueuedEvents(a) - kReceiverMargin;
}

// The input-pool cells an event takes at a receiver.
int CellsOf(const snd_seq_event_t& ev) {
  constexpr int kCellBytes = static_cast<int>(sizeof(snd_seq_event_t));
  if ((ev.flags & SND_SEQ_EVENT_LENGTH_MASK) != SND_SEQ_EVENT_LENGTH_VARIABLE) return 1;
  return 1 + (static_cast<int>(ev.data.ext.len) + kCellBytes - 1) / kCellBytes;
}

// A burst larger than the receivers can hold waits for them to read (its messages
// then leave late, never lost).
void AwaitReceiverRoom(AlsaSeq& a, const snd_seq_event_t& ev) {
  const int cells = CellsOf(ev);
  for (int waited = 0; a.room < cells && waited < kMaxRoomWaitMs; ++waited) {
    a.room = RoomNow(a);
    if (a.room >= cells) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  a.room = a.room == INT_MAX ? INT_MAX : a.room - cells;
}

// Schedules one event on the queue at time_ns.
void SendQueued(AlsaSeq& a, snd_seq_event_t& ev, int64_t time_ns) {
  const int64_t at_ns = time_ns > a.queue_origin_ns ? time_ns - a.queue_origin_ns : 0;
  snd_seq_real_time_t at;
  at.tv_sec = static_cast<unsigned>(at_ns / 1'000'000'000);
  at.tv_nsec = static_cast<unsigned>(at_ns % 1'000'000'000);
  snd_seq_ev_set_source(&ev, a.out_port);
  snd_seq_ev_set_subs(&ev);
  snd_seq_ev_schedule_real(&ev, a.queue, 0, &at);
  for (int waited = 0;; ++waited) {
    const int result = snd_seq_event_output_direct(a.seq, &ev);
    if (result >= 0) return;
    if (result != -EAGAIN || waited >= kMaxRoomWaitMs) {
      if (result == -ENOENT || result == -ENXIO || result == -EPERM) a.gone = true;
      return;
    }
    WaitForRoom(a, 1);  // this client's own pool is full: the queue drains it
  }
}

// What is queued and not yet delivered is taken back.
void DropQueued(AlsaSeq& a) {
  snd_seq_drop_output(a.seq);
  snd_seq_remove_events_t* remove;
  snd_seq_remove_events_alloca(&remove);
  snd_seq_remove_events_set_condition(remove, SND_SEQ_REMOVE_OUTPUT);
  snd_seq_remove_events_set_queue(remove, a.queue);
  snd_seq_remove_events(a.seq, remove);
  a.room = 0;
}

// Reads the system's announcements (the destination's port or client leaving) and
// asks after the port itself.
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
      SendDirect(a, ev);
    }
  }
}

bool IsUserClient(snd_seq_t* seq, int client) {
  snd_seq_client_info_t* info;
  snd_seq_client_info_alloca(&info);
  return snd_seq_get_any_client_info(seq, client, info) >= 0 &&
         snd_seq_client_info_get_type(info) == SND_SEQ_USER_CLIENT;
}

// The destination when it is a user client; else the user clients subscribed to read
// from it (what a MIDI through port passes on reaches them at once).
std::vector<int> FindReceivers(snd_seq_t* seq, const snd_seq_addr_t& dest) {
  if (IsUserClient(seq, dest.client)) return {dest.client};
  std::vector<int> receivers;
  snd_seq_query_subscribe_t* query;
  snd_seq_query_subscribe_alloca(&query);
  snd_seq_query_subscribe_set_root(query, &dest);
  snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_READ);
  snd_seq_query_subscribe_set_index(query, 0);
  while (snd_seq_query_port_subscribers(seq, query) >= 0) {
    const int client = snd_seq_query_subscribe_get_addr(query)->client;
    if (client != snd_seq_client_id(seq) && IsUserClient(seq, client)) receivers.push_back(client);
    snd_seq_query_subscribe_set_index(query, snd_seq_query_subscribe_get_index(query) + 1);
  }
  return receivers;
}

// The sequencer runs a queue's timer at most this often: a tick every 160 us.
constexpr unsigned kFinestQueueRateHz = 6250;

// The finest timer the kernel offers: the high-resolution timer (snd-hrtimer), when
// the kernel lists it among its timers, else the system timer (one kernel tick).
struct QueueTimer {
  int device;
  const char* name;
};
QueueTimer FinestTimer() {
  // The sequencer falls back to the system timer by itself when the one asked for is
  // missing, and reports the one asked for; so the kernel's own list decides.
  std::FILE* timers = std::fopen("/proc/asound/timers", "r");
  bool high_resolution = false;
  char line[256];
  while (timers != nullptr && std::fgets(line, sizeof line, timers) != nullptr)
    high_resolution = high_resolution || std::strncmp(line, "G3:", 3) == 0;
  if (timers != nullptr) std::fclose(timers);
  if (high_resolution) return {SND_TIMER_GLOBAL_HRTIMER, "the high-resolution timer, a tick every 160 us"};
  return {SND_TIMER_GLOBAL_SYSTEM, "the system timer, a tick every kernel tick"};
}

// Puts the queue on the finest timer at the sequencer's highest rate; false when the
// sequencer refuses (the queue then keeps its default timer).
bool UseFinestTimer(snd_seq_t* seq, int queue) {
  snd_seq_queue_timer_t* timer;
  snd_seq_queue_timer_alloca(&timer);
  snd_timer_id_t* id;
  snd_timer_id_alloca(&id);
  if (snd_seq_get_queue_timer(seq, queue, timer) < 0) return false;
  snd_timer_id_set_class(id, SND_TIMER_CLASS_GLOBAL);
  snd_timer_id_set_sclass(id, SND_TIMER_SCLASS_NONE);
  snd_timer_id_set_card(id, -1);
  snd_timer_id_set_device(id, FinestTimer().device);
  snd_timer_id_set_subdevice(id, 0);
  snd_seq_queue_timer_set_type(timer, SND_SEQ_TIMER_ALSA);
  snd_seq_queue_timer_set_id(timer, id);
  snd_seq_queue_timer_set_resolution(timer, kFinestQueueRateHz);
  return snd_seq_set_queue_timer(seq, queue, timer) >= 0;
}

// Starts the queue and finds the monotonic time at which it read 0.
bool StartQueue(AlsaSeq& a) {
  if (snd_seq_start_queue(a.seq, a.queue, nullptr) < 0 || snd_seq_drain_output(a.seq) < 0) return false;
  snd_seq_queue_status_t* status;
  snd_seq_queue_status_alloca(&status);
  const int64_t before = platform::MonotonicNanos();
  if (snd_seq_get_queue_status(a.seq, a.queue, status) < 0) return false;
  const int64_t after = platform::MonotonicNanos();
  const snd_seq_real_time_t* t = snd_seq_queue_status_get_real_time(status);
  a.queue_origin_ns = before + (after - before) / 2 - (int64_t{t->tv_sec} * 1'000'000'000 + t->tv_nsec);
  return true;
}

std::string Reason(const std::string& what, int err) { return what + ": " + snd_strerror(err); }

}  // namespace

bool OpenAlsaOutput(const std::string& port, MidiSink& sink, std::string& error) {
  if (!LoadAlsa(error)) return false;
  auto a = std::make_shared<AlsaSeq>();
  int err = OpenSequencer(&a->seq, SND_SEQ_OPEN_DUPLEX);
  if (err < 0) {
    a->seq = nullptr;
    error = Reason("cannot open the ALSA sequencer", err);
    return false;
  }
  snd_seq_set_client_name(a->seq, "Tonquil");
  snd_seq_set_output_buffer_size(a->seq, kMaxSysexLength + 1024);
  snd_seq_set_client_pool_output(a->seq, kOutputPoolCells);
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
  err = snd_seq_connect_to(a->seq, a->out_port, a->dest.client, a->dest.port);
  if (err < 0) {
    error = Reason("cannot connect to ALSA sequencer port " + port, err);
    return false;
  }
  a->queue = snd_seq_alloc_named_queue(a->seq, "Tonquil");
  if (a->queue >= 0) UseFinestTimer(a->seq, a->queue);
  if (a->queue < 0 || !StartQueue(*a)) {
    error = Reason("cannot start an ALSA sequencer queue", a->queue < 0 ? a->queue : -EIO);
    return false;
  }
  a->receivers = FindReceivers(a->seq, a->dest);

  sink = MidiSink{};
  sink.name = "alsa";
  sink.message = [a](int64_t time_ns, const uint8_t* bytes, std::size_t n) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    if (a->closed || a->gone || !MessageToAlsaEvent(bytes, n, ev)) return;
    AwaitReceiverRoom(*a, ev);
    // A message whose time has passed leaves at once, unless it would overtake one
    // still queued (the queue's timer may run a tick behind).
    if (time_ns <= platform::MonotonicNanos() && QueuedEvents(*a) == 0) {
      SendDirect(*a, ev);
    } else {
      SendQueued(*a, ev, time_ns);
    }
  };
  sink.drop = [a](int64_t) {
    if (!a->closed) DropQueued(*a);
  };
  sink.silence = [a](int64_t) {
    if (a->closed) return;
    DropQueued(*a);
    if (!a->gone) SendSilence(*a);
  };
  sink.receiver_gone = [a] {
    if (!a->closed && !a->gone) CheckDestination(*a);
    return a->gone;
  };
  sink.close = [a](int64_t) {
    if (a->closed) return;
    a->closed = true;
    // What is still queued leaves before the client goes (closing would drop it).
    snd_seq_sync_output_queue(a->seq);
    snd_seq_close(a->seq);
    a->seq = nullptr;
  };
  return true;
}

std::string ListAlsaPorts() {
  std::string error;
  if (!LoadAlsa(error)) return {};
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
  return list + "queue timer: " + FinestTimer().name + "\n";
}

}  // namespace tonquil::outputs
