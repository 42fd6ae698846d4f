// Whole-job checks of the FlashFX schemes: a socket's device against the
// layout the test expects (where each logical block must sit, which pages
// the scheme builds), every other good block erased, and the read-back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/scheme_job.h"
#include "reference.h"

namespace ffxjob {

using Bytes = std::vector<u8>;
using scheme_job::Job;
using scheme_job::Result;

inline nand::Geometry Geo(u32 blocks, u32 main = 512, u32 spare = 16, u32 bus = 8, u32 pages = 32) {
  nand::Geometry g;
  g.mainBytes = main;
  g.spareBytes = spare;
  g.pagesPerBlock = pages;
  g.busWidth = bus;
  g.blocks = blocks;
  return g;
}

inline Bytes ImagePage(const Job& job, u32 block, u32 page) {
  const nand::Geometry& g = job.geometry;
  const size_t at = (size_t(block) * g.pagesPerBlock + page) * g.pageBytes();
  Bytes p(g.pageBytes(), 0xFF);
  if (at < job.image.size())
    std::copy_n(job.image.begin() + long(at), std::min<size_t>(p.size(), job.image.size() - at), p.begin());
  return p;
}

// What one socket's device must hold.
struct Layout {
  // Physical block of each programmed logical block (image data).
  std::map<u32, u32> image;
  // Physical blocks whose page 0 is a built page (device bytes), the other
  // pages 0xFF.
  std::map<u32, Bytes> built;
  // Pages of image blocks the scheme writes itself: (physical block, page).
  std::map<std::pair<u32, u32>, Bytes> pages;
};

// Image block l of the job on block phys of socket n, its pages as the
// image (0xFF past the image's end); built pages; every other good block
// erased.
inline void CheckDevice(const Job& job, const Result& r, int n, const Layout& want) {
  SCOPED_TRACE("socket " + std::to_string(n));
  const nand::Geometry& g = job.geometry;
  const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
  auto isBad = [&](u32 b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); };
  std::vector<bool> written(g.blocks, false);
  for (const auto& [l, phys] : want.image) {
    ASSERT_LT(phys, g.blocks) << "logical " << l;
    ASSERT_FALSE(isBad(phys)) << "logical " << l << " on bad block " << phys;
    ASSERT_FALSE(written[phys]) << "block " << phys << " given twice";
    written[phys] = true;
    for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
      const auto own = want.pages.find({phys, pg});
      ASSERT_EQ(r.page(n, phys, pg), own != want.pages.end() ? own->second : ImagePage(job, l, pg))
          << "logical " << l << " on " << phys << " page " << pg;
    }
  }
  for (const auto& [phys, page] : want.built) {
    ASSERT_LT(phys, g.blocks);
    ASSERT_FALSE(isBad(phys)) << "built page on bad block " << phys;
    ASSERT_FALSE(written[phys]) << "block " << phys << " given twice";
    written[phys] = true;
    ASSERT_EQ(r.page(n, phys, 0), page) << "built page on " << phys;
    for (u32 pg = 1; pg < g.pagesPerBlock; ++pg) ASSERT_TRUE(r.pageErased(n, phys, pg)) << phys << " page " << pg;
  }
  for (u32 b = 0; b < g.blocks; ++b) {
    if (!written[b] && !isBad(b)) {
      EXPECT_TRUE(r.blockErased(n, b)) << "block " << b << " written";
    }
  }
}

// The read-back of socket n over the job's image blocks equals the image,
// but for the blocks left out.
inline void CheckReadBack(const Job& job, const Result& r, int n, u32 blocks, const std::vector<u32>& leftOut = {}) {
  SCOPED_TRACE("read back, socket " + std::to_string(n));
  const nand::Geometry& g = job.geometry;
  const Bytes& back = r.readBack[size_t(n - 1)];
  ASSERT_GE(back.size(), size_t(blocks) * g.blockBytes());
  for (u32 row = 0; row < blocks * g.pagesPerBlock; ++row) {
    if (std::find(leftOut.begin(), leftOut.end(), row / g.pagesPerBlock) != leftOut.end()) continue;
    const Bytes want = ImagePage(job, row / g.pagesPerBlock, row % g.pagesPerBlock);
    ASSERT_TRUE(std::equal(want.begin(), want.end(), back.begin() + long(size_t(row) * g.pageBytes())))
        << "page " << row;
  }
}

// Failed sockets by host number, from the job's result.
inline std::vector<int> FailedSockets(const Result& r) {
  std::vector<int> out;
  for (int n = 1; n <= 4; ++n)
    if (r.failed(n)) out.push_back(n);
  return out;
}

}  // namespace ffxjob
