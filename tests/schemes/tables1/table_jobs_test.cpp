// Whole four-socket jobs of the table-block, remap-table and list-page
// schemes (0x35, 0x48, 0x0B, 0x27): every socket's device read back and
// compared with the layout the test computes itself from the socket's bad
// blocks (placement, table and list pages, the list page's CRC).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/scheme_job.h"
#include "image_page.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;
using Bytes = std::vector<u8>;

// Small pages, so that devices of many blocks stay small.
nand::Geometry Page512(u32 blocks) {
  nand::Geometry g;
  g.mainBytes = 512;
  g.spareBytes = 16;
  g.pagesPerBlock = 32;
  g.blocks = blocks;
  return g;
}

// Fewer pages a block (32 at least).
nand::Geometry Sparse(nand::Geometry g, u32 pagesPerBlock) {
  g.pagesPerBlock = pagesPerBlock;
  return g;
}

bool IsBad(const std::vector<u32>& bad, u32 b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); }

// The n-th good block (from 0) at or above start.
u32 NthGood(const std::vector<u32>& bad, u32 n, u32 start = 0) {
  for (u32 b = start;; ++b)
    if (!IsBad(bad, b) && n-- == 0) return b;
}

using tables1::ImagePage;

// ---- Mode4 / Mode5 -------------------------------------------------------

struct ModeStyle {
  u32 id;
  const char* name;
  bool wide_count;
};
const ModeStyle kMode4 = {0x35, "NAND128MMODE4", false};
const ModeStyle kMode5 = {0x48, "NAND002GMODE5", true};

Bytes ModeTablePage(const ModeStyle& s, const nand::Geometry& g, std::vector<u32> bad) {
  std::sort(bad.begin(), bad.end());
  Bytes p(g.pageBytes(), 0xFF);
  std::memcpy(p.data(), s.name, 13);
  p[13] = 0;
  const u32 count = u32(bad.size()) + 1;
  p[16] = u8(count);
  p[17] = s.wide_count ? u8(count >> 8) : 0;
  p[18] = 0;
  u32 at = 19;
  if (s.wide_count) p[at++] = 0;
  for (u32 b : bad) {
    p[at++] = u8(b);
    p[at++] = u8(b >> 8);
  }
  return p;
}

// Every socket: the table block (offset 0) on its first good block, image
// block a (0xFF past the image's end) on good block a + offset + 1 for the
// `blocks` blocks placed, every other good block erased; the read-back
// equals the image.
void CheckModeLayout(const ModeStyle& s, const Job& job, const Result& r, u32 offset, u32 blocks) {
  const nand::Geometry& g = job.geometry;
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
    std::vector<bool> written(g.blocks, false);
    if (offset == 0) {
      const u32 t = NthGood(bad, 0);
      written[t] = true;
      const Bytes table = ModeTablePage(s, g, bad);
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) ASSERT_EQ(r.page(n, t, pg), table) << "table page " << pg;
    }
    for (u32 a = 0; a < blocks; ++a) {
      const u32 phys = NthGood(bad, a + offset + 1);
      written[phys] = true;
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg)
        ASSERT_EQ(r.page(n, phys, pg), ImagePage(job, a, pg)) << "image block " << a << " page " << pg;
    }
    for (u32 b = 0; b < g.blocks; ++b)
      if (!written[b] && !IsBad(bad, b)) {
        EXPECT_TRUE(r.blockErased(n, b)) << "block " << b;
      }
    // read back over the image's blocks, up to the blocks placed
    const Bytes& back = r.readBack[size_t(n - 1)];
    ASSERT_EQ(back.size() % g.pageBytes(), 0u);
    for (size_t at = 0; at < std::min<size_t>(back.size(), size_t(blocks) * g.blockBytes()); at += g.pageBytes()) {
      const u32 row = u32(at / g.pageBytes());
      ASSERT_TRUE(std::equal(back.begin() + long(at), back.begin() + long(at + g.pageBytes()),
                             ImagePage(job, row / g.pagesPerBlock, row % g.pagesPerBlock).begin()))
          << "read back page " << row;
    }
  }
}

