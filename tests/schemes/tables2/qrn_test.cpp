// The QRN boot-area schemes (0x7F, 0xA9): the replacement rule, the two
// rejection checks and the geometry table through the registry, and whole
// four-socket jobs whose devices are read back against the test's own
// placement (the k-th bad block of the data part on the (k + 1)-th good
// block counted down from N - 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/image_layout.h"
#include "common/scheme_job.h"
#include "schemes/skip_variants/scheme_fixture.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;
using Bytes = std::vector<u8>;
using image_layout::ImagePage;
using image_layout::IsBad;
using image_layout::NthGood;

constexpr u32 kPlain = 0x7F;
constexpr u32 kConfig = 0xA9;


// Physical block of each data-part block 0 to N - M - 1.
std::vector<u32> BootPlacement(const std::vector<u32>& bad, u32 N, u32 M) {
  std::vector<u32> spare;  // good reserve blocks, highest first
  for (u32 b = N; b-- > N - M;)
    if (!IsBad(bad, b)) spare.push_back(b);
  std::vector<u32> place;
  size_t used = 0;
  for (u32 j = 0; j < N - M; ++j) place.push_back(IsBad(bad, j) ? spare.at(used++) : j);
  return place;
}

struct QrnScheme : skipvar::SchemeFixture {};

TEST_F(QrnScheme, BadDataBlocksTakeTheReserveFromTheTopDown) {
  struct Case {
    std::vector<u32> bad;
    std::vector<std::pair<u32, u32>> moved;  // logical -> physical
  };
  const Case cases[] = {
      {{5, 10}, {{5, 511}, {10, 510}}},
      {{5, 10, 510, 511}, {{5, 509}, {10, 508}}},
      {{5, 509}, {{5, 511}}},
      {{0, 479, 480, 500}, {{0, 511}, {479, 510}}},
  };
  for (u32 id : {kPlain, kConfig})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(id) + " / " + std::to_string(c.bad.front()) + "+" + std::to_string(c.bad.size()));
      ASSERT_NE(Ready(id, {{{}, c.bad, {}, {}}}), nullptr);
      for (u32 log = 0; log < 480; ++log) {
        u32 want = log;
        for (const auto& [l, p] : c.moved)
          if (l == log) want = p;
        ASSERT_EQ(Translate(log)[1], want) << log;
        ASSERT_EQ(Translate(log)[0], log) << log;
      }
      EXPECT_EQ(obj->NumBlocksProgGet(), 480u);
    }
}

TEST_F(QrnScheme, GeometryTable) {
  struct Case {
    u32 main_words, pages;
    u32 prog;  // N - M, or 0: no row
  };
  const Case cases[] = {{512, 32, 992}, {2048, 64, 480}, {4096, 64, 240}, {1024, 64, 0}, {2048, 32, 0}};
  for (u32 id : {kPlain, kConfig})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.main_words) + " x " + std::to_string(c.pages));
      skipvar::Geometry g;
      g.main_words = c.main_words;
      g.pages = c.pages;
      if (c.prog == 0) {
        const host::ErrorReport e = ErrorOf([&] { Build(id, g); });
        EXPECT_EQ(e.code, 40u);
        EXPECT_EQ(e.message, "Device with these parameters is not found in table");
        EXPECT_EQ(e.file, id == kPlain ? "BBMgr_QRN_No_Map" : "BBMgr_QRN_No_Map_Config");
        EXPECT_EQ(PoolLive(), 0u);
        continue;
      }
      ASSERT_NE(Build(id, g), nullptr);
      EXPECT_EQ(obj->NumBlocksProgGet(), c.prog);
      g.img_blocks = 7;
      ASSERT_NE(Build(id, g), nullptr);
      EXPECT_EQ(obj->NumBlocksProgGet(), 7u);
    }
}

