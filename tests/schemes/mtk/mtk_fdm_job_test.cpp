// "MTK NAND FDM 4.5" (0x9D, "Feature set" bit 0 clear and set) and "MTK
// File Trans format" (0x63) on four sockets with factory bad blocks that
// differ per socket: each socket's blocks and built pages as worked out here
// by hand (the maps are literal tables), every field and spare code
// recomputed here, nothing else written; set-up errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mtk_job.h"

namespace {

using namespace mtk_job;
using scheme_job::Op;

// Partitions 1-5 (p = 0-4 below) the code partitions, 6 the file system:
// logical 24-31 data, 32-33 pattern blocks, the region table in block 34;
// physical regions 24-279 and 280-535. 7-16 not in use.
constexpr u32 kBlocks = 544;
struct Slot {
  u32 start, size, codeFlag, flag, max;
};
const Slot kSlots[] = {{0, 2, 1, 0, 0}, {2, 2, 1, 2, 0}, {4, 3, 1, 1, 0}, {8, 3, 1, 1, 5}, {13, 2, 1, 1, 0},
                       {24, 512, 0, 0, 8}};

Job FdmJob(u32 scheme, u32 feature, u32 version, const std::vector<u32>& table) {
  Job job;
  job.scheme = scheme;
  job.geometry = Geometry(kBlocks);
  const nand::Geometry& g = job.geometry;
  job.image = RandomImage(g, 35, 31);
  u8* t = ImagePage(job.image, g, 34, 0);
  for (size_t i = 0; i < table.size(); ++i) PutLe32(t + 4 * i, table[i]);
  const bool trans = scheme == 0x63;
  for (u32 p = 0; p < 16; ++p) {
    const Slot s = p < 6 ? kSlots[p] : Slot{0xFFFFFFFF, 0, 0, 0, 0};
    const std::string n = "MTK Partition " + std::to_string(p + 1) + " ";
    Setting(job, n + "Start", s.start);
    Setting(job, n + "Size", s.size);
    Setting(job, n + "CodeFlag", s.codeFlag);
    // File Trans: the file-system partition's MFlag is its logical blocks.
    Setting(job, n + (trans ? "MFlag" : "MRFlag"), trans && p == 5 ? s.max : s.flag);
    if (!trans) Setting(job, n + "Max blocks", s.max);
  }
  if (!trans) {
    Setting(job, "Version", version);
    Setting(job, "Feature set", feature);
  }
  job.socket(2).factoryBad = {1, 9, 300};
  job.socket(3).factoryBad = {5, 24, 25, 60};
  job.socket(4).factoryBad = {12, 280, 281, 543};
  return job;
}

const std::vector<u32> kLowTable = {0, 1, 2, 3, 240, 241, 242, 243};
// Every data block in region 1: region 0 has no data block.
const std::vector<u32> kHighTable = {244, 245, 246, 247, 248, 249, 250, 251};
using RegionBad = u32[4][2];
const RegionBad kBadInRegion = {{0, 0}, {0, 1}, {3, 0}, {0, 2}};
// Socket 3 with twelve more bad blocks in region 1 (300-311).
const RegionBad kTwelveInRegion1 = {{0, 0}, {0, 1}, {3, 12}, {0, 2}};

// The file system of kLowTable: 24-31 data, 32 and 33 pattern blocks.
const u32 kLowFs[4][10] = {{25, 26, 27, 28, 29, 30, 31, 32, 24, 280},
                           {25, 26, 27, 28, 29, 30, 31, 32, 24, 280},
                           {27, 28, 29, 30, 31, 281, 282, 283, 26, 280},
                           {25, 26, 27, 28, 29, 30, 31, 32, 24, 282}};
// kHighTable: region 1's good blocks after its pattern block.
const u32 kHighFs[4][10] = {{281, 282, 283, 284, 285, 286, 287, 288, 24, 280},
                            {281, 282, 283, 284, 285, 286, 287, 288, 24, 280},
                            {281, 282, 283, 284, 285, 286, 287, 288, 26, 280},
                            {283, 284, 285, 286, 287, 288, 289, 290, 24, 282}};

void AddFs(SocketModel& m, const u32 (&fs)[10]) {
  for (u32 k = 0; k < 10; ++k) m.phys[24 + k] = fs[k];
}

// Feature bit 0 clear: 0-6 by the skip rule (7, the gap before the reserved
// partition 4, left out), partition 4 from the block after partition 3's
// last, partition 5 five blocks after partition 4's first.
SocketModel Sequential(int n) {
  const u32 logs[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 13, 14};
  const u32 phys[4][12] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13},
                           {0, 2, 3, 4, 5, 6, 7, 8, 10, 11, 13, 14},
                           {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 13, 14},
                           {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14}};
  SocketModel m;
  for (u32 k = 0; k < 12; ++k) m.phys[logs[k]] = phys[n - 1][k];
  AddFs(m, kLowFs[n - 1]);
  m.recorded = m.phys;
  return m;
}

