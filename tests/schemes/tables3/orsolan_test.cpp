// "Orsolan Bad Block Management" 0x76: the sector parity against a
// schoolbook Reed-Solomon division and its vectors; whole four-socket jobs
// on 2048-block devices read back against the partitions and the system
// block the test builds itself; shortages and refused set-ups.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "schemes/tables_filesystem/BBMgr_OrsolanRJT_Skip.h"
#include "table_util.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;
using namespace table3;

constexpr u32 kScheme = 0x76;

// ---- GF(2^10), x^10 + x^3 + 1, bit by bit --------------------------------

u32 GfMul(u32 a, u32 b) {
  u32 r = 0;
  for (int i = 0; i < 10; ++i)
    if (b >> i & 1) r ^= a << i;
  for (int i = 19; i >= 10; --i)
    if (r >> i & 1) r ^= 0x409u << (i - 10);
  return r;
}
u32 GfPow(u32 k) {
  u32 r = 1;
  while (k--) r = GfMul(r, 2);
  return r;
}

// g(x) = (x - a^0) ... (x - a^5), g[i] the coefficient of x^i.
std::vector<u32> Generator() {
  std::vector<u32> g = {1};
  for (u32 i = 0; i < 6; ++i) {
    std::vector<u32> n(g.size() + 1, 0);
    for (size_t j = 0; j < g.size(); ++j) {
      n[j + 1] ^= g[j];
      n[j] ^= GfMul(g[j], GfPow(i));
    }
    g = n;
  }
  return g;
}

u32 Reverse8(u32 b) {
  u32 r = 0;
  for (int k = 0; k < 8; ++k) r |= (b >> k & 1) << (7 - k);
  return r;
}

// m(x) x^6 mod g(x) by long division, packed as the scheme packs it.
Bytes SchoolbookParity(const u8* sector) {
  const std::vector<u32> g = Generator();
  std::vector<u32> rem(520 + 6, 0);
  for (u32 i = 0; i < 520; ++i) rem[i] = Reverse8(sector[i]) << 2;  // highest power first
  for (u32 i = 0; i < 520; ++i) {
    const u32 f = rem[i];
    if (!f) continue;
    for (u32 j = 0; j <= 6; ++j) rem[i + j] ^= GfMul(f, g[6 - j]);
  }
  // rem[520 + 5 - i] is the coefficient of x^i
  u64 v = 0;
  for (u32 i = 6; i-- > 0;) {
    const u32 s = rem[520 + 5 - i];
    for (u32 bit = 0; bit < 10; ++bit) v = v << 1 | (s >> bit & 1);
  }
  Bytes out(8);
  for (u32 b = 0; b < 8; ++b) out[b] = u8(v >> (56 - 8 * b));
  return out;
}

Bytes Parity(const u8* sector) {
  Bytes p(8);
  BBMgr_OrsolanRJT_Skip::EccGen520(sector, p.data());
  return p;
}

TEST(OrsolanCode, VectorsAndSchoolbookDivision) {
  const std::vector<u32> g = Generator();
  EXPECT_EQ(g, (std::vector<u32>{GfPow(15), GfPow(976), GfPow(308), GfPow(603), GfPow(303), GfPow(966), 1}));
  const Bytes ff(520, 0xFF), zero(520, 0x00);
  EXPECT_EQ(Parity(ff.data()), (Bytes{0x0A, 0xDD, 0xC5, 0xF4, 0x61, 0x41, 0xF2, 0xCB}));
  EXPECT_EQ(SchoolbookParity(ff.data()), (Bytes{0x0A, 0xDD, 0xC5, 0xF4, 0x61, 0x41, 0xF2, 0xCB}));
  EXPECT_EQ(Parity(zero.data()), Bytes(8, 0));
  std::mt19937 rng(3);
  for (int n = 0; n < 100; ++n) {
    Bytes d(520);
    for (u8& v : d) v = u8(rng());
    const Bytes p = Parity(d.data());
    ASSERT_EQ(p, SchoolbookParity(d.data())) << "buffer " << n;
    EXPECT_LE(p[0], 0x0F);
  }
}

// ---- the test's own layout -------------------------------------------------

struct Sizes {
  u32 boot, data1, data2;
};

struct Layout {
  std::vector<u32> map;          // logical -> physical, kNone for none
  std::vector<u32> lists[3];     // bad blocks (x 16) per partition
  bool fits = true;
};
constexpr u32 kNone = 0xFFFFFFFFu;

