// "Skip HCC EFFS" (0xA6): the list CRC and the check word against bit-serial
// models and fixed vectors, whole four-socket jobs whose block 0 last page is
// rebuilt by the test, and the refused set-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/image_layout.h"
#include "common/scheme_job.h"
#include "schemes/skip_variants/scheme_fixture.h"
#include "schemes/tables_filesystem/BBMgr_Skip_HCC_EFFS.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;
using Bytes = std::vector<u8>;
using image_layout::ImagePage;
using image_layout::IsBad;
using image_layout::NthGood;

// Bit by bit, least significant bit of each byte first.
u32 SerialCrc(const u8* data, size_t n) {
  u32 reg = 1;
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 8; ++k) {
      const u32 bit = (data[i] >> k) & 1;
      reg = ((reg ^ bit) & 1) ? (reg >> 1) ^ 0x84088000u : reg >> 1;
    }
  return reg;
}

// XOR of (a + 1) x 0xFFFF over the set bits a.
u32 SerialCheckWord(const u8* data, size_t n) {
  u32 w = 0;
  for (u32 a = 0; a < 8 * n; ++a)
    if ((data[a / 8] >> (a % 8)) & 1) w ^= (a + 1) * 0xFFFFu;
  return w;
}

u32 Le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

u32 SchemeCrc(const Bytes& d) {
  u8 out[4];
  BBMgr_Skip_HCC_EFFS::CalculateECC_Page63_CRC32(out, const_cast<u8*>(d.data()), d.size());
  return Le32(out);
}
Bytes SchemeCheckWord(const Bytes& d) {
  Bytes out(4);
  BBMgr_Skip_HCC_EFFS::CalculateECC_SpareArea(out.data(), const_cast<u8*>(d.data()), d.size());
  return out;
}

TEST(HccCodes, CrcVectorsAndTheBitSerialModel) {
  const std::string abc = "abc", check = "123456789";
  EXPECT_EQ(SchemeCrc(Bytes(abc.begin(), abc.end())), 0x03794644u);
  EXPECT_EQ(SchemeCrc(Bytes(check.begin(), check.end())), 0x04FC6C0Au);
  u8 out[4];
  BBMgr_Skip_HCC_EFFS::CalculateECC_Page63_CRC32(out, nullptr, 5);
  EXPECT_EQ(Le32(out), 1u);
  BBMgr_Skip_HCC_EFFS::CalculateECC_Page63_CRC32(out, out, 0);
  EXPECT_EQ(Le32(out), 1u);

  std::mt19937 rng(7);
  for (size_t n : {1u, 7u, 8u, 9u, 2040u}) {
    Bytes d(n);
    for (u8& b : d) b = u8(rng());
    EXPECT_EQ(SchemeCrc(d), SerialCrc(d.data(), n)) << n;
    unsigned long reg = 1;
    for (u8 b : d) reg = BBMgr_Skip_HCC_EFFS::CRC32Helper(reg, b);
    EXPECT_EQ(u32(reg), SerialCrc(d.data(), n)) << n;
  }
}

TEST(HccCodes, CheckWordVectorsAndTheBitSerialModel) {
  Bytes bit0(2048, 0);
  bit0[0] = 1;
  EXPECT_EQ(SchemeCheckWord(Bytes(2048, 0)), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(SchemeCheckWord(Bytes(2048, 0xFF)), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(SchemeCheckWord(bit0), (Bytes{0xFF, 0xFF, 0x00, 0x00}));
  std::mt19937 rng(3);
  for (int round = 0; round < 40; ++round) {
    Bytes d(round % 4 == 3 ? 512 : 2048);
    for (u8& b : d) b = u8(rng() >> (round % 2 ? 29 : 0));  // sparse and dense
    const u32 w = SerialCheckWord(d.data(), d.size());
    ASSERT_EQ(SchemeCheckWord(d), (Bytes{u8(w), u8(w >> 8), u8(w >> 16), u8(w >> 24)})) << round;
  }
}

// ---- whole jobs -------------------------------------------------------------


// The list page from the layout: magic, CRC, count and entries, check word, tag.
Bytes ListPage(const nand::Geometry& g, std::vector<u32> bad) {
  std::sort(bad.begin(), bad.end());
  Bytes p(g.pageBytes(), 0xFF);
  const u8 magic[] = {0x42, 0x23, 0x1A, 0xBB}, tag[] = {0x53, 0x74, 0x98, 0x78};
  std::copy_n(magic, 4, p.begin());
  std::copy_n(tag, 4, p.begin() + 2056);
  p[8] = u8(bad.size());
  p[9] = u8(bad.size() >> 8);
  for (size_t j = 0; j < bad.size(); ++j) {
    p[10 + 2 * j] = u8(bad[j]);
    p[11 + 2 * j] = u8(bad[j] >> 8);
  }
  const u32 crc = SerialCrc(p.data() + 8, 2040);
  for (int k = 0; k < 4; ++k) p[4 + k] = u8(crc >> (8 * k));
  const u32 w = SerialCheckWord(p.data(), 2048);
  for (int k = 0; k < 4; ++k) p[2052 + k] = u8(w >> (8 * k));
  return p;
}

Job HccJob() {
  Job job;
  job.scheme = 0xA6;
  job.geometry = scheme_job::DefaultGeometry(320);
  job.image = scheme_job::MakeImage(job.geometry, 6, 0xA6);
  job.socket(2).factoryBad = {5, 300};
  job.socket(3).factoryBad = {2};
  job.socket(4).factoryBad = {1, 3, 7};
  return job;
}

TEST(HccJobs, ListPageOnBlock0AndTheImageSkippedOnEverySocket) {
  const Job job = HccJob();
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  const nand::Geometry& g = job.geometry;
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
    EXPECT_EQ(r.page(n, 0, g.pagesPerBlock - 1), ListPage(g, bad));
    for (u32 a = 0; a < 6; ++a)
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
        if (a == 0 && pg + 1 == g.pagesPerBlock) continue;
        ASSERT_EQ(r.page(n, NthGood(bad, a), pg), ImagePage(job, a, pg)) << "image block " << a << " page " << pg;
      }
    for (u32 b = NthGood(bad, 6); b < g.blocks; ++b)
      if (!IsBad(bad, b)) {
        ASSERT_TRUE(r.blockErased(n, b)) << b;
      }
  }
  // The values the file system's own reader was checked against.
  const Bytes none = r.page(1, 0, 63), two = r.page(2, 0, 63);
  EXPECT_EQ(Bytes(none.begin() + 4, none.begin() + 8), (Bytes{0x7C, 0x8C, 0x68, 0x81}));
  EXPECT_EQ(Bytes(none.begin() + 2052, none.begin() + 2056), (Bytes{0xD9, 0xFF, 0x26, 0x00}));
  EXPECT_EQ(Bytes(two.begin() + 4, two.begin() + 14),
            (Bytes{0xE4, 0xF6, 0xDF, 0x55, 0x02, 0x00, 0x05, 0x00, 0x2C, 0x01}));
  EXPECT_EQ(Bytes(two.begin() + 2052, two.begin() + 2056), (Bytes{0x66, 0x00, 0x66, 0x00}));
}

