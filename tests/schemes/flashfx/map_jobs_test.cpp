// Whole four-socket jobs of the FlashFX block-map schemes 0x4C, 0xD2, 0xD4
// and 0x8E: each socket's image blocks on their own or their replacement
// block, the BMP copies (with each scheme's spare bytes) on the socket's
// pair, as the test derives them from the socket's bad blocks; sockets that
// cannot be served fail alone.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "device_check.h"
#include "schemes/relocation/reference.h"

namespace {

using namespace ffxjob;

struct MapCase {
  const char* name;
  u32 id;
  nand::Geometry geo;
  std::array<std::vector<u32>, 4> bad;  // by socket number - 1
  std::map<std::string, u32> settings;
};

// A BMP copy as the device holds it.
Bytes DeviceBmp(const MapCase& c, const ffxref::Map& m, u32 rsv, int copy) {
  const nand::Geometry& g = c.geo;
  const u32 main = g.mainBytes;
  const bool wide = g.busWidth == 16;
  Bytes p = ffxref::BmpPage(main, g.spareBytes, main * g.pagesPerBlock, g.blocks - rsv, rsv, m, copy);
  if (c.id == 0xD2) {
    p[main + 7] = 0x0F;
    const auto code = ffxref::Dcl3(p.data());  // one sector fits between 8 and 12
    for (u32 at : {8u, 12u}) std::copy(code.begin(), code.end(), p.begin() + main + at);
  }
  if (c.id == 0xD4) p[main + 3] = 0x00;
  if (wide) p = ffxref::Swapped(p);
  if (c.id == 0x8E)
    for (u32 s = 0; s < main / 512; ++s) {
      const Bytes e = reference::MonahansSix(p.data() + 512 * s, wide);
      for (u32 b = 0; b < 6; ++b) p[main + 40 + 6 * s + b] = e[wide ? b ^ 1 : b];
    }
  return p;
}

// 256 blocks: R = 6, the reserve 250-255, K = 250.
const std::vector<MapCase> kCases = {
    {"V3SmallPages", 0x4C, Geo(256), {{{}, {3, 40}, {10, 251}, {7, 8, 255}}}, {}},
    {"V3BadPairCandidates", 0x4C, Geo(256), {{{254}, {255, 254}, {253, 2}, {249, 250}}}, {}},
    {"V3Bus16", 0x4C, Geo(256, 512, 16, 16), {{{5}, {}, {1, 2, 252}, {255}}}, {}},
    {"V3LargePages", 0x4C, Geo(512, 2048, 64), {{{}, {511}, {9, 509}, {200, 201, 300, 510}}}, {}},
    // Five bad blocks where four fit; a reserve without two free neighbours.
    {"V3TooManyOrNoPair", 0x4C, Geo(256), {{{1, 2, 3, 4, 5}, {254, 252}, {}, {100, 101, 102, 103}}}, {}},
    {"V41", 0xD2, Geo(256, 2048, 64), {{{}, {255}, {4, 252}, {1, 2, 3, 4, 5}}}, {}},
    {"V41Bus16", 0xD2, Geo(256, 512, 16, 16), {{{6}, {}, {253}, {255, 254}}}, {}},
    {"Omap", 0xD4, Geo(256), {{{}, {3}, {250, 251}, {255}}}, {}},
    {"MarvelEcc", 0x8E, Geo(256, 2048, 64), {{{}, {5, 255}, {9, 254}, {1, 2, 3, 253}}}, {}},
    {"MarvelEccBus16", 0x8E, Geo(256, 2048, 64, 16), {{{7}, {}, {254, 255}, {11, 252}}}, {}},
};

Job MapJob(const MapCase& c) {
  Job job;
  job.scheme = c.id;
  job.geometry = c.geo;
  job.badBlockMax = 12;
  job.image = scheme_job::MakeImage(job.geometry, 12, c.id);
  for (const auto& [name, v] : c.settings) job.settings[name] = v;
  // Revision 3: the second page set inside the page buffer.
  if (c.geo.busWidth == 16) job.fpgaVersion = fpga::kind::kF111Rev3;
  for (int n = 1; n <= 4; ++n) {
    job.socket(n).factoryBad = c.bad[size_t(n - 1)];
    // 16-bit devices are scanned at the low bytes of spare words 0 and 2.
    if (c.geo.busWidth == 16)
      job.socket(n).markBytes = {c.geo.mainBytes, c.geo.mainBytes + 1, c.geo.mainBytes + 4, c.geo.mainBytes + 5};
  }
  return job;
}

class MapJobs : public testing::TestWithParam<MapCase> {};

TEST_P(MapJobs, ImageOnItsBlocksAndTheBmpCopiesOnTheSocketsPair) {
  const MapCase& c = GetParam();
  const Job job = MapJob(c);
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
    const std::vector<u32>& bad = c.bad[size_t(n - 1)];
    const ffxref::Map m = c.id == 0x8E ? ffxref::TopWalk(d, rsv, entries, bad, 0, false)
                                       : ffxref::PairSearch(d, rsv, entries, bad);
    EXPECT_EQ(r.failed(n), !m.ok) << "socket " << n << "\n" << r.summary();
    Layout want;
    if (m.ok) {
      for (u32 l = 0; l < k; ++l) want.image[l] = m.repl.count(l) ? m.repl.at(l) : l;
      for (int copy = 0; copy < 2; ++copy) want.built[m.pairLow + u32(copy)] = DeviceBmp(c, m, rsv, copy);
    }
    CheckDevice(job, r, n, want);
    if (m.ok) CheckReadBack(job, r, n, 12);
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, MapJobs, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MapCase>& i) { return std::string(i.param.name); });

// A socket with more bad blocks than its reserve can replace fails with its
// line; the job goes on for the others (no job-wide error).
TEST(MapJob, SocketShortOfReservedBlocksFailsAlone) {
  const MapCase c{"", 0x4C, Geo(256), {{{}, {}, {}, {1, 2, 3, 4, 5}}}, {}};
  const Result r = scheme_job::run(MapJob(c));
  EXPECT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_EQ(FailedSockets(r), std::vector<int>{4});
  EXPECT_TRUE(r.logged("Reserved block array too small, need:5 blocks on DUT1 \n"));
}

}  // namespace