// Replacements count down from N - 1, so the device must reach N blocks:
// below that a bad data block would be sent past the device's end.
TEST_F(QrnScheme, DeviceBelowTheBootAreaIsRefused) {
  struct Case {
    u32 main_words, pages, N;
  };
  const Case cases[] = {{512, 32, 1024}, {2048, 64, 512}, {4096, 64, 256}};
  for (u32 id : {kPlain, kConfig})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(id) + ": " + std::to_string(c.main_words) + " x " + std::to_string(c.pages));
      skipvar::Geometry g;
      g.main_words = c.main_words;
      g.pages = c.pages;
      g.dev_blocks = g.img_blocks = c.N - 1;
      ASSERT_NE(Build(id, g), nullptr);
      const host::ErrorReport e = ErrorOf([&] { obj->Initialize(); });
      EXPECT_EQ(e.code, 552u);
      EXPECT_EQ(e.message, "Device smaller than the boot area");
      EXPECT_EQ(e.file, id == kPlain ? "BBMgr_QRN_No_Map" : "BBMgr_QRN_No_Map_Config");
      g.dev_blocks = g.img_blocks = c.N;
      ASSERT_NE(Build(id, g), nullptr);
      obj->Initialize();
      EXPECT_EQ(obj->NumBlocksProgGet(), c.N - (c.N == 256 ? 16 : 32));
    }
}

