// When the messages that the devices pass to their outputs are due.
#include "devices/due_time.h"

#include <algorithm>
#include <cstdint>

#include "platform/time_source.h"

namespace tonquil::devices {

namespace {
bool g_have_due = false;
int64_t g_due_ns = 0;
int64_t g_latency_ns = 0;
int64_t g_last_now_ns = INT64_MIN;  // the latest time given to bytes with no event behind them
int64_t g_latest_ns = INT64_MIN;    // the latest delivery time given to anything
void (*g_drop_handler)(int64_t) = nullptr;
}  // namespace

void SetDueTime(int64_t monotonic_ns) {
  g_have_due = true;
  g_due_ns = monotonic_ns;
}

void ClearDueTime() { g_have_due = false; }

void SetOutputLatency(int64_t ns) {
  g_latency_ns = ns < 0 ? 0 : ns;
  g_have_due = false;
  g_last_now_ns = g_latest_ns = INT64_MIN;
}

int64_t OutputLatency() { return g_latency_ns; }

int64_t MessageDeliveryTime() {
  int64_t t;
  if (g_have_due) {
    // Never before bytes already sent with no event behind them (detection, the last
    // round's sweep): the clock's 10-µs readings may put a due time a little before.
    t = std::max(g_due_ns + g_latency_ns, g_last_now_ns);
  } else {
    // After everything already on its way: a sweep never overtakes the song's last notes.
    t = std::max(platform::MonotonicNanos(), g_latest_ns);
    g_last_now_ns = t;
  }
  g_latest_ns = std::max(g_latest_ns, t);
  return t;
}

int64_t LastDeliveryTime() { return g_latest_ns; }

void DropUndueMessages() {
  g_have_due = false;
  const int64_t now = platform::MonotonicNanos();
  g_last_now_ns = g_latest_ns = now;
  if (g_drop_handler) g_drop_handler(now);
}

void SetDropHandler(void (*handler)(int64_t now_ns)) { g_drop_handler = handler; }

}  // namespace tonquil::devices
