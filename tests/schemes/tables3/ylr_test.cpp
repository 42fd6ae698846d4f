// "YLR NAND Training" 0x94: the spare words against a bitwise model and
// their vector; whole four-socket jobs over the whole device read back
// against the replacements and the tables laid over the image pages, as the
// test computes them; shortages and refused settings.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "schemes/tables_filesystem/BBMgr_MTK_YLR.h"
#include "table_util.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;
using namespace table3;

constexpr u32 kScheme = 0x94;

// P low, P high, Q low, Q high of a 256-byte chunk (11 address bits).
Bytes ChunkWords(const u8* d) {
  const BitParities par = LineParitiesBitwise(d, 256, 11);
  return {u8(par.p), u8(par.p >> 8), u8(par.q), u8(par.q >> 8)};
}

TEST(YlrCode, VectorAndBitwiseModel) {
  Bytes page(2048 + 64, 0x00), spare(64, 0xFF);
  page[0] = 0x01;  // chunk 0, bit 0
  BBMgr_MTK_YLR::UpdateECCLargeBlk(page.data(), spare.data());
  EXPECT_EQ(Bytes(&spare[8], &spare[12]), (Bytes{0x00, 0x00, 0xFF, 0x07}));
  EXPECT_EQ(Bytes(&spare[12], &spare[16]), (Bytes{0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(&spare[0], &spare[8]), Bytes(8, 0xFF));
  std::mt19937 rng(8);
  for (int n = 0; n < 50; ++n) {
    for (u8& v : page) v = u8(rng());
    std::fill(spare.begin(), spare.end(), 0xFF);
    BBMgr_MTK_YLR::UpdateECCLargeBlk(page.data(), spare.data());
    for (u32 c = 0; c < 8; ++c) {
      const u32 at = 16 * (c / 2) + 8 + 4 * (c % 2);
      ASSERT_EQ(Bytes(&spare[at], &spare[at + 4]), ChunkWords(&page[256 * c])) << "buffer " << n << " chunk " << c;
      const Bytes w = ChunkWords(&page[256 * c]);
      EXPECT_EQ(BBMgr_MTK_YLR::calculate_ecc1(&page[256 * c], 256), Le16(&w[0]));
      EXPECT_EQ(BBMgr_MTK_YLR::calculate_ecc2(&page[256 * c], 256), Le16(&w[2]));
    }
    for (u32 g = 0; g < 4; ++g) EXPECT_EQ(Bytes(&spare[16 * g], &spare[16 * g + 8]), Bytes(8, 0xFF));
  }
}

struct Layout {
  u32 rba = 0;
  u32 tables[2] = {};                     // highest, second-highest good block
  std::vector<std::pair<u32, u32>> repl;  // bad data block -> replacement
  u32 nextFree = 0;
};

// The reserve is the top N + 2 blocks; each bad data block takes the next
// good block up from its start.
Layout Expect(std::vector<u32> bad, u32 dev, u32 n) {
  std::sort(bad.begin(), bad.end());
  Layout l;
  l.rba = dev - n - 2;
  l.tables[0] = GoodDown(bad, 0, dev - 1);
  l.tables[1] = GoodDown(bad, 1, dev - 1);
  u32 k = 0;
  for (u32 b : bad)
    if (b < l.rba) l.repl.push_back({b, GoodUp(bad, k++, l.rba)});
  l.nextFree = k ? l.repl.back().second + 1 : l.rba;
  return l;
}

u32 Translate(const Layout& l, u32 b) {
  for (const auto& e : l.repl)
    if (e.first == b) return e.second;
  return b;
}

// The image page with the socket's table fields and, on pages 0, 3 and 4,
// fresh spare words.
Bytes TablePage(const Job& job, const Layout& l, u32 block, u32 pg, u32 n, u32 maskBytes) {
  const nand::Geometry& g = job.geometry;
  Bytes p = ImagePage(job, block, pg);
  if (pg == 0) {
    PutLe16(&p[12], l.nextFree);
  } else if (pg == 3) {
    std::fill(p.begin(), p.begin() + maskBytes, 0xFF);
    for (const auto& e : l.repl) p[e.first / 8] &= u8(~(1u << (e.first % 8)));
  } else if (pg == 4) {
    std::fill(p.begin(), p.begin() + n, 0xFF);
    for (size_t i = 0; i < l.repl.size(); ++i) PutLe16(&p[2 * i], l.repl[i].first);
  } else {
    return p;
  }
  for (u32 c = 0; c < 8; ++c) {
    const Bytes w = ChunkWords(&p[256 * c]);
    std::copy(w.begin(), w.end(), p.begin() + g.mainBytes + 16 * (c / 2) + 8 + 4 * (c % 2));
  }
  return p;
}

Job YlrJob(u32 n, u32 maskBytes) {
  Job job;
  job.scheme = kScheme;
  job.geometry = Page2048(256);
  job.settings["Bad Block Table Size"] = n;
  job.settings["Bit Mask Table Size"] = maskBytes;
  return job;
}

TEST(YlrJob, TablesLaidOverTheImageOnFourSockets) {
  Job job = YlrJob(16, 30);  // reserve 238-255, data blocks 0-237
  job.image = scheme_job::MakeImage(job.geometry, 256, 14);
  job.readBlocks = 256;
  job.socket(2).factoryBad = {10, 20, 238};
  job.socket(3).factoryBad = {5, 255};
  job.socket(4).factoryBad = {3, 100, 250, 252};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  const nand::Geometry& g = job.geometry;

  // The cases' numbers.
  const Layout s2 = Expect(job.socket(2).factoryBad, 256, 16);
  EXPECT_EQ(s2.repl, (std::vector<std::pair<u32, u32>>{{10, 239}, {20, 240}}));
  EXPECT_EQ(s2.nextFree, 241u);
  const Bytes list2 = r.page(2, 255, 4);
  EXPECT_EQ(Bytes(list2.begin(), list2.begin() + 6), (Bytes{0x0A, 0x00, 0x14, 0x00, 0xFF, 0xFF}));
  const Layout s3 = Expect(job.socket(3).factoryBad, 256, 16);
  EXPECT_EQ(s3.tables[0], 254u);
  EXPECT_EQ(s3.tables[1], 253u);

  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
    const Layout l = Expect(bad, 256, 16);
    std::vector<bool> holds(256, false);
    for (u32 b = 0; b < 238; ++b) {
      holds[Translate(l, b)] = true;
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
        ASSERT_EQ(r.page(n, Translate(l, b), pg), ImagePage(job, b, pg)) << "block " << b << " page " << pg;
        ASSERT_EQ(ReadBackPage(r, n, b, pg), ImagePage(job, b, pg)) << "read back " << b << " page " << pg;
      }
    }
    for (u32 t = 0; t < 2; ++t) {
      const u32 logical = 255 - t;
      holds[l.tables[t]] = true;
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
        const Bytes want = TablePage(job, l, logical, pg, 16, 30);
        ASSERT_EQ(r.page(n, l.tables[t], pg), want) << "table block " << logical << " page " << pg;
        ASSERT_EQ(ReadBackPage(r, n, logical, pg), want) << "read back " << logical << " page " << pg;
      }
    }
    // The image's blocks 238-253 have no place.
    for (u32 b = 0; b < 256; ++b)
      if (!holds[b] && !IsBad(bad, b)) {
        ASSERT_TRUE(r.blockErased(n, b)) << "block " << b;
      }
  }
}

