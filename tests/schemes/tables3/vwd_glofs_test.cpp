// "MTK_MTD_MP" 0xD6: whole four-socket jobs read back against the map
// sectors and replacements the test computes from each socket's bad blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schemes/skip_partition/partition_fixture.h"
#include "table_util.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;
using namespace table3;

constexpr u32 kScheme = 0xD6;

struct Layout {
  u32 copy1 = 0, copy2 = 0;        // map blocks
  std::vector<std::pair<u32, u32>> repl;  // bad data block -> replacement
  Bytes sector2;                   // copy 2's 512 bytes
};

// The reserve is the top m + 2 blocks; copy 2 on its first good block,
// copy 1 on the second; the n-th bad data block takes the n-th good block
// down from the device's top.
Layout Expect(std::vector<u32> bad, u32 dev, u32 m) {
  std::sort(bad.begin(), bad.end());
  Layout l;
  const u32 R = dev - m - 2;
  l.copy2 = GoodUp(bad, 0, R);
  l.copy1 = GoodUp(bad, 1, R);
  Bytes s(512, 0xFF);
  const u8 magic[] = {0x0E, 0xC7, 0xB3, 0x5D, 0x01, 0, 0, 0, 0, 0, 0, 0};
  std::copy(std::begin(magic), std::end(magic), s.begin());
  auto entry = [&](u32 block) { return s.data() + 12 + 4 * (block - R); };
  for (u32 i = 0; i < 120; ++i) s[12 + 4 * i + 3] = i <= m + 1 ? 0x00 : 0xFF;
  entry(l.copy1)[0] = 0xFC;
  entry(l.copy2)[0] = 0xFC;
  u32 n = 0;
  for (u32 b : bad) {
    if (b >= R) {
      entry(b)[0] = 0xF9;
      continue;
    }
    const u32 r = GoodDown(bad, n++, dev - 1);
    l.repl.push_back({b, r});
    entry(r)[0] = u8(b);
    entry(r)[1] = u8(b >> 8);
    entry(r)[2] = u8(b >> 16);
  }
  std::fill(s.begin() + 492, s.begin() + 508, 0);
  u32 sum = 0;
  for (u32 at = 0; at < 508; at += 4) sum += Le32(&s[at]);
  PutLe32(&s[508], sum);
  l.sector2 = s;
  return l;
}

Bytes MapPage(const nand::Geometry& g, Bytes sector, bool copy1) {
  if (copy1) {
    sector[4] = 0;
    PutLe32(&sector[508], Le32(&sector[508]) - 1);
  }
  Bytes p(g.pageBytes(), 0xFF);
  std::copy(sector.begin(), sector.end(), p.begin());
  return p;
}

u32 Translate(const Layout& l, u32 block) {
  for (const auto& e : l.repl)
    if (e.first == block) return e.second;
  return block;
}

