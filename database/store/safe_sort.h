#pragma once
// Iterative quicksort for slot and offset arrays whose order comes from a
// caller's compare function over stored items. The larger part is pushed
// and the smaller one sorted next, so the pending ranges never exceed
// log2(n); a compare function that is not a consistent order can neither
// send the scan outside the range nor stop the sort from ending.

#include <utility>

namespace database {

template <class T, class Compare>
void InsertionSortRange(T* a, int lo, int hi, Compare& compare) {
  for (int i = lo + 1; i <= hi; ++i)
    for (int j = i; j > lo && compare(a[j - 1], a[j]) > 0; --j) std::swap(a[j - 1], a[j]);
}

template <class T, class Compare>
void SafeQuickSort(T* a, int count, Compare compare) {
  struct Range {
    int lo, hi;
  };
  Range stack[64];
  int depth = 0;
  int lo = 0;
  int hi = count - 1;
  for (;;) {
    while (hi - lo >= 8) {
      const int mid = lo + (hi - lo) / 2;
      if (compare(a[lo], a[hi]) > 0) std::swap(a[lo], a[hi]);
      if (compare(a[mid], a[hi]) > 0) std::swap(a[mid], a[hi]);
      if (compare(a[lo], a[mid]) > 0) std::swap(a[lo], a[mid]);
      const T pivot = a[mid];
      int i = lo;
      int j = hi;
      while (i <= j) {
        while (i <= hi && compare(a[i], pivot) < 0) ++i;
        while (j >= lo && compare(a[j], pivot) > 0) --j;
        if (i <= j) {
          std::swap(a[i], a[j]);
          ++i;
          --j;
        }
      }
      if (j >= hi || i <= lo) {  // no progress: the order is inconsistent
        InsertionSortRange(a, lo, hi, compare);
        lo = hi;
        break;
      }
      // Parts lo..j and i..hi: push the larger, go on with the smaller.
      if (j - lo > hi - i) {
        if (lo < j) stack[depth++] = {lo, j};
        lo = i;
      } else {
        if (i < hi) stack[depth++] = {i, hi};
        hi = j;
      }
    }
    if (hi > lo) InsertionSortRange(a, lo, hi, compare);
    if (depth == 0) return;
    --depth;
    lo = stack[depth].lo;
    hi = stack[depth].hi;
  }
}

}  // namespace database
