// Whole four-socket jobs of the skip variants, each socket with its own
// factory bad blocks: the devices' pages are checked against the schemes'
// layouts, recomputed here.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "job_check.h"

namespace {

using namespace skipjob;

struct PlainCase {
  const char* name;
  u32 scheme;
  std::map<std::string, scheme_job::Value> settings;
  std::vector<u32> markBytes;  // where the scheme's list looks; empty = spare byte 0
};

void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.name; }

class PlainSkipJob : public ::testing::TestWithParam<PlainCase> {};

// Image block l sits in the socket's l-th good block; nothing else is
// written beside the factory marks, which lie where each scheme's list looks.
TEST_P(PlainSkipJob, ImageOnEachSocketsGoodBlocks) {
  const PlainCase& c = GetParam();
  const BadLists bad = {{{}, {14, 15}, {13}, {11, 12, 21}}};
  Job job = FourSockets(c.scheme, bad, 24);
  // The private area holds 20 of the image's blocks.
  const u32 placed = c.scheme == 0x6B ? 20 : 24;
  job.settings = c.settings;
  for (int n = 1; n <= 4; ++n) job.socket(n).markBytes = c.markBytes;
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  // The host's record gives the device's blocks as the image's.
  EXPECT_EQ(r.programCount, c.scheme == 0x6B ? 20u : 60u);
  for (int n = 1; n <= 4; ++n) {
    const auto& b = bad[size_t(n - 1)];
    Device want(job.geometry, b, c.markBytes);
    for (u32 l = 0; l < placed; ++l) want.putBlock(Good(b, l), job.image, l);
    ExpectDevice(r, n, want);
    const size_t bytes = size_t(placed) * job.geometry.blockBytes();
    ASSERT_GE(r.readBack[size_t(n - 1)].size(), bytes);
    EXPECT_TRUE(std::equal(job.image.begin(), job.image.begin() + bytes, r.readBack[size_t(n - 1)].begin()));
  }
}

