// When the messages that the devices pass to their outputs are due.
//
// The sequencer tells, before it sends an event's bytes, the monotonic time at which
// the event is due, and after its play step that the bytes that follow have no event
// behind them; a stop tells that what the outputs hold and is not yet due is to be
// dropped. Nothing here calls back up: the devices read the time, and the outputs'
// drop handler is the only thing it calls.
#pragma once
#include <cstdint>

namespace tonquil::devices {

// The event whose bytes are sent next is due at monotonic_ns (the platform's clock).
void SetDueTime(int64_t monotonic_ns);
// The bytes sent from now on have no event behind them: they are due now.
void ClearDueTime();
// The fixed output latency added to every due time, in ns; 0 sends each message at
// once (as soon as the event has been played). Set when the outputs open: it also
// forgets every time told before.
void SetOutputLatency(int64_t ns);
int64_t OutputLatency();
// The time at which the message a device completes now is to be delivered: the due
// time told plus the output latency; with no event behind it, now, but never before a
// message already on its way.
int64_t MessageDeliveryTime();
// The latest delivery time given so far: once it has passed, every output has sent all.
int64_t LastDeliveryTime();

// A stop (a key, a signal): every output forgets what it holds that is not yet due,
// and the bytes that follow leave at once. The handler is set by whoever opened the outputs; none: nothing to drop.
void DropUndueMessages();
void SetDropHandler(void (*handler)(int64_t now_ns));

}  // namespace tonquil::devices
