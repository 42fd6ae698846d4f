// Whole-job checks of the skip variants: the devices' expected contents are
// built here, page by page, from the layout rules of each scheme and each
// socket's factory bad blocks, then compared with every page of the dump.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/scheme_job.h"

namespace skipjob {

using scheme_job::Job;
using scheme_job::Result;

// Socket n's factory bad blocks, n = 1-4.
using BadLists = std::array<std::vector<u32>, 4>;

inline bool Listed(const std::vector<u32>& bad, u32 b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); }

// The n-th block at or after from that is not in bad.
inline u32 Good(const std::vector<u32>& bad, u32 n, u32 from = 0) {
  for (u32 b = from;; ++b) {
    if (Listed(bad, b)) continue;
    if (n-- == 0) return b;
  }
}

// Expected contents of one device: erased, with the factory marks.
struct Device {
  Device(const nand::Geometry& geometry, const std::vector<u32>& bad, const std::vector<u32>& markBytes = {})
      : g(geometry), pages(g.rows(), std::vector<u8>(g.pageBytes(), 0xFF)) {
    for (u32 b : bad) {
      auto& p = at(b, 0);
      if (markBytes.empty())
        std::fill(p.begin() + g.mainBytes, p.begin() + g.mainBytes + g.busBytes(), 0x00);
      for (u32 at_byte : markBytes) p[at_byte] = 0x00;
    }
  }
  std::vector<u8>& at(u32 blk, u32 pg) { return pages.at(g.pageRow(blk, pg)); }
  // Image block src's page pg onto device block dst (programmed bits only
  // clear: the device ANDs).
  void put(u32 dst, u32 pg, const u8* src) {
    auto& p = at(dst, pg);
    for (u32 i = 0; i < g.pageBytes(); ++i) p[i] &= src[i];
  }
  void putBlock(u32 dst, const std::vector<u8>& image, u32 src) {
    for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
      const size_t off = (size_t(src) * g.pagesPerBlock + pg) * g.pageBytes();
      if (off + g.pageBytes() <= image.size()) put(dst, pg, image.data() + off);
    }
  }
  nand::Geometry g;
  std::vector<std::vector<u8>> pages;
};

// Every page of socket n equals the expected device (the first difference
// is reported).
inline void ExpectDevice(const Result& r, int n, const Device& want) {
  SCOPED_TRACE("socket " + std::to_string(n));
  const nand::Geometry& g = want.g;
  int shown = 0;
  for (u32 blk = 0; blk < g.blocks; ++blk)
    for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
      const std::vector<u8> got = r.page(n, blk, pg);
      const std::vector<u8>& exp = want.pages[g.pageRow(blk, pg)];
      if (got == exp) continue;
      size_t i = 0;
      while (i < got.size() && got[i] == exp[i]) ++i;
      ADD_FAILURE() << "block " << blk << " page " << pg << " byte " << i << ": 0x" << std::hex << int(got[i])
                    << ", want 0x" << int(exp[i]);
      if (++shown == 4) return;
    }
}

// The image's page (block, pg), or nothing past the image.
inline const u8* ImagePage(const Job& job, u32 blk, u32 pg) {
  const size_t off = (size_t(blk) * job.geometry.pagesPerBlock + pg) * job.geometry.pageBytes();
  return off + job.geometry.pageBytes() <= job.image.size() ? job.image.data() + off : nullptr;
}

inline Job FourSockets(u32 scheme, const BadLists& bad, u32 imageBlocks, u32 badMax = 4) {
  Job job;
  job.scheme = scheme;
  job.badBlockMax = badMax;
  job.image = scheme_job::MakeImage(job.geometry, imageBlocks, scheme);
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];
  return job;
}

}  // namespace skipjob