// D = 4096, m = 80 (R = 4014), a small image: the map sectors and their
// sums for four bad-block sets, one per socket.
TEST(VwdGlofsJob, MapSectorsOfFourSockets) {
  Job job;
  job.scheme = kScheme;
  job.geometry = Page512(4096);
  job.badBlockMax = 80;
  job.image = scheme_job::MakeImage(job.geometry, 12, 7);
  job.socket(2).factoryBad = {5, 9};
  job.socket(3).factoryBad = {5, 4095};
  job.socket(4).factoryBad = {7, 8, 4014, 4094, 4095};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.logged("The two sectors(#4015, #4014) of sector table are reserved as 'BBM map blocks' and there "
                       "should be empty in your data file\n"));

  struct Case {
    int socket;
    u32 copy2, copy1;
    std::vector<std::pair<u32, u32>> repl;
  };
  const Case cases[] = {
      {1, 4014, 4015, {}},
      {2, 4014, 4015, {{5, 4095}, {9, 4094}}},
      {3, 4014, 4015, {{5, 4094}}},
      {4, 4015, 4016, {{7, 4093}, {8, 4092}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("socket " + std::to_string(c.socket));
    const Layout l = Expect(job.sockets[size_t(c.socket - 1)].factoryBad, 4096, 80);
    EXPECT_EQ(l.copy2, c.copy2);
    EXPECT_EQ(l.copy1, c.copy1);
    EXPECT_EQ(l.repl, c.repl);
    EXPECT_EQ(r.page(c.socket, l.copy2, 0), MapPage(job.geometry, l.sector2, false));
    EXPECT_EQ(r.page(c.socket, l.copy1, 0), MapPage(job.geometry, l.sector2, true));
    for (u32 b = 0; b < 12; ++b)
      for (u32 pg = 0; pg < job.geometry.pagesPerBlock; ++pg) {
        ASSERT_EQ(r.page(c.socket, Translate(l, b), pg), ImagePage(job, b, pg)) << "block " << b << " page " << pg;
        ASSERT_EQ(ReadBackPage(r, c.socket, b, pg), ImagePage(job, b, pg)) << "read back " << b << " page " << pg;
      }
  }
  // Entry bytes as the cases give them.
  const Bytes s1 = r.page(1, 4014, 0);
  for (u32 i : {0u, 1u}) EXPECT_EQ(Bytes(&s1[12 + 4 * i], &s1[16 + 4 * i]), (Bytes{0xFC, 0xFF, 0xFF, 0x00}));
  for (u32 i = 2; i <= 81; ++i) EXPECT_EQ(Bytes(&s1[12 + 4 * i], &s1[16 + 4 * i]), (Bytes{0xFF, 0xFF, 0xFF, 0x00}));
  for (u32 i = 82; i < 120; ++i) EXPECT_EQ(Bytes(&s1[12 + 4 * i], &s1[16 + 4 * i]), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(&s1[508], &s1[512]), (Bytes{0x91, 0xC6, 0xB3, 0xAF}));
  const Bytes c1 = r.page(1, 4015, 0);
  EXPECT_EQ(Bytes(&c1[508], &c1[512]), (Bytes{0x90, 0xC6, 0xB3, 0xAF}));
  const Bytes s2 = r.page(2, 4014, 0);
  EXPECT_EQ(Bytes(&s2[12 + 4 * 81], &s2[16 + 4 * 81]), (Bytes{0x05, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(&s2[12 + 4 * 80], &s2[16 + 4 * 80]), (Bytes{0x09, 0x00, 0x00, 0x00}));
  const Bytes s3 = r.page(3, 4014, 0);
  EXPECT_EQ(Bytes(&s3[12 + 4 * 81], &s3[16 + 4 * 81]), (Bytes{0xF9, 0xFF, 0xFF, 0x00}));
  EXPECT_EQ(Bytes(&s3[12 + 4 * 80], &s3[16 + 4 * 80]), (Bytes{0x05, 0x00, 0x00, 0x00}));
  const Bytes s4 = r.page(4, 4015, 0);
  EXPECT_EQ(Bytes(&s4[12], &s4[16]), (Bytes{0xF9, 0xFF, 0xFF, 0x00}));
}

// An image over the whole device: every block of each socket is checked.
// The image's own blocks above the map sectors are the replacements' place
// and are not programmed; the map sectors carry the image from page 1 on.
TEST(VwdGlofsJob, WholeDeviceImageLeavesTheReserveToTheReplacements) {
  Job job;
  job.scheme = kScheme;
  job.geometry = Page512(256);
  job.badBlockMax = 20;  // R = 234
  job.image = scheme_job::MakeImage(job.geometry, 256, 9);
  job.readBlocks = 256;
  job.socket(1).factoryBad = {3};
  job.socket(2).factoryBad = {1, 2, 100, 254, 255};
  job.socket(3).factoryBad = {234, 240};
  job.socket(4).factoryBad = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 235, 236};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  const nand::Geometry& g = job.geometry;
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
    const Layout l = Expect(bad, 256, 20);
    std::vector<int> source(256, -1);  // image block on each physical block
    for (u32 b = 0; b < 234; ++b) source[Translate(l, b)] = int(b);
    source[l.copy2] = 234;
    source[l.copy1] = 235;
    for (u32 b = 0; b < 256; ++b) {
      if (IsBad(bad, b)) continue;
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
        Bytes want(g.pageBytes(), 0xFF);
        if (b == l.copy2 && pg == 0)
          want = MapPage(g, l.sector2, false);
        else if (b == l.copy1 && pg == 0)
          want = MapPage(g, l.sector2, true);
        else if (source[b] >= 0)
          want = ImagePage(job, u32(source[b]), pg);
        ASSERT_EQ(r.page(n, b, pg), want) << "block " << b << " page " << pg;
      }
    }
    for (u32 b = 0; b < 234; ++b)
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg)
        ASSERT_EQ(ReadBackPage(r, n, b, pg), ImagePage(job, b, pg)) << "read back " << b << " page " << pg;
    EXPECT_EQ(ReadBackPage(r, n, 234, 0), MapPage(g, l.sector2, false));
    EXPECT_EQ(ReadBackPage(r, n, 235, 0), MapPage(g, l.sector2, true));
  }
}

