// The JACK MIDI output: messages pass from the program's thread to JACK's process
// callback through a lock-free ring of bytes, each stamped with its due time on JACK's
// clock. The callback keeps them in due-time order and writes each in the period that
// holds its frame (jack_time_to_frames), at that frame; one whose frame has passed
// goes at the start of the next period.
//
// A late process callback loses nothing. The server hands a client's output port
// buffer to its readers without a copy, once per cycle, when the client's callback
// returns. When a callback returns after the next cycle has begun (its thread was not
// scheduled in time), the next callback has been asked for already and runs at once,
// in the same cycle of the server: what it wrote would never be read, and clearing the
// buffer could wipe the late output before the readers take it. A callback that did
// not have to wait for its cycle (the kernel counts no voluntary switch of the thread
// since the last one returned) is such a one: it leaves the buffer alone and writes
// nothing, and its messages go in the next period. Such periods, and the periods in
// which no callback ran at all, are counted and told once at the end. (A thread that
// is preempted after it has handed its output on, before it waits, makes the next
// callback look so too: that period's messages are then read twice, never lost.)
#include "outputs/jack_midi_output.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include "outputs/jack_library.h"
#include "platform/text_output.h"
#include "platform/time_source.h"

namespace tonquil::outputs {
namespace {

constexpr std::size_t kRingBytes = 1u << 18;
// A full ring is waited for as long as the process callback keeps running; only after
// this long without a single callback (a server that has stopped) is a message dropped.
constexpr int kMaxQueueWaitMs = 1000;
// Opening waits this long at most for the server to show the new connection.
constexpr int kMaxConnectWaitMs = 2000;
// Closing waits for the queued messages to leave while the callback keeps running:
// at most this long without one, and this long in all.
constexpr int kMaxDrainMs = 500;
constexpr int kMaxDrainTotalMs = 5000;
// Messages of up to this many bytes (every channel message) are held by the callback
// and put in due-time order; a longer one (system exclusive) waits in the ring, and
// what came after it waits behind it.
constexpr uint32_t kHeldBytes = 3;
constexpr int kMaxHeld = 8192;

// The server hands a port buffer from its writer to its readers, in the graph's order,
// with futexes of its own that ThreadSanitizer cannot see; the hand-over is told to it.
#if defined(__SANITIZE_THREAD__)
void PortBufferTaken(void* buffer) { __tsan_acquire(buffer); }
void PortBufferHandedOn(void* buffer) { __tsan_release(buffer); }
#else
void PortBufferTaken(void*) {}
void PortBufferHandedOn(void*) {}
#endif

// Test hook: the next process callback sleeps this long (ms) before it returns.
std::atomic<int> g_stall_ms{0};

// A ring of bytes with one writer (the program's thread) and one reader (the process
// callback), lock-free: each side moves only its own count, and a count is published
// (release) after the bytes it covers are written or read.
class ByteRing {
 public:
  ByteRing() : bytes_(new uint8_t[kRingBytes]) {}
  std::size_t ReadSpace() const {
    return write_at_.load(std::memory_order_acquire) - read_at_.load(std::memory_order_relaxed);
  }
  std::size_t WriteSpace() const {
    return kRingBytes - (write_at_.load(std::memory_order_relaxed) - read_at_.load(std::memory_order_acquire));
  }
  // The caller has made sure of the space.
  void Write(const void* from, std::size_t n) {
    const std::size_t at = write_at_.load(std::memory_order_relaxed);
    CopyIn(at, static_cast<const uint8_t*>(from), n);
    write_at_.store(at + n, std::memory_order_release);
  }
  void Peek(void* to, std::size_t n) const {
    CopyOut(static_cast<uint8_t*>(to), read_at_.load(std::memory_order_relaxed), n);
  }
  void Advance(std::size_t n) {
    read_at_.store(read_at_.load(std::memory_order_relaxed) + n, std::memory_order_release);
  }
  void Read(void* to, std::size_t n) {
    Peek(to, n);
    Advance(n);
  }