// More bad data blocks than the list's N / 2 entries fail the socket only.
TEST(YlrJob, OverflowFailsTheSocket) {
  Job job = YlrJob(4, 32);  // reserve 250-255, the list 2 entries
  job.image = scheme_job::MakeImage(job.geometry, 4, 15);
  job.socket(1).factoryBad = {1, 2, 3};        // 3 entries
  job.socket(2).factoryBad = {7, 8, 9, 252};  // 3 entries, 4 listed
  job.socket(3).factoryBad = {1, 2};
  const Result r = scheme_job::run(job);
  for (const scheme_job::OpResult& o : r.operations) EXPECT_TRUE(o.ran && !o.fatal) << r.summary();
  EXPECT_TRUE(r.failed(1));
  EXPECT_TRUE(r.failed(2));
  EXPECT_FALSE(r.failed(3));
  EXPECT_FALSE(r.failed(4));
  EXPECT_TRUE(r.logged("Bad block Table overflow : 3 bad blocks on DUT4 \n"));
  EXPECT_TRUE(r.logged("Bad block Table overflow : 4 bad blocks on DUT3 \n"));
  EXPECT_EQ(r.page(3, 250, 0), ImagePage(job, 1, 0));
  EXPECT_EQ(r.page(3, 251, 0), ImagePage(job, 2, 0));
}

