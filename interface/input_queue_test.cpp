// The input queue: capacity, order, wrap-around and the empty queue.
#include "interface/input_queue.h"

#include <gtest/gtest.h>

namespace tonquil::interface {
namespace {

// Drives the one global queue through its edges: full, wrapped, empty and cleared. Each test
// starts with QueueClear, since the queue's state outlives a test, and then checks the indices and
// Count beside the returned bytes.
TEST(InputQueue, HoldsAtMost1023BytesAndDropsTheNext) {
  QueueClear();
  for (int i = 0; i < 1023; ++i) QueuePut(static_cast<uint8_t>(i));
  EXPECT_EQ(InputQueue.Count, 1023);
  QueuePut(0xAA);  // full: dropped without notice
  EXPECT_EQ(InputQueue.Count, 1023);
  for (int i = 0; i < 1023; ++i) ASSERT_EQ(QueueGet(), static_cast<uint8_t>(i)) << "byte " << i;
  EXPECT_EQ(InputQueue.Count, 0);
  EXPECT_EQ(InputQueue.Head, InputQueue.Tail);
}

TEST(InputQueue, IndicesWrapFrom1023To0AndOrderIsKept) {
  QueueClear();
  // Walk both indices up to the last slot, then across the end.
  for (int i = 0; i < 1023; ++i) {
    // Taking each byte out at once moves both indices together, so the queue is empty when Head
    // reaches 1023.
    QueuePut(0);
    (void)QueueGet();
  }
  ASSERT_EQ(InputQueue.Head, 1023);
  QueuePut(1);
  QueuePut(2);
  QueuePut(3);
  // The three bytes went to slots 1023, 0 and 1.
  EXPECT_EQ(InputQueue.Head, 2);
  EXPECT_EQ(InputQueue.Buffer[1023], 1);
  EXPECT_EQ(QueueGet(), 1);
  EXPECT_EQ(InputQueue.Tail, 0);
  EXPECT_EQ(QueueGet(), 2);
  EXPECT_EQ(QueueGet(), 3);
  EXPECT_EQ(InputQueue.Count, 0);
}

TEST(InputQueue, EmptyQueueGivesZeroAndChangesNothing) {
  QueueClear();
  // One byte in and out leaves both indices at 1, so a reset to 0 by the empty read would be
  // noticed.
  QueuePut(9);
  (void)QueueGet();
  uint16_t head = InputQueue.Head;
  EXPECT_EQ(QueueGet(), 0);
  EXPECT_EQ(InputQueue.Count, 0);
  EXPECT_EQ(InputQueue.Head, head);
  EXPECT_EQ(InputQueue.Tail, head);
}

TEST(InputQueue, ClearEmptiesAFullQueue) {
  QueueClear();
  // The first 1023 puts are stored and the other 77 are dropped.
  for (int i = 0; i < 1100; ++i) QueuePut(0x55);
  QueueClear();
  EXPECT_EQ(InputQueue.Count, 0);
  EXPECT_EQ(InputQueue.Head, 0);
  EXPECT_EQ(InputQueue.Tail, 0);
  QueuePut(7);
  EXPECT_EQ(QueueGet(), 7);
}

}  // namespace
}  // namespace tonquil::interface
