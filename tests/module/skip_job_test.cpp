// Whole Skip jobs on four sockets whose factory bad blocks differ, on this
// build's page geometry, a 512+16 16-bit device and a 4096+224 device: each
// socket holds image block l in its l-th good block, page by page, its bad
// blocks keep their marks, nothing else is written, and each socket reads
// the image back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/scheme_job.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;

// Physical block of image block l past these bad blocks.
u32 GoodBlock(u32 l, const std::vector<u32>& bad) {
  for (u32 b = 0, good = 0;; ++b) {
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    if (good++ == l) return b;
  }
}

nand::Geometry Bus16(nand::Geometry g) {
  g.busWidth = 16;
  return g;
}

struct GeometryCase {
  const char* name;
  nand::Geometry geometry;
  u32 fpga;
  u32 imageBlocks;
};

const GeometryCase kGeometries[] = {
    {"page2048_engine", scheme_job::DefaultGeometry(), fpga::kind::kF111Rev6, 12},
    {"page2048_standard", scheme_job::DefaultGeometry(), fpga::kind::kStandard, 12},
    {"page512_bus16_engine", scheme_job::SmallPage16(), fpga::kind::kF111Rev3, 12},
    {"page512_bus16_standard", scheme_job::SmallPage16(), fpga::kind::kStandard, 12},
    // From revision 4 on the second page set has a RAM of its own.
    {"page512_bus16_engine_rev6", scheme_job::SmallPage16(), fpga::kind::kF111Rev6, 12},
    {"page2048_bus16_engine_rev4", Bus16(scheme_job::DefaultGeometry()), fpga::kind::kF111Rev4, 6},
    {"page2048_bus16_engine_rev6", Bus16(scheme_job::DefaultGeometry()), fpga::kind::kF111Rev6, 6},
    {"page4096_224_engine", scheme_job::Page4096(224), fpga::kind::kF111Rev6, 6},
};

class SkipJob : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(SkipJob, EachSocketHoldsTheImageOnItsGoodBlocks) {
  const GeometryCase& c = GetParam();
  const std::array<std::vector<u32>, 4> bad = {{{}, {4, 5}, {3}, {1, 2, 11}}};
  Job job;
  job.geometry = c.geometry;
  job.fpgaVersion = c.fpga;
  job.badBlockMax = 4;
  job.image = scheme_job::MakeImage(c.geometry, c.imageBlocks, 7, c.geometry.pagesPerBlock / 2);
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];
  const Result r = scheme_job::run(job);

  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  EXPECT_EQ(r.failedSockets, 0);
  EXPECT_TRUE(r.logged("Bad blocking scheme = Skip Bad Blocks"));
  EXPECT_EQ(r.programCount, c.geometry.blocks - 4);
  EXPECT_TRUE(r.fpgaViolations.empty()) << r.fpgaViolations.front();

  const nand::Geometry& g = c.geometry;
  const u32 pages = u32(job.image.size() / g.pageBytes());
  const u32 markAt = g.mainBytes;
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& b = bad[size_t(n - 1)];
    EXPECT_TRUE(r.deviceViolations[size_t(n - 1)].empty()) << r.deviceViolations[size_t(n - 1)].front();
    // The image page each page of the socket holds; -1 = none (erased).
    std::vector<long> holds(g.rows(), -1);
    for (u32 p = 0; p < pages; ++p)
      holds[g.pageRow(GoodBlock(p / g.pagesPerBlock, b), p % g.pagesPerBlock)] = long(p);
    for (u32 blk = 0; blk < g.blocks; ++blk) {
      const bool isBad = std::find(b.begin(), b.end(), blk) != b.end();
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
        std::vector<u8> want(g.pageBytes(), 0xFF);
        const long p = holds[g.pageRow(blk, pg)];
        if (p >= 0) {
          const u8* at = job.image.data() + size_t(p) * g.pageBytes();
          want.assign(at, at + g.pageBytes());
        } else if (isBad && pg == 0) {
          // The factory mark's bus word: one byte, two on a 16-bit bus.
          std::fill(want.begin() + markAt, want.begin() + markAt + g.busBytes(), 0x00);
        }
        ASSERT_EQ(r.page(n, blk, pg), want) << "block " << blk << " page " << pg << (isBad ? " (bad)" : "");
      }
    }
    ASSERT_GE(r.readBack[size_t(n - 1)].size(), job.image.size());
    EXPECT_TRUE(std::equal(job.image.begin(), job.image.end(), r.readBack[size_t(n - 1)].begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(Geometries, SkipJob, ::testing::ValuesIn(kGeometries),
                         [](const ::testing::TestParamInfo<GeometryCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// Marks at chosen bytes and pages of a socket's bad blocks stay on the
// device as the socket was built; Skip sees spare byte 0 and steps past the
// block on that socket only.
TEST(SkipJobMarks, MarksAtChosenBytesStayAndTheBlockIsSkipped) {
  Job job;
  job.image = scheme_job::MakeImage(job.geometry, 4);
  job.socket(1).factoryBad = {2};
  job.socket(1).markBytes = {2048, 2053};
  job.socket(1).markPages = 0x3;
  job.socket(4).factoryBad = {1};
  job.socket(4).markBytes = {2048, 2100, 2101};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  const std::vector<u8> mark05 = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(r.spare(1, 2, 0, 0, 6), mark05);
  EXPECT_EQ(r.spare(1, 2, 1, 0, 6), mark05);
  EXPECT_TRUE(r.pageErased(1, 2, 2));
  EXPECT_EQ(r.spare(4, 1, 0, 52, 12), (std::vector<u8>{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                       0xFF, 0xFF}));
  EXPECT_TRUE(r.pageErased(4, 1, 1));
  // Image block 2 on socket 1 and image block 1 on socket 4 sit one block on.
  EXPECT_EQ(r.page(1, 3, 0), std::vector<u8>(job.image.begin() + 2 * 64 * 2112, job.image.begin() + (2 * 64 + 1) * 2112));
  EXPECT_EQ(r.page(4, 2, 0), std::vector<u8>(job.image.begin() + 64 * 2112, job.image.begin() + (64 + 1) * 2112));
  EXPECT_EQ(r.page(2, 2, 0), std::vector<u8>(job.image.begin() + 2 * 64 * 2112, job.image.begin() + (2 * 64 + 1) * 2112));
}

}  // namespace