Job ModeJob(const ModeStyle& s, u32 imageBlocks) {
  Job job;
  job.scheme = s.id;
  job.badBlockMax = 4;
  job.image = scheme_job::MakeImage(job.geometry, imageBlocks, s.id);
  job.socket(2).factoryBad = {1};
  job.socket(3).factoryBad = {2, 5, 9};
  job.socket(4).factoryBad = {3, 4, 40, 63};
  return job;
}

class ModeJobs : public testing::TestWithParam<ModeStyle> {};

TEST_P(ModeJobs, TableBlockOnEachSocketsFirstGoodBlockAndTheImageBehindIt) {
  const ModeStyle s = GetParam();
  Job job = ModeJob(s, 6);
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  // The device's 64 blocks less the table block and 4 bad blocks, and the
  // table block.
  EXPECT_EQ(r.programCount, 60u);
  EXPECT_EQ(r.readCount, 59u);
  CheckModeLayout(s, job, r, 0, 59);
  // Mode5 enables the table block (the last program block) for program and
  // erase and commits the maps once; Mode4 leaves the maps alone.
  if (s.wide_count) {
    ASSERT_EQ(r.sectorEnableCalls.size(), 2u);
    EXPECT_EQ(r.sectorEnableCalls[0].op, 1u);
    EXPECT_EQ(r.sectorEnableCalls[0].block, 59u);
    EXPECT_TRUE(r.sectorEnableCalls[0].enable);
    EXPECT_EQ(r.sectorEnableCalls[1].op, 0u);
    EXPECT_EQ(r.sectorEnableCalls[1].block, 59u);
    EXPECT_EQ(r.sectorTableUpdates, 1u);
  } else {
    EXPECT_TRUE(r.sectorEnableCalls.empty());
    EXPECT_EQ(r.sectorTableUpdates, 0u);
  }
}

TEST_P(ModeJobs, OffsetDropsTheTableBlockAndMovesTheImageUp) {
  const ModeStyle s = GetParam();
  Job job = ModeJob(s, 5);
  job.settings["device blocks offset"] = 3u;
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_EQ(r.programCount, 56u);
  EXPECT_EQ(r.readCount, 56u);
  CheckModeLayout(s, job, r, 3, 56);
}

// A whole-device image and a socket with the most bad blocks allowed: the
// image is cut so that its last block still lands on that socket's last
// good block (no error 40 for the whole job).
TEST_P(ModeJobs, WholeDeviceImageFitsASocketWithTheMostBadBlocks) {
  const ModeStyle s = GetParam();
  for (u32 offset : {0u, 2u}) {
    SCOPED_TRACE(offset);
    Job job = ModeJob(s, 64);
    job.settings["device blocks offset"] = offset;
    job.socket(1).factoryBad = {60, 61, 62, 63};
    const Result r = scheme_job::run(job);
    ASSERT_TRUE(r.passed()) << r.summary();
    const u32 k = 64 - offset - 1 - 4;
    EXPECT_EQ(r.readCount, k);
    CheckModeLayout(s, job, r, offset, k);
  }
}

