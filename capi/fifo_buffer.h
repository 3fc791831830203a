#pragma once
// A ring of integers; when full, a push drops the oldest value, so a ring of
// capacity N holds at most N - 1 values.

#include <vector>

class TFiFoBuffer {
public:
  explicit TFiFoBuffer(int Capacity);
  void Push(int Value);
  int Pop();  // -1 when empty
  void Clear();
  bool Empty() const { return read_ == write_; }
  // Takes Value out wherever it stands (a slot whose request failed).
  void Remove(int Value);

private:
  std::vector<int> items_;
  int write_ = 0;
  int read_ = 0;
};
