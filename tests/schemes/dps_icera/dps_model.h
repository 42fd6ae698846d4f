// What the tests expect of the descriptor schemes, worked out from the bad
// lists alone: the bottom-up skip, the k-th good block from the top, the
// descriptor fields at their page bytes, and the image with a descriptor
// laid into the pages of a block.
#pragma once

#include <algorithm>
#include <vector>

#include "common/scheme_job.h"

namespace dps_model {

using Bytes = std::vector<u8>;
constexpr u32 kNone = 0xFFFFFFFF;

inline bool IsBad(const std::vector<u32>& bad, u32 b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); }

// The l-th good block counted from block 0.
inline u32 BottomUp(u32 l, const std::vector<u32>& bad) {
  for (u32 b = 0, good = 0;; ++b) {
    if (IsBad(bad, b)) continue;
    if (good++ == l) return b;
  }
}

// The k-th good block counted down from block blocks - 1.
inline u32 FromTop(u32 k, const std::vector<u32>& bad, u32 blocks) {
  u32 seen = 0;
  for (u32 b = blocks; b-- > 0;) {
    if (IsBad(bad, b)) continue;
    if (++seen == k) return b;
  }
  return kNone;
}

inline u32 Get32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
inline void Put32(u8* p, u32 v) {
  for (int k = 0; k < 4; ++k) p[k] = u8(v >> (8 * k));
}

// Descriptor offset -> page byte, `gap` spare bytes after 512 data bytes.
inline u32 At(u32 offset, u32 gap) { return offset < 512 ? offset : offset + gap; }
inline u32 KindAt(u32 j, u32 gap) { return At(96 + 48 * j + 4, gap); }
inline u32 BlockAt(u32 j, u32 gap) { return At(96 + 48 * j + 8, gap); }

struct Entry {
  u32 kind;
  u32 block;
};

// Writes signature, fields 52 and 68 and the 16 entries into a page.
inline void LayDescriptor(u8* page, u32 gap, u32 field52, u32 field68, const std::vector<Entry>& entries) {
  const u8 sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
  std::copy(sig, sig + 4, page);
  Put32(page + 52, field52);
  Put32(page + 68, field68);
  for (u32 j = 0; j < entries.size(); ++j) {
    Put32(page + KindAt(j, gap), entries[j].kind);
    Put32(page + BlockAt(j, gap), entries[j].block);
  }
}

// Image page pointer (block, page) of an image in the geometry's layout.
inline u8* ImagePage(Bytes& image, const nand::Geometry& g, u32 block, u32 page) {
  return image.data() + size_t(g.pageRow(block, page)) * g.pageBytes();
}

}  // namespace dps_model
