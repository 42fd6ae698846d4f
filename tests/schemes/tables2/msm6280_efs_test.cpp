// "Qualcomm MSM6280 EFS style" (0x38): its check after the scan (the gap
// F - C limits a socket's bad blocks, a bad block F is no failure of its
// own), and a whole four-socket job read back against the test's own
// two-part placement.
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

constexpr u32 kId = 0x38;

struct Msm6280 : skipvar::SchemeFixture {};

TEST_F(Msm6280, GapLimitsTheBadBlocks) {
  struct Case {
    const char* what;
    std::vector<u32> bad;
    const char* line;  // nullptr: the socket passes
  };
  const Case cases[] = {
      {"four bad blocks", {1, 2, 3, 4}, "Reserved block array too small, need:4 blocks on DUT4 \n"},
      {"three below F", {1, 2, 3}, nullptr},
      {"a bad block at F counts only", {1, 2, 1023}, nullptr},
      {"four with F", {1, 2, 1023, 2000}, "Reserved block array too small, need:4 blocks on DUT4 \n"},
      {"three above F", {1500, 2000, 2500}, nullptr},
  };
  api.keepSocketsOnMisCompare(true);
  api.setSetting("EFS: Device Start block", 1023);
  api.setSetting("EFS: Boot/Code Partition Size", 1020);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = api.misCompares().size(), lines = api.eventLog().size();
    ASSERT_NE(Ready(kId, {{c.bad, {}, {}, {}}}), nullptr);
    EXPECT_EQ(api.misCompares().size() - before, c.line ? 1u : 0u);
    if (c.line) {
      EXPECT_TRUE(Logged(c.line));
      EXPECT_EQ(api.misCompares().back().mask, 0x1);
      EXPECT_EQ(api.misCompares().back().op, AlgorithmTypes::READ);
      EXPECT_EQ(api.misCompares().back().data, 1u);
    }
    for (size_t k = lines; k < api.eventLog().size(); ++k)
      EXPECT_EQ(api.eventLog()[k].find("Device FS Start block is bad"), std::string::npos);
  }
}

// 81 bad blocks against a maximum of 80: the base check fails the socket
// first and cuts its list to 80, so the scheme's own line cannot name 81.
TEST_F(Msm6280, TheBaseCheckCatchesMoreThanTheMaximum) {
  api.keepSocketsOnMisCompare(true);
  ASSERT_NE(Ready(kId, {{skipvar::Blocks(1, 81), {}, {}, {}}}), nullptr);
  EXPECT_TRUE(Logged("To many bad blocks on Skt4, need:82 blocks"));
  for (const std::string& l : api.eventLog()) EXPECT_EQ(l.find("Reserved block array too small"), std::string::npos);
  ASSERT_EQ(api.misCompares().size(), 1u);
}

TEST_F(Msm6280, NoSocketLeftEndsThePowerUp) {
  api.forceMisCompareAnswer(false);
  Build(kId);
  obj->Initialize();
  EXPECT_TRUE(Report({{{}, skipvar::Blocks(1, 124), {}, {}}}));
}

// ---- whole job ------------------------------------------------------------


// C = 36, F = image FS start = 40: the gap allows 4 bad blocks.
TEST(Msm6280Jobs, CodeAndFileSystemPartsOnEachSocketsGoodBlocks) {
  Job job;
  job.scheme = kId;
  job.badBlockMax = 8;
  job.settings["EFS: Device Start block"] = 40u;
  job.settings["EFS: Image Start block"] = 40u;
  job.settings["EFS: Boot/Code Partition Size"] = 36u;
  job.image = scheme_job::MakeImage(job.geometry, 48, kId);
  job.socket(2).factoryBad = {3, 40};        // F bad: the FS part starts on 41
  job.socket(3).factoryBad = {1, 2, 3, 4, 5};  // more than the gap
  job.socket(4).factoryBad = {10, 38, 50, 60};
  const Result r = scheme_job::run(job);
  EXPECT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_TRUE(r.logged("Reserved block array too small, need:5 blocks on DUT3 \n"));
  EXPECT_EQ(r.failedSockets, 0x2);
  const nand::Geometry& g = job.geometry;
  for (int n : {1, 2, 4}) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
    std::vector<bool> written(g.blocks, false);
    auto check = [&](u32 a, u32 phys) {
      written[phys] = true;
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg)
        ASSERT_EQ(r.page(n, phys, pg), ImagePage(job, a, pg)) << "image block " << a << " page " << pg;
    };
    for (u32 a = 0; a < 36; ++a) check(a, NthGood(bad, a, 0));
    for (u32 a = 40; a < 48; ++a) check(a, NthGood(bad, a - 40, 40));
    for (u32 b = 0; b < g.blocks; ++b)
      if (!written[b] && !IsBad(bad, b)) {
        ASSERT_TRUE(r.blockErased(n, b)) << b;
      }
  }
  for (u32 b = 6; b < g.blocks; ++b) ASSERT_TRUE(r.blockErased(3, b)) << b;
}

}  // namespace