Layout Expect(const std::vector<u32>& badIn, const Sizes& s, u32 dev, u32 n) {
  std::vector<u32> bad = badIn;
  std::sort(bad.begin(), bad.end());
  Layout l;
  l.map.assign(dev, kNone);
  auto place = [&](u32 first, u32 last, u32 limit) {
    u32 c = first;
    for (u32 log = first; log < last; ++log, ++c) {
      while (IsBad(bad, c)) {
        l.lists[c >= 1024 ? 2 : c >= 384 ? 1 : 0].push_back(c * 16);
        ++c;
      }
      l.map[log] = c;
    }
    return c <= limit;
  };
  l.fits &= place(0, std::max(s.boot, 1u), 384);
  l.fits &= place(384, 384 + s.data1, 1024);
  place(1024, n, dev);
  return l;
}

Bytes SystemBlock(const Layout& l) {
  Bytes b(16384, 0xFF);
  const char ver[] = "OKNFS_SYS_FAT_100S";
  std::memcpy(&b[0], ver, sizeof ver);
  std::memcpy(&b[15872], ver, sizeof ver);
  PutLe32(&b[512], 3);
  PutLe32(&b[516], 13);
  PutLe32(&b[520], 11);
  const u32 d[3][3] = {{528, 16, 6128}, {692, 6144, 10240}, {856, 16384, 16384}};
  for (const auto& e : d) {
    PutLe32(&b[e[0]], 0x00010001);
    PutLe32(&b[e[0] + 4], e[1]);
    PutLe32(&b[e[0] + 8], e[2]);
  }
  for (u32 p = 0; p < 3; ++p) {
    std::memcpy(&b[2560 + 2048 * p], "OKNFS1S0", 8);
    std::memcpy(&b[4600 + 2048 * p], "OKNFS1S0", 8);
    PutLe32(&b[2568 + 2048 * p], u32(l.lists[p].size()));
    for (size_t i = 0; i < l.lists[p].size(); ++i) PutLe32(&b[2572 + 2048 * p + 4 * i], l.lists[p][i]);
  }
  return b;
}

// Page i of block 0: four sectors of the 520-byte sources, every 4-byte
// group reversed, with their parity.
Bytes SystemPage(const Bytes& sys, u32 i) {
  Bytes page(2112);
  for (u32 k = 0; k < 4; ++k) {
    Bytes src(520, 0xFF);
    std::copy_n(&sys[2048 * i + 512 * k], 512, src.begin());
    if (k == 0 && i < 2) std::copy_n(&sys[2048 * i + 2000], 4, src.begin() + 512);
    u8* sector = &page[528 * k];
    for (u32 g = 0; g < 520; g += 4)
      for (u32 j = 0; j < 4; ++j) sector[g + j] = src[g + 3 - j];
    const Bytes p = SchoolbookParity(sector);
    std::copy(p.begin(), p.end(), sector + 520);
  }
  return page;
}

Job OrsolanJob(const Sizes& s, u32 imageBlocks) {
  Job job;
  job.scheme = kScheme;
  job.geometry = Page2048(2048);
  if (s.boot) job.settings["Orsolan_Skip: Boot and DMSS Size (in blocks)"] = s.boot;
  if (s.data1) job.settings["Orsolan_Skip: Data 1 Size (in blocks)"] = s.data1;
  if (s.data2) job.settings["Orsolan_Skip: Data 2 Size (in blocks)"] = s.data2;
  job.image = scheme_job::MakeImage(job.geometry, imageBlocks, 21);
  return job;
}

// Program enables: boot blocks, data 1 and data 2 up to their sizes.
bool Enabled(const Sizes& s, u32 b) {
  if (b == 0) return true;
  if (b < 384) return b < s.boot;
  if (b < 1024) return b < 384 + s.data1;
  return b < 1024 + s.data2 || b == 2047;
}

void CheckSockets(const Job& job, const Result& r, const Sizes& s, u32 imageBlocks) {
  const nand::Geometry& g = job.geometry;
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
    const Layout l = Expect(bad, s, 2048, r.programCount);
    const Bytes sys = SystemBlock(l);
    std::vector<bool> holds(2048, false);
    for (u32 b = 0; b < imageBlocks; ++b) {
      if (!Enabled(s, b) || l.map[b] == kNone) continue;
      holds[l.map[b]] = true;
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
        const Bytes want = b == 0 && pg < 8 ? SystemPage(sys, pg) : ImagePage(job, b, pg);
        ASSERT_EQ(r.page(n, l.map[b], pg), want) << "block " << b << " page " << pg;
        ASSERT_EQ(ReadBackPage(r, n, b, pg), want) << "read back " << b << " page " << pg;
      }
    }
    for (u32 b = 0; b < 2048; ++b)
      if (!holds[b] && !IsBad(bad, b)) {
        ASSERT_TRUE(r.blockErased(n, b)) << "block " << b;
      }
  }
}

