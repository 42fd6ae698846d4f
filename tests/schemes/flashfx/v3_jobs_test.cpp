// Whole four-socket jobs of "Datalight FlashFX Pro 3.0" (0x4C): each
// socket's image blocks on their own or their replacement block, the BMP
// copies on the socket's pair, as the test derives them from the socket's
// bad blocks; sockets that cannot be served fail alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_check.h"

namespace {

using namespace ffxjob;

struct V3Case {
  const char* name;
  nand::Geometry geo;
  std::array<std::vector<u32>, 4> bad;  // by socket number - 1
};

// 256 blocks: R = 6, the reserve 250-255, K = 250.
const std::vector<V3Case> kCases = {
    {"SmallPages", Geo(256), {{{}, {3, 40}, {10, 251}, {7, 8, 255}}}},
    {"BadPairCandidates", Geo(256), {{{254}, {255, 254}, {253, 0 + 2}, {249, 250}}}},
    {"Bus16", Geo(256, 512, 16, 16), {{{5}, {}, {1, 2, 252}, {255}}}},
    {"LargePages", Geo(512, 2048, 64, 8), {{{}, {511}, {9, 509}, {200, 201, 300, 510}}}},
    {"TooManyOrNoPair", Geo(256), {{{1, 2, 3, 4, 5}, {254, 252}, {}, {100, 101, 102, 103}}}},
};

Job V3Job(const V3Case& c) {
  Job job;
  job.scheme = 0x4C;
  job.geometry = c.geo;
  job.badBlockMax = 12;
  job.image = scheme_job::MakeImage(job.geometry, 12, 0x4C);
  // The page engine of this kind drives 16-bit devices.
  if (c.geo.busWidth == 16) job.fpgaVersion = fpga::kind::kF111Rev3;
  for (int n = 1; n <= 4; ++n) {
    job.socket(n).factoryBad = c.bad[size_t(n - 1)];
    // 16-bit devices are scanned at the low bytes of spare words 0 and 2.
    if (c.geo.busWidth == 16) job.socket(n).markBytes = {c.geo.mainBytes, c.geo.mainBytes + 1, c.geo.mainBytes + 4, c.geo.mainBytes + 5};
  }
  return job;
}

class V3Jobs : public testing::TestWithParam<V3Case> {};

TEST_P(V3Jobs, ImageOnItsBlocksAndTheBmpCopiesOnTheSocketsPair) {
  const V3Case& c = GetParam();
  const Job job = V3Job(c);
  const Result r = scheme_job::run(job);
  const nand::Geometry& g = job.geometry;
  const u32 d = g.blocks, rsv = d * 24 / 1024, k = d - rsv;
  const u32 entries = (g.mainBytes - 32) / 4;
  EXPECT_EQ(r.programCount, k + 2);
  EXPECT_EQ(r.readCount, k);
  ASSERT_EQ(r.sectorEnableCalls.size(), 2u);
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(r.sectorEnableCalls[i].op, 1u);
    EXPECT_EQ(r.sectorEnableCalls[i].block, k + i);
    EXPECT_TRUE(r.sectorEnableCalls[i].enable);
  }
  EXPECT_EQ(r.sectorTableUpdates, 1u);
  EXPECT_TRUE(r.errors.empty()) << r.summary();
  for (int n = 1; n <= 4; ++n) {
    const ffxref::Map m = ffxref::PairSearch(d, rsv, entries, c.bad[size_t(n - 1)]);
    EXPECT_EQ(r.failed(n), !m.ok) << "socket " << n << "\n" << r.summary();
    Layout want;
    if (m.ok) {
      for (u32 l = 0; l < k; ++l) want.image[l] = m.repl.count(l) ? m.repl.at(l) : l;
      for (int copy = 0; copy < 2; ++copy) {
        Bytes p = ffxref::BmpPage(g.mainBytes, g.spareBytes, g.mainBytes * g.pagesPerBlock, d - rsv, rsv, m, copy);
        want.built[m.pairLow + u32(copy)] = g.busWidth == 16 ? ffxref::Swapped(p) : p;
      }
    }
    CheckDevice(job, r, n, want);
    if (m.ok) CheckReadBack(job, r, n, 12);
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, V3Jobs, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<V3Case>& i) { return std::string(i.param.name); });

// A socket with more bad blocks than its reserve can replace fails with its
// line; the job goes on for the others (no job-wide error).
TEST(V3Job, SocketShortOfReservedBlocksFailsAlone) {
  V3Case c{"", Geo(256), {{{}, {}, {}, {1, 2, 3, 4, 5}}}};
  const Result r = scheme_job::run(V3Job(c));
  EXPECT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_EQ(FailedSockets(r), std::vector<int>{4});
  EXPECT_TRUE(r.logged("Reserved block array too small, need:5 blocks on DUT1 \n"));
}

}  // namespace
