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
  std::vector<u32> markBytes;  // where the scheme's list looks; empty = the spare area's first word
  bool bus16 = false;          // 512 + 16 bytes, 32 pages, 16-bit bus
};

void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.name; }

class PlainSkipJob : public ::testing::TestWithParam<PlainCase> {};

// Image block l sits in the socket's l-th good block; nothing else is
// written beside the factory marks, which lie where each scheme's list looks.
TEST_P(PlainSkipJob, ImageOnEachSocketsGoodBlocks) {
  const PlainCase& c = GetParam();
  const BadLists bad = {{{}, {14, 15}, {13}, {11, 12, 21}}};
  Job job = FourSockets(c.scheme, bad, 24);
  if (c.bus16) {
    // Revision 3: the second page set inside the page buffer.
    job.fpgaVersion = fpga::kind::kF111Rev3;
    job.geometry = scheme_job::SmallPage16();
    job.image = scheme_job::MakeImage(job.geometry, 24, c.scheme);
  }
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
    // Bits 8-15 of spare words 0, 5 and 7: their first bytes.
    {"SpecialMark_0x3C_bus16", 0x3C, {{"Bad Block Marker Offset", u32{7}}, {"Bad Block Mark Masks", u32{2}}},
     {512, 522, 526}, true},
    {"Vellicor_0x96_bus16", 0x96, {}, {}, true},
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
  EXPECT_TRUE(r.failures.empty()) << r.summary();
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
  EXPECT_TRUE(r.failures.empty()) << r.summary();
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

// ---- Re-mark block ----

// Big-endian u32 block numbers from byte 0, zeros to the end of the page.
std::vector<u8> BadBlockTablePage(const nand::Geometry& g, const std::vector<u32>& bad) {
  std::vector<u8> t(g.pageBytes(), 0x00);
  for (size_t k = 0; k < bad.size(); ++k)
    for (int j = 0; j < 4; ++j) t[4 * k + j] = u8(bad[k] >> (24 - 8 * j));
  return t;
}

TEST(RemarkJob, LastDeviceBlockCarriesTheMarkPagesAndEachSocketsBadBlocks) {
  // Socket 2's last block is bad; socket 4's data would reach it.
  const BadLists bad = {{{}, {5, 63}, {7}, {1, 2, 3, 4}}};
  Job job = FourSockets(0xEE, bad, 20);
  job.settings = {{"BB: mark position", u32{0x0FFFFFFF}}};
  job.readBlocks = 61;
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_EQ(r.programCount, 61u);
  EXPECT_TRUE(r.failed(2));
  EXPECT_TRUE(r.failed(4));
  EXPECT_TRUE(r.logged("Re-mark block #63 is bad on Skt2"));
  EXPECT_TRUE(r.logged("Data blocks reach the re-mark block #63 on Skt4"));
  const nand::Geometry& g = job.geometry;
  std::vector<u8> mark(g.pageBytes(), 0xFF);
  const char text[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
  std::copy(text, text + sizeof text, mark.begin());
  mark[g.mainBytes + 48] = 0x00;
  for (int n : {1, 3}) {
    const auto& b = bad[size_t(n - 1)];
    Device want(g, b);
    for (u32 l = 0; l < 20; ++l) want.putBlock(Good(b, l), job.image, l);
    for (u32 pg : {0u, 1u, 60u, 62u}) want.at(63, pg) = mark;
    want.at(63, 63) = BadBlockTablePage(g, b);
    ExpectDevice(r, n, want);
    // Logical block 60 reads back from the device's last block.
    const u8* back = r.readBack[size_t(n - 1)].data() + 60 * g.blockBytes();
    EXPECT_TRUE(std::equal(back + 63 * g.pageBytes(), back + 64 * g.pageBytes(), want.at(63, 63).begin()));
  }
  for (int n : {2, 4}) ExpectDevice(r, n, Device(g, bad[size_t(n - 1)]));
}

TEST(RemarkJob, MarkPagesOnA16BitBusHaveTheTextsBytePairsSwapped) {
  const BadLists bad = {{{}, {5}, {}, {7, 8}}};
  Job job = FourSockets(0xEE, bad, 10);
  job.fpgaVersion = fpga::kind::kF111Rev3;
  job.geometry = scheme_job::SmallPage16();
  job.image = scheme_job::MakeImage(job.geometry, 10, 0xEE);
  // The re-mark pages' mark (position 0: the first byte of spare word 0)
  // lies where the engine looks for factory marks, so the data-file mark
  // check is off for such a job.
  job.settings = {{"Check BB Marker In DataFile", u32{0}}};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  const nand::Geometry& g = job.geometry;
  std::vector<u8> mark(g.pageBytes(), 0xFF);
  const char text[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
  std::copy(text, text + sizeof text, mark.begin());
  for (size_t k = 0; k < 42; k += 2) std::swap(mark[k], mark[k + 1]);
  mark[g.mainBytes] = 0x00;
  for (int n = 1; n <= 4; ++n) {
    const auto& b = bad[size_t(n - 1)];
    Device want(g, b);
    for (u32 l = 0; l < 10; ++l) want.putBlock(Good(b, l), job.image, l);
    for (u32 pg : {0u, 1u, 28u, 30u}) want.at(63, pg) = mark;
    want.at(63, 31) = BadBlockTablePage(g, b);
    ExpectDevice(r, n, want);
  }
}

TEST(RemarkJob, TheSiblingWritesOnlyTheImageAndFailsASocketWhoseExtraBlockPassesTheDevice) {
  const BadLists bad = {{{}, {5}, {7, 8, 9}, {1, 2, 3, 4}}};
  Job job = FourSockets(0xF2, bad, 20);
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_EQ(r.programCount, 61u);
  ASSERT_EQ(r.failures.size(), 1u) << r.summary();
  EXPECT_TRUE(r.failed(4));
  EXPECT_TRUE(r.logged("Too many bad blocks for the program range on Skt4"));
  for (int n = 1; n <= 4; ++n) {
    const auto& b = bad[size_t(n - 1)];
    Device want(job.geometry, b);
    if (n != 4)
      for (u32 l = 0; l < 20; ++l) want.putBlock(Good(b, l), job.image, l);
    ExpectDevice(r, n, want);
  }
}

// ---- Block table in block 0 ----

TEST(BlockTableJob, ImageShiftedByOneAndEachSocketsTableInBlockZero) {
  const BadLists bad = {{{}, {5}, {2, 3}, {40, 41, 42, 43}}};
  Job job = FourSockets(0xF7, bad, 45);
  job.settings = {{"Special partition end block", u32{40}}};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty());
  const nand::Geometry& g = job.geometry;
  const u32 n_blocks = 60;         // device blocks - reserve
  const u32 table_block = 59;      // the program range's last logical block
  for (int n = 1; n <= 4; ++n) {
    const auto& b = bad[size_t(n - 1)];
    Device want(g, b);
    // Logical blocks from the partition end on are not programmed.
    for (u32 l = 0; l < 40; ++l) want.putBlock(Good(b, l + 1), job.image, l);
    // Entries 0 to N - 1, big-endian: 0, then each logical block's place,
    // the table's own block 0.
    auto& page = want.at(0, 0);
    for (u32 e = 0; e < n_blocks; ++e) {
      const u32 v = e == 0 ? 0 : e - 1 == table_block ? 0 : Good(b, e);
      page[2 * e] = u8(v >> 8);
      page[2 * e + 1] = u8(v);
    }
    ExpectDevice(r, n, want);
  }
}

// ---- Packed partitions ----

TEST(PackedPartitionJob, PartitionsAtTheirStartsAndBlocksOfNoPartitionNeitherWrittenNorRead) {
  const BadLists bad = {{{}, {1}, {29, 31}, {50}}};
  Job job = FourSockets(0xD5, bad, 10);
  const u32 block = 2048 * 64;
  job.settings = {{"Partition 0 Physical Start", u32{0}},          {"Partition 0 Data Size", 3 * block},
                  {"Partition 1 Physical Start", 30 * block},      {"Partition 1 Data Size", 4 * block + 100},
                  {"Partition 2 Data Size", u32{1} * block},       // no start: unused, yet counted
                  {"Partition 3 Physical Start", 50 * block + 5}, {"Partition 3 Data Size", 1 * block}};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  // Image block l -> partition start + offset, then over the bad blocks from 0.
  const std::vector<std::pair<u32, u32>> place = {{0, 0}, {1, 1}, {2, 2}, {3, 30}, {4, 31}, {5, 32}, {6, 33}, {8, 50}};
  for (int n = 1; n <= 4; ++n) {
    const auto& b = bad[size_t(n - 1)];
    Device want(job.geometry, b);
    for (const auto& [l, p] : place) want.putBlock(Good(b, p), job.image, l);
    ExpectDevice(r, n, want);
    // Blocks 7 and 9 belong to no used partition: their part of the read
    // stays as it was.
    const auto& back = r.readBack[size_t(n - 1)];
    for (u32 l : {7u, 9u})
      EXPECT_TRUE(std::all_of(back.begin() + l * job.geometry.blockBytes(), back.begin() + (l + 1) * job.geometry.blockBytes(),
                              [](u8 v) { return v == 0xFF; }))
          << l;
    EXPECT_TRUE(std::equal(job.image.begin() + 3 * job.geometry.blockBytes(), job.image.begin() + 7 * job.geometry.blockBytes(),
                           back.begin() + 3 * job.geometry.blockBytes()));
  }
}

// Partitions whose physical blocks meet would put two image blocks on one
// device block: refused before anything is written. Apart, they may stand in
// any order.
TEST(PackedPartitionJob, PartitionsMeetingOnTheDeviceAreRefusedAndApartOnesPassInAnyOrder) {
  const BadLists bad = {{{}, {1}, {29, 31}, {50}}};
  const u32 block = 2048 * 64;
  struct Case {
    const char* what;
    std::vector<std::pair<u32, u32>> parts;  // physical start, data blocks
  } refused[] = {
      {"blocks 2-3 in both", {{0, 4}, {2, 4}}},
      {"descending, block 30 in both", {{30, 4}, {0, 31}}},
      {"across an unused slot", {{10, 5}, {0xFFFFFFFF, 2}, {14, 1}}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    Job job = FourSockets(0xD5, bad, 40);
    job.settings.clear();
    for (size_t n = 0; n < c.parts.size(); ++n) {
      const std::string p = "Partition " + std::to_string(n);
      if (c.parts[n].first != 0xFFFFFFFF) job.settings[p + " Physical Start"] = c.parts[n].first * block;
      job.settings[p + " Data Size"] = c.parts[n].second * block;
    }
    scheme_job::ExpectRefused(job, scheme_job::run(job), "BBMgr_MTK_MTD_MP", "Partition overlap.");
  }

  // Image blocks 0-2 from device block 30 on, 3-6 from block 0 on.
  Job job = FourSockets(0xD5, bad, 10);
  job.settings = {{"Partition 0 Physical Start", 30 * block}, {"Partition 0 Data Size", 3 * block},
                  {"Partition 1 Physical Start", u32{0}}, {"Partition 1 Data Size", 4 * block}};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  const std::vector<std::pair<u32, u32>> place = {{0, 30}, {1, 31}, {2, 32}, {3, 0}, {4, 1}, {5, 2}, {6, 3}};
  for (int n = 1; n <= 4; ++n) {
    const auto& b = bad[size_t(n - 1)];
    Device want(job.geometry, b);
    for (const auto& [l, p] : place) want.putBlock(Good(b, p), job.image, l);
    ExpectDevice(r, n, want);
  }
}

// ---- Boot, tokens and OS image ----

TEST(CelmoJob, EachPartitionSkipsItsOwnBadBlocksAndReservesStayUnwritten) {
  // Socket 1: two bad blocks in the OS image with one spare; socket 4: two
  // in the boot code with one reserve.
  const BadLists bad = {{{30, 40}, {3}, {9, 10}, {2, 4}}};
  Job job = FourSockets(0x5D, bad, 30);
  job.settings = {{"QLX: BootCode Parition MaxBB", u32{1}},
                  {"QLX: Tokens Parition MaxBB", u32{2}},
                  {"QLX: Tokens Parition Physical Block starts", u32{8}},
                  {"QLX: OS Image Parition Physical Block starts", u32{20}}};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_EQ(r.programCount, 63u);
  EXPECT_TRUE(r.failed(1));
  EXPECT_TRUE(r.failed(4));
  EXPECT_TRUE(r.logged("There are too many bad blocks#2 in OS image partition on DUT1 \n"));
  EXPECT_TRUE(r.logged("There are too many bad blocks#2 in bootcode partition on DUT4 \n"));
  for (int n = 1; n <= 4; ++n) {
    const auto& b = bad[size_t(n - 1)];
    Device want(job.geometry, b);
    if (n == 2 || n == 3) {
      for (u32 l = 0; l < 30; ++l) {
        if (l == 7 || l == 18 || l == 19) continue;  // reserve
        const u32 start = l < 8 ? 0 : l < 20 ? 8 : 20;
        want.putBlock(Good(b, l - start, start), job.image, l);
      }
    }
    ExpectDevice(r, n, want);
  }
}

// ---- 1000-block zones ----

struct ZoneCase {
  const char* name;
  u32 scheme;
  std::vector<u32> crowded;  // socket 4's bad blocks: more than the scheme allows in zone 0
};
void PrintTo(const ZoneCase& c, std::ostream* os) { *os << c.name; }

class ZoneJob : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneJob, ProgramAcrossTheZoneEndRestartsTheSkipInTheNextZone) {
  const ZoneCase& c = GetParam();
  const BadLists bad = {{{}, {3, 1030}, {995, 1000, 1001, 1024}, c.crowded}};
  Job job;
  job.scheme = c.scheme;
  job.geometry.mainBytes = 512;
  job.geometry.spareBytes = 16;
  job.geometry.pagesPerBlock = 32;
  job.geometry.blocks = 2048;
  job.badBlockMax = 40;
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];
  const u32 first = 990, end = 1010;
  job.image = scheme_job::MakeImage(job.geometry, end, c.scheme);
  // Only the blocks around the zone end are written.
  job.host = [&](host::Host& h) {
    for (u32 l = 0; l < 2048; ++l)
      if (l < first || l >= end) h.setSectorEnabled(1, l, false);
  };
  job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::Erase, scheme_job::Op::Program,
                    scheme_job::Op::Verify, scheme_job::Op::PowerDown};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.errors.empty()) << r.summary();
  ASSERT_EQ(r.failures.size(), 1u) << r.summary();
  EXPECT_TRUE(r.failed(4));
  EXPECT_EQ(r.programCount, c.scheme == 0x15 ? 2001u : 2000u);
  for (int n = 1; n <= 4; ++n) {
    const auto& b = bad[size_t(n - 1)];
    Device want(job.geometry, b);
    if (n != 4) {
      for (u32 l = first; l < end; ++l) {
        // Zone 0 holds logical 0-1000 (first scheme) or 0-999.
        const u32 zone0 = c.scheme == 0x15 ? 1001 : 1000;
        const u32 place = l < zone0 ? Good(b, l) : Good(b, l - zone0, 1024);
        want.putBlock(place, job.image, l);
      }
    }
    ExpectDevice(r, n, want);
  }
}