 private:
  static_assert((kRingBytes & (kRingBytes - 1)) == 0, "the ring's size is a power of two");
  // The n bytes at position at (wrapping at the end) out of the ring, or into it.
  void CopyOut(uint8_t* to, std::size_t at, std::size_t n) const {
    const std::size_t start = at & (kRingBytes - 1), first = std::min(n, kRingBytes - start);
    std::memcpy(to, bytes_.get() + start, first);
    std::memcpy(to + first, bytes_.get(), n - first);
  }
  void CopyIn(std::size_t at, const uint8_t* from, std::size_t n) {
    const std::size_t start = at & (kRingBytes - 1), first = std::min(n, kRingBytes - start);
    std::memcpy(bytes_.get() + start, from, first);
    std::memcpy(bytes_.get(), from + first, n - first);
  }
  std::unique_ptr<uint8_t[]> bytes_;
  std::atomic<std::size_t> write_at_{0};  // bytes ever written
  std::atomic<std::size_t> read_at_{0};   // bytes ever read
};

struct Stamped {
  jack_time_t due_us;  // on JACK's clock
  uint32_t length;     // bytes that follow; 0: a stop, what is queued before it and due later is dropped
};

struct Held {
  jack_time_t due_us;
  uint32_t length;
  uint8_t bytes[kHeldBytes];
};

struct JackOut {
  jack_client_t* client = nullptr;
  jack_port_t* port = nullptr;
  ByteRing ring;
  int64_t origin_ns = 0;      // MonotonicNanos at open
  jack_time_t origin_us = 0;  // jack_get_time at the same moment
  std::atomic<bool> server_gone{false};
  // Owned by the process callback: the messages taken from the ring, by due time.
  Held held[kMaxHeld];
  int held_first = 0;  // held[held_first .. held_end) wait, in due-time order
  int held_end = 0;
  std::atomic<int> waiting{0};  // how many, for the program's thread
  // Stops asked for by the program's thread, and the stop marks the callback has met.
  std::atomic<uint32_t> drops_asked{0};
  uint32_t drops_met = 0;
  // Owned by the process callback: its last period and when it returned.
  jack_nframes_t last_start = 0;
  bool have_last_start = false;
  long switches_at_return = 0;  // the thread's voluntary switches when the last one returned
  std::atomic<uint32_t> late_periods{0};
  std::atomic<uint32_t> callbacks{0};  // how many have run: the ring drains while this moves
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

// Puts the short message at the head of the ring (whole in it) into the held list,
// after those due no later (so equal times keep their order); false when the list is full.
bool HoldHead(JackOut& j, const Stamped& head) {
  if (j.held_end == kMaxHeld) {  // room at the front: move the list down once
    if (j.held_first == 0) return false;
    std::memmove(j.held, j.held + j.held_first, sizeof(Held) * static_cast<std::size_t>(j.held_end - j.held_first));
    j.held_end -= j.held_first;
    j.held_first = 0;
  }
  j.ring.Advance(sizeof head);
  int at = j.held_end;
  while (at > j.held_first && j.held[at - 1].due_us > head.due_us) {
    j.held[at] = j.held[at - 1];
    --at;
  }
  j.held[at].due_us = head.due_us;
  j.held[at].length = head.length;
  j.ring.Read(j.held[at].bytes, head.length);
  ++j.held_end;
  return true;
}

// A stop's mark: the held messages due after it never leave; those whose time has
// come (a late thread has not sent them yet) still do.
void ForgetUndue(JackOut& j, jack_time_t stop_us) {
  int kept = j.held_first;
  for (int i = j.held_first; i < j.held_end; ++i)
    if (j.held[i].due_us <= stop_us) j.held[kept++] = j.held[i];
  j.held_end = kept;
  if (j.held_first == j.held_end) j.held_first = j.held_end = 0;
  ++j.drops_met;
}

// Takes the short messages at the head of the ring into the held list and meets the
// stop marks among them; stops at a long message.
void TakeFromRing(JackOut& j) {
  Stamped head;
  while (j.ring.ReadSpace() >= sizeof head) {
    j.ring.Peek(&head, sizeof head);
    if (j.ring.ReadSpace() < sizeof head + head.length) return;
    if (head.length == 0) {
      j.ring.Advance(sizeof head);
      ForgetUndue(j, head.due_us);
      continue;
    }
    if (head.length > kHeldBytes || !HoldHead(j, head)) return;
  }
}

// A stop asked for while the ring's head is blocked (a long message, a full list):
// up to its mark, short messages are taken in as usual and long ones thrown away.
void DropAsked(JackOut& j) {
  Stamped head;
  while (j.drops_met != j.drops_asked.load(std::memory_order_acquire) && j.ring.ReadSpace() >= sizeof head) {
    j.ring.Peek(&head, sizeof head);
    if (j.ring.ReadSpace() < sizeof head + head.length) break;
    if (head.length == 0) {
      j.ring.Advance(sizeof head);
      ForgetUndue(j, head.due_us);
    } else if (head.length > kHeldBytes || !HoldHead(j, head)) {
      j.ring.Advance(sizeof head + head.length);
    }
  }
}

// The long message waiting whole at the head of the ring, if any.
bool LongAtHead(JackOut& j, Stamped& head) {
  if (j.ring.ReadSpace() < sizeof head) return false;
  j.ring.Peek(&head, sizeof head);
  return head.length > kHeldBytes && j.ring.ReadSpace() >= sizeof head + head.length;
}

// How often the calling thread has blocked: a wait for the next cycle is one.
long VoluntarySwitches() {
  struct rusage usage {};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// Runs on JACK's real-time thread: no locks, no allocation.
int Process(jack_nframes_t frames, void* arg) {
  auto* j = static_cast<JackOut*>(arg);
  const jack_nframes_t period_start = jack_last_frame_time(j->client);
  j->callbacks.fetch_add(1, std::memory_order_release);
  // Asked for before the last one returned: see the top of the file.
  if (j->have_last_start && VoluntarySwitches() == j->switches_at_return) {
    j->last_start = period_start;
    j->late_periods.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  if (j->have_last_start && frames > 0) {
    const auto since = static_cast<int32_t>(period_start - j->last_start);
    if (since > static_cast<int32_t>(frames))
      j->late_periods.fetch_add(static_cast<uint32_t>(since) / frames - 1, std::memory_order_relaxed);
  }
  j->have_last_start = true;
  j->last_start = period_start;
  void* buffer = jack_port_get_buffer(j->port, frames);
  PortBufferTaken(buffer);
  jack_midi_clear_buffer(buffer);
  jack_nframes_t last_offset = 0;
  DropAsked(*j);
  for (;;) {
    TakeFromRing(*j);
    Stamped long_head{};
    const bool have_long = LongAtHead(*j, long_head);
    // The earliest of the first held message and the long one; on a tie the held one,
    // which came first.
    const Held& first = j->held[j->held_first];
    const bool take_held = j->held_first < j->held_end && (!have_long || first.due_us <= long_head.due_us);
    if (!take_held && !have_long) break;
    const jack_time_t due = take_held ? first.due_us : long_head.due_us;
    const uint32_t length = take_held ? first.length : long_head.length;
    // Frame times wrap at 2^32: compared by their signed difference.
    const auto ahead = static_cast<int32_t>(jack_time_to_frames(j->client, due) - period_start);
    if (ahead >= static_cast<int32_t>(frames)) break;  // for a later period
    jack_nframes_t offset = ahead > 0 ? static_cast<jack_nframes_t>(ahead) : 0;
    if (offset < last_offset) offset = last_offset;
    jack_midi_data_t* slot = jack_midi_event_reserve(buffer, offset, length);
    if (slot == nullptr) break;  // the period's buffer is full: the rest goes in the next
    if (take_held) {
      std::memcpy(slot, first.bytes, length);
      if (++j->held_first == j->held_end) j->held_first = j->held_end = 0;
    } else {
      j->ring.Advance(sizeof long_head);
      j->ring.Read(slot, length);
    }
    last_offset = offset;
  }
  j->waiting.store(j->held_end - j->held_first, std::memory_order_relaxed);
  PortBufferHandedOn(buffer);
  if (const int stall = g_stall_ms.exchange(0, std::memory_order_relaxed); stall > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(stall));
  // The server's frame time has moved on: a new cycle began before this one returned.
  if (jack_last_frame_time(j->client) != period_start) j->late_periods.fetch_add(1, std::memory_order_relaxed);
  j->switches_at_return = VoluntarySwitches();
  return 0;
}

bool ConnectionUp(JackOut& j) {
  const bool up = jack_port_connected(j.port) > 0;
  if (up) j.connection_seen = true;
  return up;
}

void Shutdown(void* arg) { static_cast<JackOut*>(arg)->server_gone = true; }

// Writes header and bytes into the ring, waiting a little while it is full.
void Push(JackOut& j, const Stamped& head, const uint8_t* bytes) {
  uint32_t seen = j.callbacks.load(std::memory_order_acquire);
  for (int idle = 0; j.ring.WriteSpace() < sizeof head + head.length; ++idle) {
    const uint32_t now = j.callbacks.load(std::memory_order_acquire);
    if (now != seen) idle = 0;
    seen = now;
    if (idle >= kMaxQueueWaitMs || j.server_gone) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  j.ring.Write(&head, sizeof head);
  if (head.length > 0) j.ring.Write(bytes, head.length);
}

// The monotonic time on JACK's clock.
jack_time_t JackTime(const JackOut& j, int64_t time_ns) {
  const int64_t since_us = (time_ns - j.origin_ns) / 1000;
  return since_us > 0 ? j.origin_us + static_cast<jack_time_t>(since_us) : j.origin_us;
}

void Queue(JackOut& j, int64_t time_ns, const uint8_t* bytes, std::size_t n) {
  if (n == 0 || n > kMaxSysexLength) return;
  Push(j, Stamped{JackTime(j, time_ns), static_cast<uint32_t>(n)}, bytes);
}

// What is due after time_ns is forgotten.
void Drop(JackOut& j, int64_t time_ns) {
  j.drops_asked.fetch_add(1, std::memory_order_release);
  Push(j, Stamped{JackTime(j, time_ns), 0}, nullptr);
}

}  // namespace

bool OpenJackOutput(const std::string& port, MidiSink& sink, std::string& error) {
  if (!LoadJack(error)) return false;
  auto j = std::make_shared<JackOut>();
  j->client = OpenClient("tonquil", error);
  if (j->client == nullptr) return false;
  j->port = jack_port_register(j->client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (j->port == nullptr) {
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
  sink.drop = [j](int64_t now_ns) {
    if (!j->closed) Drop(*j, now_ns);
  };
  sink.silence = [j](int64_t time_ns) {
    if (!j->closed) Drop(*j, time_ns);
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
    uint32_t seen = j->callbacks.load(std::memory_order_acquire);
    for (int idle = 0, waited = 0; idle < kMaxDrainMs && waited < kMaxDrainTotalMs && !j->server_gone &&
                                   (j->ring.ReadSpace() > 0 || j->waiting.load(std::memory_order_relaxed) > 0);
         ++idle, ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const uint32_t now = j->callbacks.load(std::memory_order_acquire);
      if (now != seen) idle = 0;
      seen = now;
    }
    // Once the receiver has gone (a graph that changes skips a cycle), lateness tells nothing.
    const bool receiver_left = j->gone || j->server_gone || (j->connection_seen && !ConnectionUp(*j));
    j->Shut();
    const uint32_t late = j->late_periods.load(std::memory_order_relaxed);
    if (late > 0 && !receiver_left)
      platform::ConsoleWrite("JACK: " + std::to_string(late) + (late == 1 ? " period" : " periods") +
                             " late; the machine was busier than the player\n");
  };
  return true;
}

void StallNextJackPeriodForTest(int ms) { g_stall_ms.store(ms, std::memory_order_relaxed); }

std::string ListJackPorts() {
  std::string error;
  if (!LoadJack(error)) return {};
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
