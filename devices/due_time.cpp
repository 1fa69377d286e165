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
int64_t g_last_now_ns = INT64_MIN;  // the latest message sent at once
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
  g_last_now_ns = INT64_MIN;
}

int64_t OutputLatency() { return g_latency_ns; }

int64_t MessageDeliveryTime() {
  // A message never goes before one already sent at once (detection, the last round's
  // sweep): the clock's 10-µs readings may put a due time a little before it.
  if (g_have_due) return std::max(g_due_ns + g_latency_ns, g_last_now_ns);
  g_last_now_ns = platform::MonotonicNanos();
  return g_last_now_ns;
}

void DropUndueMessages() {
  g_have_due = false;
  if (g_drop_handler) g_drop_handler(platform::MonotonicNanos());
}

void SetDropHandler(void (*handler)(int64_t now_ns)) { g_drop_handler = handler; }

}  // namespace tonquil::devices