TEST(VwdGlofsJob, ReserveLargerThanTheMapRefused) {
  struct Case {
    u32 m;
    bool refused;
  };
  for (const Case c : {Case{118, false}, Case{119, true}, Case{120, true}, Case{121, true}}) {
    SCOPED_TRACE("m = " + std::to_string(c.m));
    Job job;
    job.scheme = kScheme;
    job.geometry = Page512(256);
    job.badBlockMax = c.m;
    job.image = scheme_job::MakeImage(job.geometry, 1);
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::PowerDown};
    const Result r = scheme_job::run(job);
    if (!c.refused) {
      EXPECT_TRUE(r.passed()) << r.summary();
      continue;
    }
    ASSERT_EQ(r.errors.size(), 1u) << r.summary();
    EXPECT_EQ(r.errors[0].code, 553u);
    EXPECT_EQ(r.errors[0].message, "Too many bad block allowed");
    EXPECT_EQ(r.errors[0].file, "BBMgr_VWD_GLOFS");
    EXPECT_TRUE(r.logged("ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #" +
                         std::to_string(c.m) + "\n"));
  }
}

// An image range ending inside the reserve puts the map sectors below it:
// no two logical blocks the host programs may land on one physical block
// (the map blocks or a replacement), whatever the range and bad blocks.
TEST(VwdGlofsMap, ProgrammedBlocksNeverShareAPhysicalBlock) {
  struct Case {
    u32 imageBlocks;
    std::vector<u32> bad;
  };
  const Case cases[] = {
      {256, {}}, {256, {5, 255}}, {252, {}}, {252, {5, 246}}, {249, {3, 4, 254}}, {247, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("image blocks " + std::to_string(c.imageBlocks) + ", bad " + std::to_string(c.bad.size()));
    partition_test::PartitionFixture f;
    partition_test::Geometry g;
    g.blocks = 256;
    g.image_blocks = c.imageBlocks;
    g.bad_max = 8;  // R = 246
    BadBlockMgr* scheme = f.Make(kScheme, {}, g);
    ASSERT_NE(scheme, nullptr);
    scheme->Initialize();
    ASSERT_FALSE(f.Scan({c.bad, c.bad, c.bad, c.bad}));
    const std::vector<u32> off = f.Disabled();
    std::vector<int> owner(256, -1);
    for (u32 log = 0; log < scheme->NumBlocksProgGet(); ++log) {
      if (IsBad(off, log)) continue;
      u32 phys[4];
      scheme->BlockNumTranslate(log, phys);
      ASSERT_LT(phys[0], 256u) << "logical " << log;
      EXPECT_EQ(owner[phys[0]], -1) << "logical " << log << " and " << owner[phys[0]] << " on block " << phys[0];
      owner[phys[0]] = int(log);
    }
  }
}

}  // namespace
