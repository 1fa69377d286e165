// The interface driver's input queue.
#include "interface/input_queue.h"

namespace tonquil::interface {

// Keeps incoming bytes in a ring: Head is the next slot to write, Tail the next to read, and equal
// indices mean empty. One slot therefore stays free, and Count follows each change.
InputQueueState InputQueue = {};

void QueueClear() {
  InputQueue.Head = 0;
  InputQueue.Tail = 0;
  InputQueue.Count = 0;
}

void QueuePut(uint8_t byte) {
  // The mask wraps the index: 1023 + 1 = 1024 gives 0.
  uint16_t next = static_cast<uint16_t>((InputQueue.Head + 1) & 0x3FF);
  if (next == InputQueue.Tail) return;  // full: the byte is dropped
  InputQueue.Buffer[InputQueue.Head] = byte;
  InputQueue.Head = next;
  ++InputQueue.Count;
}

uint16_t QueueGet() {
  // A stored zero byte also returns 0, so the result alone does not show an empty queue.
  if (InputQueue.Tail == InputQueue.Head) return 0;
  uint8_t b = InputQueue.Buffer[InputQueue.Tail];
  InputQueue.Tail = static_cast<uint16_t>((InputQueue.Tail + 1) & 0x3FF);
  --InputQueue.Count;
  return b;
}

}  // namespace tonquil::interface