const PlainCase kPlain[] = {
    {"Marquent_0x17", 0x17, {}, {}},
    {"Monahans_0xC0", 0xC0, {}, {}},
    {"SpecialMark_0x3C", 0x3C, {{"Bad Block Marker Offset", u32{2}}}, {2048, 2050, 2053}},
    {"Vellicor_0x96", 0x96, {}, {2053}},
    {"JQM_0x92", 0x92, {}, {2048, 2049, 2053}},
    {"RequiredGood_0x5E", 0x5E,
     {{"Required good block area: Start block", u32{30}}, {"Required good block area: Number of blocks", u32{5}}}, {}},
    {"PrivateArea_0x6B", 0x6B, {{"Blocks of Private Area", u32{20}}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Schemes, PlainSkipJob, ::testing::ValuesIn(kPlain),
                         [](const ::testing::TestParamInfo<PlainCase>& i) { return std::string(i.param.name); });

// ---- MLC page skipping ----

struct MlcCase {
  const char* name;
  u32 scheme;
  std::vector<u32> dropped;  // pages of logical block 0 left erased
};
void PrintTo(const MlcCase& c, std::ostream* os) { *os << c.name; }

class MlcJob : public ::testing::TestWithParam<MlcCase> {};

TEST_P(MlcJob, FixedPagesOfTheFirstBlockStayErasedAndReadBackErased) {
  const MlcCase& c = GetParam();
  const BadLists bad = {{{}, {1}, {2, 3}, {5}}};
  Job job = FourSockets(c.scheme, bad, 6);
  job.geometry.pagesPerBlock = 128;
  job.image = scheme_job::MakeImage(job.geometry, 6, c.scheme);
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  const nand::Geometry& g = job.geometry;
  for (int n = 1; n <= 4; ++n) {
    const auto& b = bad[size_t(n - 1)];
    Device want(g, b);
    for (u32 l = 0; l < 6; ++l)
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg)
        if (l != 0 || !Listed(c.dropped, pg)) want.put(Good(b, l), pg, ImagePage(job, l, pg));
    ExpectDevice(r, n, want);
    // Reading returns every page, the dropped ones erased.
    const auto& back = r.readBack[size_t(n - 1)];
    for (u32 pg : {0u, 1u, 2u, 4u, 9u, 10u, 127u}) {
      const auto* src = back.data() + size_t(pg) * g.pageBytes();
      const std::vector<u8> page(src, src + g.pageBytes());
      EXPECT_EQ(page, Listed(c.dropped, pg) ? std::vector<u8>(g.pageBytes(), 0xFF)
                                            : std::vector<u8>(ImagePage(job, 0, pg), ImagePage(job, 0, pg) + g.pageBytes()))
          << pg;
    }
  }
}

const MlcCase kMlc[] = {
    {"MLC_0x62", 0x62, {2, 3, 4, 5, 126, 127}},
    {"MLC2_0x8A", 0x8A, {4, 5, 6, 7, 8, 9, 126, 127}},
    {"MLC4_0xB0", 0xB0, {4, 5, 6, 7, 8, 9, 126, 127}},
    {"MLC5_0xBA", 0xBA, {4, 5, 6, 7, 8, 9, 126, 127}},
};

INSTANTIATE_TEST_SUITE_P(Schemes, MlcJob, ::testing::ValuesIn(kMlc),
                         [](const ::testing::TestParamInfo<MlcCase>& i) { return std::string(i.param.name); });

TEST(BlankPageJob, BlankPagesAreLeftOutAndAPageWithOneSpareByteIsWritten) {
  const BadLists bad = {{{}, {1}, {}, {0 + 2}}};
  Job job = FourSockets(0x8B, bad, 4);
  const nand::Geometry& g = job.geometry;
  // Image block 1: page 0 blank, page 1 blank but for its last spare byte.
  std::fill_n(job.image.begin() + g.blockBytes(), 2 * g.pageBytes(), 0xFF);
  job.image[g.blockBytes() + 2 * g.pageBytes() - 1] = 0x3C;
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  for (int n = 1; n <= 4; ++n) {
    const auto& b = bad[size_t(n - 1)];
    Device want(g, b);
    for (u32 l = 0; l < 4; ++l) want.putBlock(Good(b, l), job.image, l);
    ExpectDevice(r, n, want);
    EXPECT_EQ(r.spare(n, Good(b, 1), 1, g.spareBytes - 1, 1), std::vector<u8>{0x3C});
  }
}

// ---- Protected areas ----

TEST(ProtectedAreaJob, ABadBlockAmongTheFirstTenFailsItsSocketAndListedBadBlocksGetTheEveryPageMark) {
  // Socket 2 has bad block 9 in the protected area.
  const BadLists bad = {{{}, {9, 20}, {10}, {11, 12}}};
  Job job = FourSockets(0x58, bad, 16);
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.errors.empty()) << r.summary();
  ASSERT_EQ(r.failures.size(), 1u) << r.summary();
  EXPECT_EQ(r.failures[0].mask, 0x4);
  EXPECT_EQ(r.failures[0].address, 9u * 4096 + 2048);
  EXPECT_TRUE(r.failed(2));
  const nand::Geometry& g = job.geometry;
  for (int n = 1; n <= 4; ++n) {
    const auto& b = bad[size_t(n - 1)];
    Device want(g, b);
    if (n != 2) {
      for (u32 l = 0; l < 16; ++l) want.putBlock(Good(b, l), job.image, l);
      // Every page of a listed bad block: 0xFF, 0x00 at spare bytes 5, 21, 37, 53.
      for (u32 blk : b)
        for (u32 pg = 0; pg < g.pagesPerBlock; ++pg)
          for (u32 at : {5u, 21u, 37u, 53u}) want.at(blk, pg)[g.mainBytes + at] = 0x00;
    }
    ExpectDevice(r, n, want);
  }
}

TEST(ProtectedAreaJob, RequiredGoodAreaFailsOnlyTheSocketWithABadBlockInIt) {
  const BadLists bad = {{{}, {19}, {20}, {3}}};
  Job job = FourSockets(0x5E, bad, 24);
  job.settings = {{"Required good block area: Start block", u32{10}},
                  {"Required good block area: Number of blocks", u32{10}}};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.errors.empty()) << r.summary();
  ASSERT_EQ(r.failures.size(), 1u) << r.summary();
  EXPECT_EQ(r.failures[0].address, 19u * 4096 + 2048);
  for (int n = 1; n <= 4; ++n) {
    const auto& b = bad[size_t(n - 1)];
    Device want(job.geometry, b);
    if (n != 2)
      for (u32 l = 0; l < 24; ++l) want.putBlock(Good(b, l), job.image, l);
    ExpectDevice(r, n, want);
  }
}

}  // namespace