TEST(OrsolanJob, PartitionsAndSystemBlockOfFourSockets) {
  const Sizes s = {100, 2, 300};
  Job job = OrsolanJob(s, 1032);
  job.readBlocks = 1032;
  job.socket(1).factoryBad = {5, 1030};
  job.socket(3).factoryBad = {150, 384, 1024};
  job.socket(4).factoryBad = {1, 2, 3, 385, 1500};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_EQ(r.programCount, 2008u);

  // The cases' numbers.
  const Layout s1 = Expect(job.socket(1).factoryBad, s, 2048, 2008);
  EXPECT_EQ(s1.map[5], 6u);
  EXPECT_EQ(s1.map[99], 100u);
  EXPECT_EQ(s1.map[1030], 1031u);
  EXPECT_EQ(s1.lists[0], std::vector<u32>{80});
  EXPECT_EQ(s1.lists[2], std::vector<u32>{16480});
  const Layout s3 = Expect(job.socket(3).factoryBad, s, 2048, 2008);
  EXPECT_EQ(s3.lists[0], std::vector<u32>{});
  EXPECT_EQ(s3.lists[1], std::vector<u32>{384 * 16});
  EXPECT_EQ(s3.lists[2], std::vector<u32>{1024 * 16});
  const Bytes p0 = r.page(2, 0, 0);
  EXPECT_EQ(Bytes(p0.begin(), p0.begin() + 4), (Bytes{0x46, 0x4E, 0x4B, 0x4F}));

  CheckSockets(job, r, s, 1032);
}

// The boot size left at 0 still maps block 0 (the system block); a socket
// whose data 1 partition runs short fails alone.
TEST(OrsolanJob, BlockZeroAlwaysMappedAndAShortPartitionFailsItsSocket) {
  const Sizes s = {0, 640, 0};
  Job job = OrsolanJob(s, 2);
  job.socket(2).factoryBad = {500};
  const Result r = scheme_job::run(job);
  for (const scheme_job::OpResult& o : r.operations) EXPECT_TRUE(o.ran && !o.fatal) << r.summary();
  EXPECT_TRUE(r.failed(2));
  EXPECT_TRUE(r.logged("Device Block in block map exceeds device FS start."));
  for (int n : {1, 3, 4}) {
    EXPECT_FALSE(r.failed(n)) << r.summary();
    const Bytes sys = SystemBlock(Expect({}, s, 2048, 2008));
    for (u32 pg = 0; pg < 8; ++pg) EXPECT_EQ(r.page(n, 0, pg), SystemPage(sys, pg)) << "page " << pg;
    EXPECT_EQ(r.page(n, 0, 8), ImagePage(job, 0, 8));
    EXPECT_TRUE(r.blockErased(n, 1));
  }
}

TEST(OrsolanJob, NoSocketLeftEndsThePowerUp) {
  Job job = OrsolanJob({0, 640, 0}, 2);
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = {700};
  const Result r = scheme_job::run(job);
  ASSERT_FALSE(r.errors.empty()) << r.summary();
  EXPECT_EQ(r.errors[0].code, 553u);
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(r.blockErased(n, 0));
}

TEST(OrsolanJob, RefusedSetUps) {
  struct Case {
    const char* what;
    nand::Geometry g;
    Sizes s;
    u32 code;
    const char* message;
  };
  const Case cases[] = {
      {"boot 385", Page2048(2048), {385, 0, 0}, 553, "Too many bytes in Boot and DMSS Code"},
      {"data 1 641", Page2048(2048), {1, 641, 0}, 553, "Data 1 Size too large"},
      {"data 2 1024", Page2048(2048), {1, 0, 1024}, 553, "Data 2 Size too large"},
      {"1024 blocks", Page2048(1024), {1, 0, 0}, 552, nullptr},
      {"512-byte pages", Page512(2048), {1, 0, 0}, 552, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = OrsolanJob(c.s, 1);
    job.geometry = c.g;
    job.image = scheme_job::MakeImage(c.g, 1);
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::PowerDown};
    const Result r = scheme_job::run(job);
    ASSERT_FALSE(r.errors.empty()) << r.summary();
    EXPECT_EQ(r.errors[0].code, c.code);
    if (c.message) {
      EXPECT_EQ(r.errors[0].message, c.message);
    }
    EXPECT_EQ(r.errors[0].file, "BBMgr_OrsolanRJT_Skip");
  }
}

}  // namespace
