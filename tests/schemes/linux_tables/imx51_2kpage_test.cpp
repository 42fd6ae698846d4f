// "Skip_iMX51_2Kpage" (0xC5): the table pages with the BCH code recomputed
// by the reference encoder, the program map of the byte-sized partitions, the
// set-ups it refuses, and whole four-socket jobs whose dumps are read back
// against the test's own skip and top-down placement of the two tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbt_model.h"
#include "schemes/multipartition/slots_fixture.h"

namespace {

using bbt_model::Bytes;
using bbt_model::Hex;
using scheme_job::Job;
using scheme_job::Result;

constexpr u32 kImx51 = 0xC5;

// Page 0 of a table block: bitmap, 0xFF to 511, pattern at 512-519, BCH at
// 520-527, 0xFF after.
Bytes Imx51Table(const std::vector<u32>& bad, u32 blocks, bool main) {
  Bytes page(2112, 0xFF);
  const Bytes bitmap = bbt_model::Bitmap(bad, blocks / 4);
  std::copy(bitmap.begin(), bitmap.end(), page.begin());
  const Bytes pattern = main ? bbt_model::MainPattern(8) : bbt_model::MirrorPattern(8);
  std::copy(pattern.begin(), pattern.end(), page.begin() + 512);
  const Bytes code = reference_codes::NaiveMx51(Bytes(page.begin(), page.begin() + 520), reference_codes::kGen4, false);
  std::copy(code.begin(), code.end(), page.begin() + 520);
  return page;
}

struct Imx51Pages : slotstest::Fixture {
  Imx51Pages() {
    params.dev_blocks = params.img_blocks = 2048;
    params.blk_bad_max = 40;
  }
  static constexpr u32 kBlockBytes = 64 * 2048;
  void Partitions(const std::vector<std::array<u32, 3>>& parts) {
    api.setSetting("SMP Partition Number", u32(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string n = "SMP Partition " + std::to_string(i + 1);
      api.setSetting(n + " Start", parts[i][0]);
      api.setSetting(n + " End", parts[i][1]);
      api.setSetting(n + " Length", parts[i][2]);
    }
  }
  Bytes Page(u32 block, int s) { return bbt_model::SchemePageZero(scheme, block, s); }
};

TEST_F(Imx51Pages, EmptyTablesCarryTheCodeOfTheirPattern) {
  // the codes of 512 bytes 0xFF and the pattern, from the reference encoder
  Bytes main(520, 0xFF), mirror(520, 0xFF);
  const Bytes mp = bbt_model::MainPattern(8), rp = bbt_model::MirrorPattern(8);
  std::copy(mp.begin(), mp.end(), main.begin() + 512);
  std::copy(rp.begin(), rp.end(), mirror.begin() + 512);
  EXPECT_EQ(reference_codes::NaiveMx51(main, reference_codes::kGen4, false), Hex("53 63 F5 8A C1 18 FF 8F "));
  EXPECT_EQ(reference_codes::NaiveMx51(mirror, reference_codes::kGen4, false), Hex("25 50 13 AD 3D 2D FF 4F "));

  Partitions({});
  MakeInitialized(kImx51);
  // no partition: every block up to D - 3 left out, the last two in
  const auto& calls = api.sectorEnableCalls();
  ASSERT_EQ(calls.size(), 2048u);
  for (u32 b = 0; b < 2048; ++b) EXPECT_EQ(calls[b], (host::SectorEnableCall{1, b, b >= 2046})) << b;
  const bbtest::Lists lists = {std::vector<u32>{}, {4, 5, 6, 7}, {0, 2047}, {9}};
  bbtest::PowerUp(scheme, lists);
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(Page(2047, s), Imx51Table(lists[s], 2048, true)) << s;
    EXPECT_EQ(Page(2046, s), Imx51Table(lists[s], 2048, false)) << s;
  }
  const Bytes none = Page(2047, 0);
  EXPECT_EQ(Bytes(none.begin() + 512, none.begin() + 528),
            Hex("42 62 74 30 01 FF FF FF 53 63 F5 8A C1 18 FF 8F "));
  EXPECT_EQ(Page(2047, 1)[1], 0x00);
  EXPECT_EQ(Page(2047, 1)[0], 0xFF);
  EXPECT_EQ(Page(2047, 2)[511], 0x3F);
  // a second device set shows only its own bad blocks
  const bbtest::Lists other = {std::vector<u32>{100}, {}, {}, {}};
  bbtest::PowerUp(scheme, other);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(Page(2047, s), Imx51Table(other[s], 2048, true)) << s;
}

TEST_F(Imx51Pages, ProgramMapOfBytePartitions) {
  // blocks 0-9 with 1 byte of data, blocks 10-19 with 3.5 blocks of data
  Partitions({{0, 10 * kBlockBytes - 1, 1}, {10 * kBlockBytes, 20 * kBlockBytes - 1, 7 * kBlockBytes / 2}});
  MakeInitialized(kImx51);
  std::vector<int> on(2048, -1);
  for (const host::SectorEnableCall& c : api.sectorEnableCalls()) {
    if (c.op == 1) on[c.block] = c.enable;
  }
  for (u32 b = 0; b < 2048; ++b) {
    const int want = b == 0 || (b >= 10 && b < 14) || b >= 2046 ? 1 : 0;
    EXPECT_EQ(on[b], want) << b;
  }
}

TEST_F(Imx51Pages, RefusedSetUps) {
  struct Case {
    const char* what;
    u32 blocks, main_words, spare_words;
    std::vector<std::array<u32, 3>> parts;
    u32 count;  // 0: parts.size()
    u32 code;
    const char* message;  // nullptr: none
  } cases[] = {
      {"4096 blocks", 4096, 2048, 64, {}, 0, 553, "Bad block manager does not support tables of more than 2048 blocks."},
      {"512-byte pages", 2048, 512, 16, {}, 0, 40, nullptr},
      {"end block on the device end", 2048, 2048, 64, {{0, 2049 * kBlockBytes - 1, 1}}, 0, 553,
       "Partition End Address exceeds device size."},
      {"17 partitions", 2048, 2048, 64, {}, 17, 553, "SMP Partition Number exceeds 16."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    params.dev_blocks = params.img_blocks = c.blocks;
    params.main_words = c.main_words;
    params.spare_words = c.spare_words;
    Partitions(c.parts);
    if (c.count) api.setSetting("SMP Partition Number", c.count);
    Make(kImx51);
    const host::ErrorReport e = ErrorOf([&] { scheme->Initialize(); });
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.hasMessage, c.message != nullptr);
    if (c.message) {
      EXPECT_EQ(e.message, c.message);
    }
  }
}

// ---- whole jobs -----------------------------------------------------------

constexpr u32 kBlocks = 64;
constexpr u32 kBlockBytes = 64 * 2048;

Job Imx51Job(const std::vector<std::array<u32, 3>>& parts) {
  Job job;
  job.scheme = kImx51;
  job.badBlockMax = 8;
  job.settings["SMP Partition Number"] = u32(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string n = "SMP Partition " + std::to_string(i + 1);
    job.settings[n + " Start"] = parts[i][0];
    job.settings[n + " End"] = parts[i][1];
    job.settings[n + " Length"] = parts[i][2];
  }
  job.image = scheme_job::MakeImage(job.geometry, kBlocks, 9);
  return job;
}

// Logical data blocks on the socket's good blocks from 0, the main and
// mirror tables on its highest and second highest good blocks (page 0; the
// image's pages of logical D - 1 and D - 2 after it), nothing else written.
void CheckImx51Device(const Job& job, const Result& r, int n, const std::vector<u32>& data) {
  SCOPED_TRACE("socket " + std::to_string(n));
  const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
  std::vector<bool> written(kBlocks, false);
  for (u32 l : data) {
    const u32 phys = bbt_model::NthGoodUp(bad, 0, l, kBlocks);
    written[phys] = true;
    bbt_model::ExpectImageBlock(job, r, n, l, phys);
  }
  bbt_model::ExpectTopTables(job, r, n, bad, Imx51Table(bad, kBlocks, true), Imx51Table(bad, kBlocks, false), written);
  bbt_model::ExpectRestErased(r, n, bad, written);
}

TEST(Imx51Jobs, DataSkippedAndTablesOnTheTwoHighestGoodBlocks) {
  // blocks 0-19 with 10.5 blocks of data (11), blocks 20-39 with 5, in
  // either order of the settings
  const std::array<u32, 3> low = {0, 20 * kBlockBytes - 1, 21 * kBlockBytes / 2};
  const std::array<u32, 3> high = {20 * kBlockBytes, 40 * kBlockBytes - 1, 5 * kBlockBytes};
  for (const std::vector<std::array<u32, 3>>& parts : {std::vector{low, high}, std::vector{high, low}}) {
    SCOPED_TRACE(parts[0] == low ? "ascending" : "descending");
    Job job = Imx51Job(parts);
    job.socket(1).factoryBad = {63};
    job.socket(2).factoryBad = {2, 5, 6, 7};
    job.socket(4).factoryBad = {4, 5, 6, 7, 22, 62};
    const Result r = scheme_job::run(job);
    ASSERT_TRUE(r.passed()) << r.summary();
    EXPECT_TRUE(r.failures.empty()) << r.summary();
    std::vector<u32> data;
    for (u32 l = 0; l < 11; ++l) data.push_back(l);
    for (u32 l = 20; l < 25; ++l) data.push_back(l);
    for (int n = 1; n <= 4; ++n) CheckImx51Device(job, r, n, data);
    EXPECT_EQ(r.page(4, 63, 0)[1], 0x00);  // blocks 4-7
    EXPECT_EQ(r.page(2, 63, 0)[0], 0xCF);
    EXPECT_EQ(r.page(2, 63, 0)[1], 0x03);
    EXPECT_EQ(r.page(1, 62, 0)[15], 0x3F);  // main on 62 below its bad 63
  }
}

// A partition's reserve is cut out of the program map: partitions sharing a
// block would take each other's data out. Refused before anything is
// written.
TEST(Imx51Jobs, PartitionsSharingBlocksAreRefused) {
  const struct Case {
    const char* what;
    std::vector<std::array<u32, 3>> parts;
  } cases[] = {
      {"blocks 10-19 in both", {{0, 20 * kBlockBytes - 1, 11 * kBlockBytes}, {10 * kBlockBytes, 30 * kBlockBytes - 1, 5}}},
      {"bytes apart, block 9 in both", {{0, 10 * kBlockBytes - 1, 1}, {9 * kBlockBytes + 5, 20 * kBlockBytes - 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = Imx51Job(c.parts);
    job.socket(2).factoryBad = {3};
    scheme_job::ExpectRefused(job, scheme_job::run(job), "BBMgr_Skip_iMX51_2Kpage", "Partition overlap.");
  }
}

// Image data that the skip carries onto a table block fails that socket;
// the others are written as usual.
TEST(Imx51Jobs, ImageReachingATableBlockFailsItsSocket) {
  const std::vector<std::array<u32, 3>> parts = {{0, 56 * kBlockBytes - 1, 56 * kBlockBytes}};
  Job job = Imx51Job(parts);
  job.socket(2).factoryBad = {10, 11, 12, 13, 60, 61, 62, 63};  // logical 54 on 58, the mirror's block
  job.socket(3).factoryBad = {1, 33};
  const Result r = scheme_job::run(job);
  EXPECT_TRUE(r.logged("Bad block table block holds image block 54 on DUT2")) << r.summary();
  EXPECT_TRUE(r.failed(2));
  ASSERT_EQ(r.failures.size(), 1u);
  EXPECT_EQ(r.failures[0].op, AlgorithmTypes::READ);
  std::vector<u32> data;
  for (u32 l = 0; l < 56; ++l) data.push_back(l);
  for (int n : {1, 3, 4}) {
    EXPECT_FALSE(r.failed(n));
    CheckImx51Device(job, r, n, data);
  }
}

}  // namespace