TEST_P(ModeJobs, OffsetPastTheGoodBlocksIsRefused) {
  const ModeStyle s = GetParam();
  for (u32 offset : {60u, 61u, 0xFFFFFFF0u}) {
    Job job = ModeJob(s, 2);
    job.settings["device blocks offset"] = offset;
    const Result r = scheme_job::run(job);
    ASSERT_FALSE(r.errors.empty()) << offset;
    EXPECT_EQ(r.errors[0].code, 553u);
    EXPECT_TRUE(r.blockErased(1, 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, ModeJobs, testing::Values(kMode4, kMode5),
                         [](const testing::TestParamInfo<ModeStyle>& i) {
                           return i.param.wide_count ? std::string("Mode5") : std::string("Mode4");
                         });

// The count field and entries: Mode5's 16-bit count and blocks past 255,
// Mode4's count byte wrapping at 256.
TEST(ModeTablePages, CountFieldAndEntries) {
  {
    Job job;
    job.scheme = kMode5.id;
    job.geometry = Page512(4096);
    job.badBlockMax = 8;
    job.image = scheme_job::MakeImage(job.geometry, 2);
    job.socket(3).factoryBad = {0x0102, 0x0345, 0x0FFF};
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::Erase, scheme_job::Op::Program,
                      scheme_job::Op::PowerDown};
    const Result r = scheme_job::run(job);
    ASSERT_TRUE(r.passed()) << r.summary();
    const Bytes p = r.page(3, 0, 0);
    EXPECT_EQ(Bytes(p.begin() + 16, p.begin() + 28),
              (Bytes{0x04, 0x00, 0x00, 0x00, 0x02, 0x01, 0x45, 0x03, 0xFF, 0x0F, 0xFF, 0xFF}));
    EXPECT_EQ(r.page(1, 0, 5), ModeTablePage(kMode5, job.geometry, {}));
  }
  {
    Job job;
    job.scheme = kMode4.id;
    job.geometry = Sparse(scheme_job::DefaultGeometry(512), 32);
    job.badBlockMax = 256;
    job.image = scheme_job::MakeImage(job.geometry, 2);
    for (u32 b = 2; b <= 256; ++b) job.socket(2).factoryBad.push_back(b);
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::Erase, scheme_job::Op::Program,
                      scheme_job::Op::Verify, scheme_job::Op::PowerDown};
    const Result r = scheme_job::run(job);
    ASSERT_TRUE(r.passed()) << r.summary();
    const Bytes p = r.page(2, 0, 1);
    EXPECT_EQ(p[16], 0x00);  // 256 modulo 256
    EXPECT_EQ(p, ModeTablePage(kMode4, job.geometry, job.socket(2).factoryBad));
    EXPECT_EQ(r.page(2, 1, 0), ImagePage(job, 0, 0));
    EXPECT_EQ(r.page(2, 257, 0), ImagePage(job, 1, 0));
  }
}

// ---- File System style ---------------------------------------------------

struct FsPair {
  u32 bad, replacement;
};

// Entry k of the ascending list gets the (k + 1)-th good block of the top
// m blocks.
std::vector<FsPair> FsPairs(std::vector<u32> bad, u32 dev, u32 m) {
  std::sort(bad.begin(), bad.end());
  std::vector<FsPair> pairs;
  for (size_t k = 0; k < bad.size(); ++k) pairs.push_back({bad[k], NthGood(bad, u32(k), dev - m)});
  return pairs;
}

Bytes FsPage0(const Job& job, const std::vector<FsPair>& pairs, bool bigEndian) {
  Bytes p = ImagePage(job, 0, 0);
  std::fill(p.begin() + 8, p.end(), 0xFF);
  size_t at = 8;
  auto put = [&](u32 v) {
    p[at++] = u8(bigEndian ? v >> 8 : v);
    p[at++] = u8(bigEndian ? v : v >> 8);
  };
  for (const FsPair& e : pairs) {
    put(e.bad);
    put(e.replacement);
  }
  return p;
}

TEST(FsJobs, BadBlocksMovedIntoTheReserveAndThePairsInBlockZeroPageZero) {
  Job job;
  job.scheme = 0x0B;
  job.geometry = Page512(1024);
  job.badBlockMax = 20;
  job.image = scheme_job::MakeImage(job.geometry, 12, 3);
  job.socket(1).factoryBad = {5, 1004, 1006};
  job.socket(3).factoryBad = {1, 2, 11, 1010, 1023};
  // 20 listed with 17 of them in the reserve: the last replacements would
  // lie past the device end, so the socket is failed.
  for (u32 b = 1; b <= 3; ++b) job.socket(4).factoryBad.push_back(b);
  for (u32 b = 1004; b <= 1020; ++b) job.socket(4).factoryBad.push_back(b);
  const Result r = scheme_job::run(job);
  EXPECT_TRUE(r.failed(4)) << r.summary();
  EXPECT_TRUE(r.logged("Reserved block array too small, too many bad blocks, need:20 blocks on DUT1 \n"));
  for (int n = 1; n <= 3; ++n) EXPECT_FALSE(r.failed(n)) << r.summary();
  for (const scheme_job::OpResult& o : r.operations) EXPECT_TRUE(o.ran && !o.fatal) << r.summary();

  // the Part's vector, socket 1
  const std::vector<FsPair> s1 = FsPairs(job.socket(1).factoryBad, 1024, 20);
  ASSERT_EQ(s1.size(), 3u);
  EXPECT_EQ(s1[0].replacement, 1005u);
  EXPECT_EQ(s1[1].replacement, 1007u);
  EXPECT_EQ(s1[2].replacement, 1008u);

  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
    const std::vector<FsPair> pairs = FsPairs(bad, 1024, 20);
    EXPECT_EQ(r.page(n, 0, 0), FsPage0(job, pairs, false));
    for (u32 b = 0; b < 12; ++b) {
      u32 phys = b;
      for (const FsPair& e : pairs)
        if (e.bad == b) phys = e.replacement;
      for (u32 pg = (b == 0 ? 1 : 0); pg < job.geometry.pagesPerBlock; ++pg)
        ASSERT_EQ(r.page(n, phys, pg), ImagePage(job, b, pg)) << "block " << b << " page " << pg;
    }
    // a read job keeps block 0 page 0 as the device holds it
    const Bytes& back = r.readBack[size_t(n - 1)];
    ASSERT_EQ(back.size(), 12 * job.geometry.blockBytes());
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + job.geometry.pageBytes(), r.page(n, 0, 0).begin()));
    EXPECT_TRUE(std::equal(back.begin() + job.geometry.pageBytes(), back.end(),
                           job.image.begin() + job.geometry.pageBytes()));
  }
}

