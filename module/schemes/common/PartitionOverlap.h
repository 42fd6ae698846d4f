// Partitions that share blocks. A partition scheme places each partition's
// image blocks on the good blocks of that partition alone; two used
// partitions whose ranges meet would hand one device (or logical) block to
// two image blocks, so such a layout is refused at Initialize with error 553
// "Partition overlap.". The partitions may stand in any order; unused ones
// and empty ranges take part in nothing.
#pragma once

#include "types.h"

namespace partition_overlap {

constexpr const char* kText = "Partition overlap.";

// The blocks [first, first + count) of a partition; count 0 = none.
struct Span {
  u64 first = 0;
  u64 count = 0;
};

// A span from an inclusive last block (none when last is below first).
inline Span Inclusive(u64 first, u64 last) { return Span{first, last >= first ? last - first + 1 : 0}; }

// The blocks [first, last] of a partition on a device of dev_blocks blocks.
// One that reaches past the device is refused before it maps anything;
// here only its blocks on the device count.
inline Span OnDevice(u32 first, u32 last, u32 dev_blocks) {
  const u64 top = dev_blocks == 0 ? 0 : static_cast<u64>(dev_blocks) - 1;
  return dev_blocks == 0 ? Span{} : Inclusive(first, last < top ? last : top);
}

inline bool Meet(const Span& a, const Span& b) {
  return a.count != 0 && b.count != 0 && a.first < b.first + b.count && b.first < a.first + a.count;
}

// True when two of partitions 0 .. n - 1 share a block. span_of(i, &span)
// answers false for an unused partition and sets its span otherwise.
template <class SpanOf>
bool Any(u32 n, SpanOf span_of) {
  for (u32 i = 0; i < n; ++i) {
    Span a;
    if (!span_of(i, &a) || a.count == 0) continue;
    for (u32 j = i + 1; j < n; ++j) {
      Span b;
      if (span_of(j, &b) && Meet(a, b)) return true;
    }
  }
  return false;
}

}  // namespace partition_overlap