// Feature bit 0 set (and File Trans): every code block 0-14 by the skip rule;
// block 15, after the last code partition, is not programmed but recorded
// (in partition 5's block-map page) with the block the skip rule gives it.
SocketModel SkipAll(int n, const u32 (&fs)[4][10]) {
  const std::vector<u32> bad[4] = {{}, {1, 9}, {5}, {12}};
  SocketModel m;
  u32 after = 0;
  for (u32 l = 0, b = 0; l <= 15; ++l, ++b) {
    while (std::count(bad[n - 1].begin(), bad[n - 1].end(), b)) ++b;
    if (l < 15) m.phys[l] = b;
    after = b;
  }
  AddFs(m, fs[n - 1]);
  m.recorded = m.phys;
  m.recorded[15] = after;
  return m;
}
SocketModel SkipAllLow(int n) { return SkipAll(n, kLowFs); }
SocketModel SkipAllHigh(int n) { return SkipAll(n, kHighFs); }

// The pages of the three jobs; tail: the tail list page instead of the FOTA
// pages; trans: File Trans (no "RESB", a 16-bit count).
Builder FdmPages(SocketModel (*model)(int), bool tail, bool trans, const RegionBad& bad = kBadInRegion) {
  return [=, &bad](int n, u32 log, u32 pg, const Bytes& image) -> std::optional<Built> {
    const SocketModel m = model(n);
    Built b{image};
    if (log == 0 && pg == 0) {
      b.page = BootHeader(image, m, 0, 2, nullptr);
    } else if (log == 2 && tail && pg == kPages - 1) {
      // Partitions 1 (p = 1) to 10; RESB for partition 2.
      b.page = ListPage(image, {m.Rec(2), m.Rec(4), m.Rec(8), m.Rec(13)}, {1, 2, 3}, 4);
      if (!trans) std::copy_n("RESB", 4, b.page.begin() + 12);
      if (trans) std::copy_n(image.begin() + 162, 2, b.page.begin() + 162);
    } else if (log == 2 && !tail && pg == 0) {
      b.page = Header(image);
      b.form = SpareForm::kBare;
    } else if (log == 2 && !tail && pg == 1) {
      b.page = SpacePage(image, 3,
                         {{m.Rec(4), m.Rec(6), m.Rec(6)},
                          {m.Rec(8), m.Rec(10), m.Rec(8) + 4},
                          {m.Rec(13), m.Rec(14), m.Rec(14)}},
                         {kNone, kNone, kNone, kNone});
    } else if (log == 2 && !tail && pg == 2) {
      b.page = ListPage(image, {m.Rec(4), m.Rec(8), m.Rec(13)}, {0, 1, 2}, 3);
    } else if ((log == 4 || log == 8 || log == 13) && pg == 0) {
      const u32 size = log == 13 ? 2 : 3;
      for (u32 j = 0; j < size; ++j) Put32(b.page, 4 * j, m.Rec(log + 1 + j));
    } else if ((log == 32 || log == 33) && pg == 0) {
      b = PatternPage(image, bad[n - 1][log - 32]);
    } else {
      return std::nullopt;
    }
    return b;
  };
}

TEST(Fdm45, FeatureBit0ClearPlacesTheReservedPartitionsAndTheFotaPages) {
  const Job job = FdmJob(0x9D, 0, 1, kLowTable);
  // Off: 7 (the gap before partition 4), 11-12 (between the reserved
  // partitions), 15-23 up to the file system, 34 on.
  ExpectJob(job, Blocks({{0, 6}, {8, 10}, {13, 14}, {24, 33}}), 1, Sequential, FdmPages(Sequential, false, false), 1,
            true, 2);
}

TEST(Fdm45, FeatureBit0SetSkipsEveryCodeBlockAndWritesTheTailList) {
  const Job job = FdmJob(0x9D, 1, 2, kLowTable);
  const Result r =
      ExpectJob(job, Blocks({{0, 14}, {24, 33}}), 1, SkipAllLow, FdmPages(SkipAllLow, true, false), 2, true, 2);
  EXPECT_EQ(r.debug.find("Make Pattern blk"), std::string::npos);
}

TEST(FileTrans, PlacesEveryRegionsPatternBlockAlsoWithoutDataInRegion0) {
  Job job = FdmJob(0x63, 0, 0, kHighTable);
  // Region 1 of socket 3 with 12 bad blocks: 232 usable, pattern value 24.
  job.badBlockMax = 16;
  for (u32 b = 300; b < 312; ++b) job.socket(3).factoryBad.push_back(b);
  const Result r = ExpectJob(job, Blocks({{0, 14}, {24, 33}}), 1, SkipAllHigh,
                             FdmPages(SkipAllHigh, true, true, kTwelveInRegion1), 1, true, 2);
  // Each socket's region counts, then its pattern blocks as mapped.
  for (int n = 1; n <= 4; ++n) {
    const int s = 4 - n;
    char lines[200];
    std::snprintf(lines, sizeof lines,
                  "m_BadBlksInRegion[%d][1] = %u\nMake Pattern blk 32 ==> %u\nMake Pattern blk 33 ==> %u\n", s,
                  kTwelveInRegion1[n - 1][1], kHighFs[n - 1][8], kHighFs[n - 1][9]);
    EXPECT_NE(r.debug.find(lines), std::string::npos) << lines;
  }
}