// 16-bit devices store the pairs high byte first when host option 8 is 0.
TEST(FsJobs, PairByteOrderOnSixteenBitDevices) {
  struct Case {
    nand::Geometry g;
    int option8;
    bool bigEndian;
  };
  const Case cases[] = {
      {scheme_job::SmallPage16(1024), 0, true},
      {scheme_job::SmallPage16(1024), 1, false},
      {Page512(1024), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.g.busWidth) + "-bit, option 8 = " + std::to_string(c.option8));
    Job job;
    job.scheme = 0x0B;
    job.geometry = c.g;
    job.badBlockMax = 20;
    job.image = scheme_job::MakeImage(job.geometry, 2, 5);
    job.socket(2).factoryBad = {0x105};
    job.host = [&](host::Host& h) { h.setOption(8, c.option8); };
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::Erase, scheme_job::Op::Program,
                      scheme_job::Op::Verify, scheme_job::Op::PowerDown};
    const Result r = scheme_job::run(job);
    ASSERT_TRUE(r.passed()) << r.summary();
    const std::vector<FsPair> pairs = {{0x105, 1004}};
    EXPECT_EQ(r.page(2, 0, 0), FsPage0(job, pairs, c.bigEndian));
    EXPECT_EQ(r.page(1, 0, 0), FsPage0(job, {}, false));
  }
}

TEST(FsJobs, SmallMapPageRefused) {
  // 528-byte pages hold 130 pairs behind byte 8: a reserve of 131 is refused.
  Job job;
  job.scheme = 0x0B;
  job.geometry = scheme_job::SmallPage16(1024);
  job.badBlockMax = 131;
  job.image = scheme_job::MakeImage(job.geometry, 2);
  const Result r = scheme_job::run(job);
  ASSERT_FALSE(r.errors.empty());
  EXPECT_EQ(r.errors[0].code, 553u);
  job.badBlockMax = 130;
  EXPECT_TRUE(scheme_job::run(job).passed());
}

