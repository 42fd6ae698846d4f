// "VARNHOLT" 0xDA: the table page's code against a bitwise model and its
// vectors; whole four-socket jobs on 2048-block devices read back against
// the replacements and table pages the test computes; the shortages that
// fail a socket and the devices the scheme refuses.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "schemes/tables_filesystem/BBMgr_VarnholtTelecom.h"
#include "table_util.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;
using namespace table3;

constexpr u32 kScheme = 0xDA;

// Pairs (bit 2i = ~Q_j, bit 2i + 1 = ~P_j), j = 3-6 in byte 0, 7-10 in
// byte 1, 11, 0, 1, 2 in byte 2, bit by bit.
Bytes EccModel(const u8* data) {
  const BitParities par = LineParitiesBitwise(data, 512, 12);
  const u32 order[12] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2};
  Bytes e(3, 0);
  for (u32 i = 0; i < 12; ++i) {
    const u32 j = order[i];
    const u32 q = ~par.q >> j & 1, p = ~par.p >> j & 1;
    e[i / 4] = u8(e[i / 4] | q << (2 * (i % 4)) | p << (2 * (i % 4) + 1));
  }
  return e;
}

Bytes Ecc(const u8* data) {
  Bytes e(3);
  BBMgrVARNHOLT::Calculate_ECC(data, e.data());
  return e;
}

TEST(VarnholtCode, VectorsAndBitwiseModel) {
  struct Case {
    const char* what;
    int bit;  // -1: no bit set
    u8 fill;
    Bytes want;
  };
  const Case cases[] = {
      {"zeros", -1, 0x00, {0xFF, 0xFF, 0xFF}},
      {"ones", -1, 0xFF, {0xFF, 0xFF, 0xFF}},
      {"address 0", 0, 0x00, {0xAA, 0xAA, 0xAA}},
      {"address 4095", 4095, 0x00, {0x55, 0x55, 0x55}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes d(512, c.fill);
    if (c.bit >= 0) d[size_t(c.bit / 8)] = u8(1u << (c.bit % 8));
    EXPECT_EQ(Ecc(d.data()), c.want);
    EXPECT_EQ(EccModel(d.data()), c.want);
  }
  std::mt19937 rng(31);
  for (int n = 0; n < 200; ++n) {
    Bytes d(512);
    for (u8& v : d) v = u8(rng());
    ASSERT_EQ(Ecc(d.data()), EccModel(d.data())) << "buffer " << n;
  }
}

struct Layout {
  std::vector<std::pair<u32, u32>> pairs;  // every listed block below D - 2, replacement or 0
  u32 used = 0;
};

// The n-th bad data block (at or below D - 20 k - 2) takes the next good
// block down from D - 3; listed blocks passed over count as used.
Layout Expect(std::vector<u32> bad, u32 dev) {
  std::sort(bad.begin(), bad.end());
  const u32 start = dev - 20 * (dev / 1024) - 2;
  Layout l;
  u32 cand = dev - 3;
  for (u32 b : bad) {
    if (b >= dev - 2) continue;
    if (b > start) {
      l.pairs.push_back({b, 0});
      continue;
    }
    while (IsBad(bad, cand)) {
      --cand;
      ++l.used;
    }
    l.pairs.push_back({b, cand--});
    ++l.used;
  }
  return l;
}

Bytes TablePage(const nand::Geometry& g, const Layout& l) {
  Bytes p(g.pageBytes(), 0xFF);
  p[0] = 0x81;
  p[1] = 0x7E;
  PutLe16(&p[2], l.used);
  size_t at = 4;
  for (const auto& e : l.pairs) {
    PutLe16(&p[at], e.first);
    PutLe16(&p[at + 2], e.second);
    at += 4;
  }
  const Bytes e = EccModel(p.data());
  std::copy(e.begin(), e.end(), p.begin() + g.mainBytes + 6);
  return p;
}

u32 Translate(const Layout& l, u32 b) {
  for (const auto& e : l.pairs)
    if (e.first == b && e.second != 0) return e.second;
  return b;
}

Job VarnholtJob() {
  Job job;
  job.scheme = kScheme;
  job.geometry = Page2048(2048);
  job.image = scheme_job::MakeImage(job.geometry, 12, 4);
  return job;
}

// Every socket passes; each one's table page on 2046 and 2047, the image
// blocks on their replacements, the reserve and the rest erased.
TEST(VarnholtJob, TablePagesAndReplacementsOfFourSockets) {
  Job job = VarnholtJob();
  job.socket(1).factoryBad = {10, 2045};
  job.socket(3).factoryBad = {3, 4, 2044, 2045};
  job.socket(4).factoryBad = {2006, 2010};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.logged("Device Total Blocks=2048, Reserved Area Blocks = 40"));
  const nand::Geometry& g = job.geometry;

  // The cases' own numbers.
  const Layout s1 = Expect(job.socket(1).factoryBad, 2048);
  EXPECT_EQ(s1.pairs, (std::vector<std::pair<u32, u32>>{{10, 2044}, {2045, 0}}));
  EXPECT_EQ(s1.used, 2u);
  const Bytes t1 = r.page(1, 2046, 0);
  EXPECT_EQ(Bytes(t1.begin(), t1.begin() + 12), (Bytes{0x81, 0x7E, 0x02, 0x00, 0x0A, 0x00, 0xFC, 0x07, 0xFD, 0x07, 0, 0}));
  EXPECT_EQ(r.spare(1, 2046, 0, 6, 3), (Bytes{0xCF, 0xFF, 0xC3}));
  EXPECT_EQ(Expect(job.socket(4).factoryBad, 2048).pairs, (std::vector<std::pair<u32, u32>>{{2006, 2045}, {2010, 0}}));

  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
    const Layout l = Expect(bad, 2048);
    const Bytes table = TablePage(g, l);
    EXPECT_EQ(r.page(n, 2046, 0), table);
    EXPECT_EQ(r.page(n, 2047, 0), table);
    std::vector<bool> holds(2048, false);
    holds[2046] = holds[2047] = true;
    for (u32 b = 0; b < 12; ++b) {
      const u32 phys = Translate(l, b);
      holds[phys] = true;
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
        ASSERT_EQ(r.page(n, phys, pg), ImagePage(job, b, pg)) << "block " << b << " page " << pg;
        ASSERT_EQ(ReadBackPage(r, n, b, pg), ImagePage(job, b, pg)) << "read back " << b << " page " << pg;
      }
    }
    for (u32 b = 0; b < 2048; ++b)
      if (!holds[b] && !IsBad(bad, b)) {
        ASSERT_TRUE(r.blockErased(n, b)) << "block " << b;
      }
    for (u32 pg = 1; pg < g.pagesPerBlock; ++pg) EXPECT_TRUE(r.pageErased(n, 2046, pg));
  }
}