TEST(HccJobs, RefusedSetUps) {
  struct Case {
    const char* what;
    nand::Geometry geometry;
  };
  const Case cases[] = {
      {"512-byte pages", scheme_job::SmallPage16(64)},
      {"4096-byte pages", scheme_job::Page4096(224, 64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job;
    job.scheme = 0xA6;
    job.geometry = c.geometry;
    job.image = scheme_job::MakeImage(job.geometry, 2);
    const Result r = scheme_job::run(job);
    ASSERT_FALSE(r.errors.empty()) << r.summary();
    EXPECT_EQ(r.errors[0].code, 552u);
    for (int n = 1; n <= 4; ++n) EXPECT_TRUE(r.blockErased(n, 0)) << n;
  }
}

// Built on every socket even when the base checks leave none: the result
// passes through.
struct HccScheme : skipvar::SchemeFixture {};

TEST_F(HccScheme, PagesBuiltWhenNoSocketIsLeft) {
  api.forceMisCompareAnswer(false);
  BadBlockMgr* s = Ready(0xA6, {{{0}, {}, {4}, {}}});
  ASSERT_NE(s, nullptr);
  auto* hcc = dynamic_cast<BBMgr_Skip_HCC_EFFS*>(s);
  ASSERT_NE(hcc, nullptr);
  EXPECT_TRUE(s->BadBlocksReadNotify());
  nand::Geometry g = scheme_job::DefaultGeometry(4096);
  for (int i = 0; i < 4; ++i) {
    std::vector<u32> bad = i == 0 ? std::vector<u32>{0} : i == 2 ? std::vector<u32>{4} : std::vector<u32>{};
    EXPECT_EQ(Bytes(hcc->m_list_page[i], hcc->m_list_page[i] + g.pageBytes()), ListPage(g, bad)) << i;
  }
}

// A list longer than the main area holds (a device maximum above 1019): the
// entries stop at byte 2047 and the count says how many the page holds, so
// that the spare fields stay intact and nothing is written past the page.
TEST_F(HccScheme, LongListStopsAtTheMainAreaEnd) {
  skipvar::Geometry big;
  big.bad_max = 1100;
  BadBlockMgr* s = Ready(0xA6, {{skipvar::Blocks(1, 1060), {}, {}, {}}}, big);
  ASSERT_NE(s, nullptr);
  auto* hcc = dynamic_cast<BBMgr_Skip_HCC_EFFS*>(s);
  ASSERT_NE(hcc, nullptr);
  const nand::Geometry g = scheme_job::DefaultGeometry(4096);
  const Bytes page(hcc->m_list_page[0], hcc->m_list_page[0] + g.pageBytes());
  EXPECT_EQ(page, ListPage(g, skipvar::Blocks(1, 1019)));
  EXPECT_EQ(page[8] | page[9] << 8, 1019);
}

TEST_F(HccScheme, RefusedHostMemoryEndsInitialize) {
  ASSERT_NE(Build(0xA6), nullptr);
  api.failMallocAt(5);  // the base's four lists come first
  const host::ErrorReport e = ErrorOf([&] { obj->Initialize(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.file, "BBMgr_Skip_HCC_EFFS");
}

}  // namespace