// ---- Skip CelmoOne -------------------------------------------------------

// The list page's CRC as the scheme's steps say: the register loaded with
// the first four bytes (big-endian) inverted, each further byte shifted in
// bit by bit against 0x04C11DB7, the register inverted at the end.
u32 CelmoCrc(const u8* d, size_t n) {
  u32 reg = ~(u32(d[0]) << 24 | u32(d[1]) << 16 | u32(d[2]) << 8 | d[3]);
  for (size_t i = 4; i < n; ++i)
    for (int k = 7; k >= 0; --k) {
      const bool out = reg & 0x80000000u;
      reg = reg << 1 | ((d[i] >> k) & 1u);
      if (out) reg ^= 0x04C11DB7u;
    }
  return ~reg;
}

TEST(CelmoCrc, CheckValue) {
  const u8 digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(CelmoCrc(digits, 9), 0x74527081u);
}

Bytes CelmoListPage(const nand::Geometry& g, std::vector<u32> bad) {
  std::sort(bad.begin(), bad.end());
  Bytes p(g.pageBytes(), 0xFF);
  auto le = [&](size_t at, u32 v) {
    for (int k = 0; k < 4; ++k) p[at + k] = u8(v >> (8 * k));
  };
  const u8 start[] = {0xCE, 0xFA, 0xAD, 0xBA}, end[] = {0xAF, 0xDE, 0xFE, 0xCA};
  std::copy_n(start, 4, p.begin());
  le(4, u32(bad.size()));
  for (size_t k = 0; k < bad.size(); ++k) le(8 + 4 * k, bad[k] & 0xFFFF);
  std::copy_n(end, 4, p.begin() + long(8 + 4 * bad.size()));
  const u32 m = g.mainBytes;
  le(m == 2048 ? m + 1 : (m & ~3u), CelmoCrc(p.data(), m));
  return p;
}

TEST(CelmoJobs, ListPageInBlockZeroPageFifteenAndTheImageSkipped) {
  for (const nand::Geometry& g : {scheme_job::DefaultGeometry(64), Page512(64)}) {
    SCOPED_TRACE(std::to_string(g.mainBytes) + "-byte pages");
    Job job;
    job.scheme = 0x27;
    job.geometry = g;
    job.badBlockMax = 5;
    job.image = scheme_job::MakeImage(g, 5, 9);
    job.socket(2).factoryBad = {2, 5};
    job.socket(3).factoryBad = {1, 2, 3};  // three early bad blocks: failed once
    job.socket(4).factoryBad = {1, 2, 40, 63};
    const Result r = scheme_job::run(job);
    EXPECT_TRUE(r.failed(3));
    ASSERT_EQ(r.failures.size(), 1u) << r.summary();
    EXPECT_EQ(r.failures[0].mask, 1u << (4 - 3));
    EXPECT_TRUE(r.logged("Too many early bad blocks on Skt3"));
    for (const scheme_job::OpResult& o : r.operations) EXPECT_TRUE(o.ran && !o.fatal && o.result == 0) << r.summary();
    for (int n : {1, 2, 4}) {
      SCOPED_TRACE("socket " + std::to_string(n));
      const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
      EXPECT_EQ(r.page(n, 0, 15), CelmoListPage(g, bad));
      std::vector<bool> written(g.blocks, false);
      for (u32 b = 0; b < 5; ++b) {
        const u32 phys = NthGood(bad, b);
        written[phys] = true;
        for (u32 pg = 0; pg < g.pagesPerBlock; ++pg)
          if (b != 0 || pg != 15) {
            ASSERT_EQ(r.page(n, phys, pg), ImagePage(job, b, pg)) << b << "/" << pg;
          }
      }
      for (u32 b = 0; b < g.blocks; ++b)
        if (!written[b] && !IsBad(bad, b)) {
          EXPECT_TRUE(r.blockErased(n, b)) << b;
        }
      // the read job reads block 0 page 15 as the device holds it
      const Bytes& back = r.readBack[size_t(n - 1)];
      ASSERT_EQ(back.size(), 5 * g.blockBytes());
      EXPECT_TRUE(std::equal(back.begin() + long(15 * g.pageBytes()), back.begin() + long(16 * g.pageBytes()),
                             CelmoListPage(g, bad).begin()));
    }
  }
}