const ZoneCase kZones[] = {
    {"First_0x15", 0x15, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}},
    {"Second_0x36", 0x36, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
};

INSTANTIATE_TEST_SUITE_P(Schemes, ZoneJob, ::testing::ValuesIn(kZones),
                         [](const ::testing::TestParamInfo<ZoneCase>& i) { return std::string(i.param.name); });

// ---- Read-back ----

TEST(ReadBackJob, MovedRangeWrittenAndReadBackWithBadBlocksOfAnySocketLeftOut) {
  const BadLists bad = {{{}, {12}, {25}, {0, 3}}};
  Job job = FourSockets(0x8C, bad, 20);
  job.settings = {{"BBM RB: Move Read Blocks", u32{1}},
                  {"BBM RB: Read Chip Blocks From", u32{10}},
                  {"BBM RB: Total Read Blocks", u32{20}},
                  {"BBM RB: BB Mark Style", u32{3}},
                  {"BBM RB: BB Mark Location", u32{4}}};
  for (int n = 1; n <= 4; ++n) job.socket(n).markBytes = {2048 + 4};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty());
  EXPECT_EQ(r.programCount, 20u);
  const nand::Geometry& g = job.geometry;
  const auto anyBad = [&](u32 chip) {
    for (const auto& b : bad)
      if (Listed(b, chip)) return true;
    return false;
  };
  for (int n = 1; n <= 4; ++n) {
    Device want(g, bad[size_t(n - 1)], {2048 + 4});
    for (u32 k = 0; k < 20; ++k)
      if (!anyBad(10 + k)) want.putBlock(10 + k, job.image, k);
    ExpectDevice(r, n, want);
    const auto& back = r.readBack[size_t(n - 1)];
    for (u32 k = 0; k < 20; ++k) {
      const auto at = back.begin() + k * g.blockBytes();
      if (anyBad(10 + k))
        EXPECT_TRUE(std::all_of(at, at + g.blockBytes(), [](u8 v) { return v == 0xFF; })) << k;
      else
        EXPECT_TRUE(std::equal(at, at + g.blockBytes(), job.image.begin() + k * g.blockBytes())) << k;
    }
  }
}

}  // namespace
