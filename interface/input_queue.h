// The interface driver's input queue: 1024 slots, holding at most 1023 bytes.
#pragma once
#include <cstdint>

namespace tonquil::interface {

constexpr int QueueSize = 1024;

struct InputQueueState {
  uint8_t Buffer[QueueSize];
  uint16_t Head;
  uint16_t Tail;
  int16_t Count;
};
extern InputQueueState InputQueue;

void QueueClear();
void QueuePut(uint8_t byte);
uint16_t QueueGet();

}  // namespace tonquil::interface