// The fixed bytes of the list page for a few lists.
TEST(CelmoJobs, ListPageVectors) {
  struct Case {
    nand::Geometry g;
    std::vector<u32> bad;
    u32 at;
    Bytes bytes;
  };
  const Case cases[] = {
      {Sparse(scheme_job::DefaultGeometry(512), 32), {}, 0,
       {0xCE, 0xFA, 0xAD, 0xBA, 0, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA, 0xFF}},
      {Sparse(scheme_job::DefaultGeometry(512), 32), {}, 2048, {0xFF, 0xA0, 0x25, 0x62, 0xC5, 0xFF}},
      {Page512(512), {}, 511, {0xFF, 0xB4, 0x03, 0xB6, 0x3E, 0xFF, 0xFF}},
      {Sparse(scheme_job::DefaultGeometry(512), 32), {2, 0x105}, 4,
       {0x02, 0, 0, 0, 0x02, 0, 0, 0, 0x05, 0x01, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA, 0xFF}},
      {Sparse(scheme_job::DefaultGeometry(512), 32), {2, 0x105}, 2048, {0xFF, 0xBA, 0xC0, 0x88, 0xB0, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.g.mainBytes) + " at " + std::to_string(c.at));
    Job job;
    job.scheme = 0x27;
    job.geometry = c.g;
    job.badBlockMax = 8;
    job.image = scheme_job::MakeImage(c.g, 1);
    job.socket(1).factoryBad = c.bad;
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::Erase, scheme_job::Op::Program,
                      scheme_job::Op::PowerDown};
    const Result r = scheme_job::run(job);
    ASSERT_TRUE(r.passed()) << r.summary();
    const Bytes p = r.page(1, 0, 15);
    EXPECT_EQ(Bytes(p.begin() + c.at, p.begin() + c.at + long(c.bytes.size())), c.bytes);
  }
}

TEST(CelmoJobs, EarlyBadBlocksAndRefusals) {
  // two early bad blocks pass
  Job job;
  job.scheme = 0x27;
  job.badBlockMax = 4;
  job.image = scheme_job::MakeImage(job.geometry, 2);
  job.socket(1).factoryBad = {1, 2};
  EXPECT_TRUE(scheme_job::run(job).passed());
  // a list of m_blk_bad_max entries that cannot fit the main area is refused
  job.geometry = Page512(512);
  job.badBlockMax = 126;  // (512 - 12) / 4 = 125
  job.image = scheme_job::MakeImage(job.geometry, 2);
  Result r = scheme_job::run(job);
  ASSERT_FALSE(r.errors.empty());
  EXPECT_EQ(r.errors[0].code, 553u);
  job.badBlockMax = 125;
  EXPECT_TRUE(scheme_job::run(job).passed());
  // refused host memory: 553, whichever of the scheme's buffers it hits
  bool refused = false;
  for (int n = 1; n <= 12; ++n) {
    job.host = [n](host::Host& h) { h.failMallocAt(n); };
    r = scheme_job::run(job);
    for (const host::ErrorReport& e : r.errors)
      if (e.file == "BBMgr_Skip_CelmoOne" && e.message == "No Enough Memory!") refused = true;
  }
  EXPECT_TRUE(refused);
}

}  // namespace