// Power-up only, on the low-table job changed as a case asks.
Result PowerUp(u32 scheme, const std::function<void(Job&)>& change) {
  Job job = FdmJob(scheme, 0, 1, kLowTable);
  change(job);
  job.operations = {Op::PowerUp};
  return scheme_job::run(job);
}

TEST(FdmSetUp, RefusesWhatItCannotPlace) {
  struct Case {
    const char* what;
    u32 scheme;
    std::function<void(Job&)> change;
    const char* message;
  } cases[] = {
      {"a missing setting", 0x9D, [](Job& j) { j.settings.erase("MTK Partition 16 Max blocks"); },
       "Missing parameter: MTK Partition 16 Max blocks"},
      {"a missing MFlag", 0x63, [](Job& j) { j.settings.erase("MTK Partition 3 MFlag"); },
       "Missing parameter: MTK Partition 3 MFlag"},
      {"a start on the device's block count", 0x9D, [](Job& j) { Setting(j, "MTK Partition 5 Start", kBlocks); },
       "Partition Address exceeds device size."},
      {"no code partition", 0x63, [](Job& j) { Setting(j, "MTK Partition 1 CodeFlag", 0); },
       "Image Error: no code partition before the file-system partition."},
      {"no file-system partition", 0x9D,
       [](Job& j) {
         for (u32 p = 6; p <= 16; ++p) Setting(j, "MTK Partition " + std::to_string(p) + " CodeFlag", 1);
       },
       "Image Error: no file-system partition (CodeFlag 0)."},
      {"more data blocks than 244 a region", 0x9D, [](Job& j) { Setting(j, "MTK Partition 6 Max blocks", 489); },
       "Image Error: FS data blocks exceed the FS regions."},
      {"regions past the device", 0x63, [](Job& j) { Setting(j, "MTK Partition 6 Size", 768); },
       "FS area exceeds device size."},
      {"region table past the image", 0x9D, [](Job& j) { j.image.resize(size_t(34 * j.geometry.blockBytes() + 8)); },
       "Image Error: the region table is outside the image."},
      {"a 16-bit device", 0x9D,
       [](Job& j) {
         j.geometry = scheme_job::SmallPage16(kBlocks);
         j.image = RandomImage(j.geometry, 35, 3);
       },
       "Only 8-bit devices are supported by this BBM."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = PowerUp(c.scheme, c.change);
    ASSERT_EQ(r.errors.size(), 1u) << r.summary();
    EXPECT_EQ(r.errors[0].code, 553u);
    EXPECT_EQ(r.errors[0].file, c.scheme == 0x63 ? "BBMgr_MTK" : "BBMgr_MTK_FDM45");
    EXPECT_EQ(r.errors[0].message, c.message);
  }
}

// Too many bad blocks on the device, or in the file-system area (244 usable
// blocks a region less the data blocks), fail those sockets alone.
TEST(FdmSetUp, SocketsWithTooManyBadBlocksFail) {
  struct Case {
    const char* what;
    u32 scheme;
    std::function<void(Job&)> change;
    std::vector<std::pair<int, std::string>> failing;
  } cases[] = {
      {"more than blk_bad_max", 0x9D, [](Job& j) { j.badBlockMax = 3; },
       {{3, "Found too many bad blocks: 4, on DUT3, max allowed is 3 \n"},
        {4, "Found too many bad blocks: 4, on DUT4, max allowed is 3 \n"}}},
      {"481 of the file-system area's 480", 0x63,
       [](Job& j) {
         j.badBlockMax = 500;
         j.socket(3).factoryBad = {5};
         for (u32 b = 24; b <= 504; ++b) j.socket(3).factoryBad.push_back(b);
       },
       {{3, "Found too many bad blocks in FS area: 481, on DUT3, max allowed is 480 \n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = PowerUp(c.scheme, c.change);
    EXPECT_TRUE(r.errors.empty()) << r.summary();
    for (int n = 1; n <= 4; ++n) {
      const auto f = std::find_if(c.failing.begin(), c.failing.end(), [n](const auto& e) { return e.first == n; });
      EXPECT_EQ(r.failed(n), f != c.failing.end()) << "socket " << n << "\n" << r.summary();
      if (f != c.failing.end()) {
        EXPECT_TRUE(r.logged(f->second)) << r.summary();
      }
    }
  }
}

}  // namespace