TEST(YlrJob, RefusedSettings) {
  struct Case {
    const char* what;
    std::optional<u32> n;
    u32 maskBytes;
    const char* message;
  };
  const Case cases[] = {
      {"N missing", std::nullopt, 32, "Missing parameter: Bad Block Table Size"},
      {"N past the device", 255, 32, "RBA area exceeds device size."},
      {"N over the whole device", 300, 32, "RBA area exceeds device size."},
      {"N = D - 2", 254, 32, "UBA start block is in RBA area."},
      {"N = 0", 0, 32, "Invalid setting for \"Bad Block Table Size\""},
      {"mask short of the data blocks", 16, 29, "Invalid setting for \"Bit Mask Table Size\""},
      {"mask past the page", 16, 2049, "Invalid setting for \"Bit Mask Table Size\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = YlrJob(0, c.maskBytes);
    if (c.n)
      job.settings["Bad Block Table Size"] = *c.n;
    else
      job.settings.erase("Bad Block Table Size");
    job.image = scheme_job::MakeImage(job.geometry, 1);
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::PowerDown};
    const Result r = scheme_job::run(job);
    ASSERT_FALSE(r.errors.empty()) << r.summary();
    EXPECT_EQ(r.errors[0].code, 553u);
    EXPECT_EQ(r.errors[0].message, c.message);
  }
  // The smallest mask and the page-sized one are taken.
  for (u32 maskBytes : {30u, 2048u}) {
    Job job = YlrJob(16, maskBytes);
    job.image = scheme_job::MakeImage(job.geometry, 1);
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::PowerDown};
    EXPECT_TRUE(scheme_job::run(job).passed()) << maskBytes;
  }
}

// A 512-byte-page device: the fields laid over the image pages of both
// table blocks, the image's spare kept under them.
TEST(YlrJob, SmallPagesKeepTheImagesSpare) {
  Job job = YlrJob(16, 30);
  job.geometry.mainBytes = 512;
  job.geometry.spareBytes = 16;
  job.image = scheme_job::MakeImage(job.geometry, 256, 31);
  job.socket(2).factoryBad = {10, 255};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  // RBA = 238; socket 2: 10 -> 238, next free 239, tables on 254 and 253
  // (logical 255 and 254)
  for (u32 blk : {254u, 253u}) {
    const u32 img = blk == 254 ? 255 : 254;
    Bytes want = ImagePage(job, img, 0);
    PutLe16(&want[12], 239);
    EXPECT_EQ(r.page(2, blk, 0), want) << "block " << blk;
    want = ImagePage(job, img, 3);
    std::fill(want.begin(), want.begin() + 30, 0xFF);
    want[1] = 0xFB;
    EXPECT_EQ(r.page(2, blk, 3), want) << "block " << blk;
    want = ImagePage(job, img, 4);
    std::fill(want.begin(), want.begin() + 16, 0xFF);
    PutLe16(&want[0], 10);
    EXPECT_EQ(r.page(2, blk, 4), want) << "block " << blk;
    EXPECT_EQ(r.page(2, blk, 1), ImagePage(job, img, 1)) << "block " << blk;
  }
}

}  // namespace