TEST_F(QrnScheme, RejectedSocketsAndTheReserveRunningOut) {
  std::vector<u32> twelveBelowThirtyAbove = skipvar::Blocks(100, 12), thirtyThreeInData = skipvar::Blocks(1, 33);
  const std::vector<u32> above = skipvar::Blocks(600, 30);
  twelveBelowThirtyAbove.insert(twelveBelowThirtyAbove.end(), above.begin(), above.end());
  struct Case {
    const char* what;
    u32 id;
    int allowed;  // -1: no setting
    std::vector<u32> bad;
    const char* line;      // the rejection line, or nullptr
    bool reserveRunsOut;   // error 40 "Too many bad blocks in Device"
  };
  const Case cases[] = {
      {"config: 12 below N against 10", kConfig, 10, twelveBelowThirtyAbove,
       "Too many bad blocks in Boot Storage Area of SKT4 (12 bad blks)", false},
      {"plain: all 42 against 32", kPlain, -1, twelveBelowThirtyAbove, "Too many bad blocks in SKT4 (42 bad blks)",
       false},
      {"config: 12 below N against 12", kConfig, 12, twelveBelowThirtyAbove, nullptr, false},
      {"plain: 33 in the data part", kPlain, -1, thirtyThreeInData, "Too many bad blocks in SKT4 (33 bad blks)", false},
      {"config: 33 in the data part against the default 32", kConfig, -1, thirtyThreeInData,
       "Too many bad blocks in Boot Storage Area of SKT4 (33 bad blks)", false},
      {"config: 33 in the data part against 40", kConfig, 40, thirtyThreeInData, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    api.keepSocketsOnMisCompare(true);
    const size_t before = api.misCompares().size();
    if (c.allowed >= 0)
      api.setSetting("# of Allowable Bad Blocks in Boot Area", u32(c.allowed));
    else
      api.removeSetting("# of Allowable Bad Blocks in Boot Area");
    ASSERT_NE(Build(c.id), nullptr);
    obj->Initialize();
    if (c.reserveRunsOut) {
      const host::ErrorReport e = ErrorOf([&] { Report({{c.bad, {5}, {}, {}}}); });
      EXPECT_EQ(e.code, 40u);
      EXPECT_EQ(e.message, "Too many bad blocks in Device");
      continue;
    }
    EXPECT_FALSE(Report({{c.bad, {5}, {}, {}}}));
    ASSERT_EQ(api.misCompares().size() - before, c.line ? 1u : 0u);
    if (c.line) {
      EXPECT_TRUE(Logged(c.line));
      const host::MisCompareReport& m = api.misCompares().back();
      EXPECT_EQ(m.mask, 0x1);
      EXPECT_EQ(m.op, AlgorithmTypes::READ);
      EXPECT_EQ(m.address, 0u);
      EXPECT_EQ(m.data, 1u);
    }
    EXPECT_EQ(Translate(5)[1], 511u);  // the other sockets are mapped
  }
}

// ---- whole jobs -------------------------------------------------------------

Job QrnJob(u32 id) {
  Job job;
  job.scheme = id;
  job.geometry = scheme_job::DefaultGeometry(544);
  job.badBlockMax = 40;
  job.image = scheme_job::MakeImage(job.geometry, 8, id);
  job.socket(2).factoryBad = {5};
  job.socket(3).factoryBad = {2, 6, 511};
  job.socket(4).factoryBad = {1, 3, 7, 500, 510, 530};
  return job;
}

void CheckBootArea(const Job& job, const Result& r, int n, u32 imageBlocks) {
  SCOPED_TRACE("socket " + std::to_string(n));
  const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
  const std::vector<u32> place = BootPlacement(bad, 512, 32);
  std::vector<bool> written(job.geometry.blocks, false);
  for (u32 a = 0; a < imageBlocks; ++a) {
    written[place[a]] = true;
    for (u32 pg = 0; pg < job.geometry.pagesPerBlock; ++pg)
      ASSERT_EQ(r.page(n, place[a], pg), ImagePage(job, a, pg)) << "image block " << a << " page " << pg;
  }
  for (u32 b = 0; b < job.geometry.blocks; ++b)
    if (!written[b] && !IsBad(bad, b)) {
      ASSERT_TRUE(r.blockErased(n, b)) << b;
    }
  const Bytes& back = r.readBack[size_t(n - 1)];
  ASSERT_EQ(back.size(), size_t(imageBlocks) * job.geometry.blockBytes());
  EXPECT_TRUE(std::equal(back.begin(), back.end(), job.image.begin()));
}

TEST(QrnJobs, ImageInTheBootAreaWithReplacementsFromTheTop) {
  for (u32 id : {kPlain, kConfig}) {
    SCOPED_TRACE(id);
    const Job job = QrnJob(id);
    const Result r = scheme_job::run(job);
    ASSERT_TRUE(r.passed()) << r.summary();
    EXPECT_EQ(r.programCount, 480u);  // the record holds a whole-device image
    for (int n = 1; n <= 4; ++n) CheckBootArea(job, r, n, 8);
    // Program off from the reserve to the device's end, never committed.
    ASSERT_EQ(r.sectorEnableCalls.size(), 544u - 480u);
    for (u32 k = 0; k < r.sectorEnableCalls.size(); ++k)
      ASSERT_EQ(r.sectorEnableCalls[k], (host::SectorEnableCall{1, 480 + k, false})) << k;
    EXPECT_EQ(r.sectorTableUpdates, 0u);
  }
}

TEST(QrnJobs, RejectedSocketFailsAloneAndTheOthersGetTheImage) {
  Job job = QrnJob(kConfig);
  job.settings["# of Allowable Bad Blocks in Boot Area"] = 3u;  // socket 3 has 3 below N, socket 4 has 5
  const Result r = scheme_job::run(job);
  EXPECT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_TRUE(r.logged("Too many bad blocks in Boot Storage Area of SKT4 (5 bad blks)"));
  EXPECT_EQ(r.failedSockets, 0x1);
  for (int n = 1; n <= 3; ++n) CheckBootArea(job, r, n, 8);
  for (u32 b = 0; b < 544; ++b)
    if (!IsBad(job.socket(4).factoryBad, b)) {
      ASSERT_TRUE(r.blockErased(4, b)) << b;
    }
}

// A socket the base checks took out (block 0 bad) that the allowance would
// keep, with more bad data blocks than the reserve holds: it stays out, and
// its shortage does not end the job for the others.
TEST(QrnJobs, SocketOutOfTheJobDoesNotEndItWhenItsReserveRunsOut) {
  Job job = QrnJob(kConfig);
  job.settings["# of Allowable Bad Blocks in Boot Area"] = 40u;
  job.socket(3).factoryBad = skipvar::Blocks(0, 34);  // 34 bad data blocks, 32 in the reserve
  const Result r = scheme_job::run(job);
  EXPECT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_TRUE(r.logged("Block 0 is bad on Skt3"));
  EXPECT_EQ(r.failedSockets, 0x2);
  for (int n : {1, 2, 4}) CheckBootArea(job, r, n, 8);
  for (u32 b = 0; b < 544; ++b)
    if (!IsBad(job.socket(3).factoryBad, b)) {
      ASSERT_TRUE(r.blockErased(3, b)) << b;
    }
}

}  // namespace