// A socket whose bad data blocks outrun the reserve, whose skip would leave
// the reserve, or whose table block is bad, fails; the others are
// programmed.
TEST(VarnholtJob, ShortagesFailTheirSocketOnly) {
  Job job = VarnholtJob();
  // 40 bad data blocks and 39 reserved blocks below the tables.
  for (u32 b = 20; b < 60; ++b) job.socket(1).factoryBad.push_back(b);
  // The whole reserve bad but one block, and two bad data blocks.
  job.socket(2).factoryBad = {5, 6};
  for (u32 b = 2008; b <= 2045; ++b) job.socket(2).factoryBad.push_back(b);
  job.socket(3).factoryBad = {2046};
  job.socket(4).factoryBad = {7};
  job.badBlockMax = 40;
  const Result r = scheme_job::run(job);
  for (const scheme_job::OpResult& o : r.operations) EXPECT_TRUE(o.ran && !o.fatal) << r.summary();
  EXPECT_TRUE(r.failed(1));
  EXPECT_TRUE(r.failed(2));
  EXPECT_TRUE(r.failed(3));
  EXPECT_FALSE(r.failed(4)) << r.summary();
  EXPECT_EQ(r.failures.size(), 3u) << r.summary();
  EXPECT_TRUE(r.logged("Not enough blocks for reserved 40 on DUT1 \n"));
  EXPECT_TRUE(r.logged("Not enough blocks for reserved 40 on DUT2 \n"));
  EXPECT_TRUE(r.logged("Not enough blocks for bad block table area 2046 on DUT3 \n"));
  // Failed sockets are not programmed.
  for (int n = 1; n <= 3; ++n) EXPECT_TRUE(r.blockErased(n, 0)) << "socket " << n;
  EXPECT_EQ(r.page(4, 2045, 0), ImagePage(job, 7, 0));
  EXPECT_EQ(r.page(4, 0, 0), ImagePage(job, 0, 0));
}

TEST(VarnholtJob, NoSocketLeftEndsThePowerUp) {
  Job job = VarnholtJob();
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = {2047};
  const Result r = scheme_job::run(job);
  ASSERT_FALSE(r.errors.empty()) << r.summary();
  EXPECT_EQ(r.errors[0].code, 553u);
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(r.blockErased(n, 0)) << "socket " << n;
}

TEST(VarnholtJob, DevicesWithoutTheFixedTableBlocksRefused) {
  struct Case {
    const char* what;
    nand::Geometry g;
    bool refused;
  };
  nand::Geometry wide = Page2048(2048);
  wide.busWidth = 16;
  const Case cases[] = {
      {"1024 blocks", Page2048(1024), false},
      {"4096 blocks", Page2048(4096), true},
      {"1000 blocks", Page2048(1000), true},
      {"16-bit bus", wide, true},
      {"16-byte spare", Page512(2048), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job;
    job.scheme = kScheme;
    job.geometry = c.g;
    job.image = scheme_job::MakeImage(c.g, 1);
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::PowerDown};
    const Result r = scheme_job::run(job);
    if (!c.refused) {
      EXPECT_TRUE(r.passed()) << r.summary();
      continue;
    }
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors[0].code, 552u);
    EXPECT_EQ(r.errors[0].file, "BBMgr_VarnholtTelecom");
  }
}

}  // namespace
