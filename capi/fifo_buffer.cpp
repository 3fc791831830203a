/*
 * Keeps integers in arrival order between two wrapping indices; equal indices mean empty.
 */
#include "capi/fifo_buffer.h"

#include <algorithm>

TFiFoBuffer::TFiFoBuffer(int Capacity) : items_(static_cast<std::size_t>(std::clamp(Capacity, 1, 128)), 0) {}

void TFiFoBuffer::Push(int Value) {
  const int n = static_cast<int>(items_.size());
  items_[static_cast<std::size_t>(write_)] = Value;
  write_ = (write_ + 1) % n;
  // Without this step a full ring would look empty, as the indices meet.
  if (write_ == read_) read_ = (read_ + 1) % n;
}

int TFiFoBuffer::Pop() {
  if (read_ == write_) return -1;
  const int v = items_[static_cast<std::size_t>(read_)];
  read_ = (read_ + 1) % static_cast<int>(items_.size());
  return v;
}

void TFiFoBuffer::Clear() { read_ = write_ = 0; }

// Drains the ring through Pop and pushes the others back in their order.
void TFiFoBuffer::Remove(int Value) {
  std::vector<int> keep;
  for (int v = Pop(); v != -1; v = Pop())
    if (v != Value) keep.push_back(v);
  Clear();
  for (int v : keep) Push(v);
}
