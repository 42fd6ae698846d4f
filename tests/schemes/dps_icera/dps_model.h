// What the tests expect of the descriptor schemes, worked out from the bad
// lists alone: the bottom-up skip, the k-th good block from the top, the
// descriptor fields at their page bytes, and the image with a descriptor
// laid into the pages of a block.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// The two-part map: logical blocks below blocks - badMax bottom-up, the
// last four top-down, the rest none.
inline u32 TwoPartMap(u32 l, const std::vector<u32>& bad, u32 blocks, u32 badMax) {
  if (l < blocks - badMax) return BottomUp(l, bad);
  if (l >= blocks - 4) return FromTop(blocks - l, bad, blocks);
  return kNone;
}

// The job image's page.
inline Bytes ImagePageOf(const scheme_job::Job& job, u32 block, u32 page) {
  const u8* at = job.image.data() + size_t(job.geometry.pageRow(block, page)) * job.geometry.pageBytes();
  return Bytes(at, at + job.geometry.pageBytes());
}

// Checks every page of socket n: a device block that holds a logical block
// (holder[block] = its number, -1 = none) has page(logical, pg) on each of
// its pages; a bad block holding none keeps its factory mark (0x00 at the
// spare bytes markAt of page 0); every other page is erased.
inline void ExpectDump(const scheme_job::Result& r, int n, const std::vector<long>& holder, const std::vector<u32>& bad,
                       const std::function<Bytes(u32, u32)>& page, const std::vector<u32>& markAt = {0}) {
  const nand::Geometry& g = r.geometry;
  for (u32 blk = 0; blk < g.blocks; ++blk) {
    for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
      Bytes want(g.pageBytes(), 0xFF);
      if (holder[blk] >= 0) {
        want = page(u32(holder[blk]), pg);
      } else if (IsBad(bad, blk) && pg == 0) {
        for (u32 at : markAt) want[g.mainBytes + at] = 0x00;
      }
      ASSERT_EQ(r.page(n, blk, pg), want) << "socket " << n << " block " << blk << " page " << pg;
    }
  }
}

}  // namespace dps_model
