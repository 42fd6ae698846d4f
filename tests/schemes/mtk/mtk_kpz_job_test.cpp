// "MTK KPZ/RN4/TB7 Style" (0xB2) and its revision V306 (0xB9) on four
// sockets with factory bad blocks that differ per socket: each socket's blocks and built pages as worked out
// here by hand from the layout's rules (the maps are literal tables), every
// built field and spare code recomputed here, nothing else written; the
// program map; the set-up errors and the socket failures.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/scheme_job.h"
#include "module/bb_fixture.h"
#include "mtk_job.h"
#include "schemes/tables_filesystem/BBMgr_MTK_KPZ_V306.h"

namespace {

using mtk_model::Bytes;
using mtk_model::Le32;
using mtk_model::PutLe32;
using scheme_job::Job;
using scheme_job::Op;
using scheme_job::Result;

using namespace mtk_job;

// Logical block logs[k] on physical block code[k].first, recorded as
// code[k].second.
SocketModel CodeModel(const u32* logs, const std::vector<std::pair<u32, u32>>& code) {
  SocketModel m;
  for (size_t k = 0; k < code.size(); ++k) {
    m.phys[logs[k]] = code[k].first;
    m.recorded[logs[k]] = code[k].second;
  }
  return m;
}

// ---- format 2, FMD 4.x, file system --------------------------------------------------

// Partitions: 0 (0-1, boot header), 1 (2-3, super block header, space and
// list pages), 2 (4-6, block-map attribute but too early for a map page),
// 3 (8-10, Max Blks 5: the first sequential one), 4 (13-14, tags and entry
// 0); logical 7, 11, 12 and 15 are tails. File system: logical 16-23 (eight
// data blocks), pattern blocks 24 and 25, physical regions 24-279 and
// 280-535. The block table sits on page 1 of logical block 26, whose page 0
// is the pattern template.
constexpr u32 kF2Blocks = 544;
const std::vector<Part> kF2Parts = {{0, 2, 0, 0}, {2, 2, 0, 0}, {4, 3, 1, 0}, {8, 3, 1, 5}, {13, 2, 9, 0}};
const u32 kF2Table[] = {0, 1, 2, 3, 240, 241, 242, 243};

Job Format2Job(int eccVersion) {
  Job job;
  job.scheme = 0xB2;
  job.geometry = Geometry(kF2Blocks);
  const nand::Geometry& g = job.geometry;
  job.image = RandomImage(g, 27, 5);
  const u32 mto = u32(26 * g.blockBytes() + g.pageBytes());
  u8* t = ImagePage(job.image, g, 26, 1);
  PutLe32(t, 8);
  for (u32 i = 0; i < 8; ++i) PutLe32(t + 4 + 4 * i, kF2Table[i]);
  Setting(job, "Feature set", 2);
  Setting(job, "ECC Version", u32(eccVersion));
  Setting(job, "Map Table Offset", mto);
  Setting(job, "FielSystem Start Block", 16);
  Setting(job, "FielSystem Start Physical Block", 24);
  Setting(job, "FileSystem Physical number of Blocks", 512);
  Partitions(job, kF2Parts);
  job.socket(2).factoryBad = {1, 9, 300};
  job.socket(3).factoryBad = {5, 24, 25, 60};
  job.socket(4).factoryBad = {12, 280, 281, 543};
  return job;
}

SocketModel Format2Model(int n) {
  SocketModel m;
  // code blocks 0-6, 8-10, 13-14; data 16-23; patterns 24, 25
  const std::vector<std::vector<u32>> phys = {
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 25, 26, 27, 28, 29, 30, 31, 32, 24, 280},
      {0, 2, 3, 4, 5, 6, 7, 8, 10, 11, 13, 14, 25, 26, 27, 28, 29, 30, 31, 32, 24, 280},
      {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 13, 14, 27, 28, 29, 30, 31, 281, 282, 283, 26, 280},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 25, 26, 27, 28, 29, 30, 31, 32, 24, 282},
  };
  const u32 logs[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 13, 14, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
  for (size_t k = 0; k < 22; ++k) m.phys[logs[k]] = phys[size_t(n - 1)][k];
  m.recorded = m.phys;
  return m;
}

// Bad blocks of each region on each socket: 12 + that at 0x40 and 0x140.
const u32 kF2BadInRegion[4][2] = {{0, 0}, {0, 1}, {3, 0}, {0, 2}};

Builder Format2Pages(const Job& job) {
  const nand::Geometry g = job.geometry;
  const Bytes pattern(job.image.begin() + long(26 * g.blockBytes()),
                      job.image.begin() + long(26 * g.blockBytes() + g.pageBytes()));
  return [g, pattern](int n, u32 log, u32 pg, const Bytes& image) -> std::optional<Built> {
    const SocketModel m = Format2Model(n);
    Built b{image};
    if (log == 0 && pg == 0) {
      b.page = BootHeader(image, m, 0, 2, nullptr);
    } else if (log == 2 && pg == 0) {
      b.page = Header(image);
      b.form = SpareForm::kBare;
    } else if (log == 2 && pg == 1) {
      // Partitions 2-4; no U-image.
      b.page = SpacePage(image, 3,
                         {{m.Rec(4), m.Rec(6), m.Rec(6)},
                          {m.Rec(8), m.Rec(10), m.Rec(8) + 4},
                          {m.Rec(13), m.Rec(14), m.Rec(14)}},
                         {kNone, kNone, kNone, kNone});
    } else if (log == 2 && pg == 2) {
      b.page = ListPage(image, {m.Rec(4), m.Rec(8), m.Rec(13)}, {0, 1, 2}, 3);
      Put32(b.page, 8, m.Rec(13));  // partition 4's attribute bit 3
    } else if ((log == 8 || log == 13) && pg == 0) {
      // Start + 1 to Start + Size: one past the partition, unmapped.
      Put32(b.page, 0, m.Rec(log + 1));
      Put32(b.page, 4, m.Rec(log + 2));
      if (log == 8) Put32(b.page, 8, m.Rec(log + 3));
    } else if ((log == 24 || log == 25) && pg == 0) {
      b = PatternPage(pattern, kF2BadInRegion[n - 1][log - 24]);
    } else {
      return std::nullopt;
    }
    return b;
  };
}

class Format2 : public ::testing::TestWithParam<int> {};

TEST_P(Format2, EachSocketHoldsItsBlocksPagesAndRegionPatterns) {
  const int ecc = GetParam();
  const Job job = Format2Job(ecc);
  // Off: the tails, the blocks past the patterns and the unmapped gaps.
  const Result r = ExpectJob(job, Blocks({{0, 6}, {8, 10}, {13, 14}, {16, 25}}), 7, Format2Model, Format2Pages(job),
                             ecc == 2 ? 2 : 1, true);
  EXPECT_EQ(r.programCount, kF2Blocks - 11);
}

INSTANTIATE_TEST_SUITE_P(EccVersions, Format2, ::testing::Values(1, 2));

// Format 0 with the same file system: no code block is mapped or
// programmed (the boot header's block included), the regions as in format 2.
SocketModel Format0Model(int n) {
  SocketModel m;
  for (const auto& [log, phys] : Format2Model(n).phys)
    if (log >= 16) m.phys[log] = phys;
  m.recorded = m.phys;
  return m;
}

TEST(Format0, OnlyTheFileSystemAndItsPatternPagesAreProgrammed) {
  Job job = Format2Job(1);
  Setting(job, "Feature set", 0);
  // The code blocks no rule maps are switched off after the partitions'
  // groups, in a commit of their own.
  ExpectJob(job, Blocks({{16, 25}}), 8, Format0Model, Format2Pages(job), 1, true);
}

// ---- format 3, no file system ---------------------------------------------------------

// Partitions: 0 (0-1, boot header), 1 (2-3, tag "RESB"; the list page on
// its block's last page), 2 (4-6, block-map page), 3 (8-9, block-map page,
// its block in entry 0 too). Every block from 0 to the program range's end
// is skip-mapped; 7 and 10 on are tails.
const std::vector<Part> kF3Parts = {{0, 2, 0, 0}, {2, 2, 2, 0}, {4, 3, 1, 0}, {8, 2, 9, 0}};

Job Format3Job() {
  Job job;
  job.scheme = 0xB2;
  job.geometry = Geometry(64);
  job.badBlockMax = 4;
  job.image = RandomImage(job.geometry, 10, 23);
  Setting(job, "Feature set", 3);
  Setting(job, "FielSystem Start Block", 0xFFFFFFFF);
  Partitions(job, kF3Parts);
  job.socket(2).factoryBad = {1, 7};
  job.socket(3).factoryBad = {3, 4};
  job.socket(4).factoryBad = {6, 63};
  return job;
}

SocketModel Format3Model(int n) {
  // logical 0-10 by the skip rule
  const u32 phys[4][11] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                           {0, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12},
                           {0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12},
                           {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}};
  SocketModel m;
  for (u32 l = 0; l < 11; ++l) {
    m.recorded[l] = phys[n - 1][l];
    if (l != 7 && l != 10) m.phys[l] = phys[n - 1][l];
  }
  return m;
}

Builder Format3Pages() {
  return [](int n, u32 log, u32 pg, const Bytes& image) -> std::optional<Built> {
    const SocketModel m = Format3Model(n);
    Built b{image};
    if (log == 0 && pg == 0) {
      b.page = BootHeader(image, m, 0, 2, nullptr);
    } else if (log == 2 && pg == kPages - 1) {
      // Entries from partition 1; partition 3's block also in entry 0.
      b.page = ListPage(image, {m.Rec(2), m.Rec(4), m.Rec(8)}, {1, 2}, 3);
      std::copy_n("RESB", 4, b.page.begin() + 12);
      Put32(b.page, 8, m.Rec(8));
    } else if (log == 4 && pg == 0) {
      for (u32 j = 0; j < 3; ++j) Put32(b.page, 4 * j, m.Rec(5 + j));
    } else if (log == 8 && pg == 0) {
      for (u32 j = 0; j < 2; ++j) Put32(b.page, 4 * j, m.Rec(9 + j));
    } else {
      return std::nullopt;
    }
    return b;
  };
}

TEST(Format3, EachSocketHoldsItsSkipMappedBlocksListAndBlockMapPages) {
  ExpectJob(Format3Job(), Blocks({{0, 6}, {8, 9}}), 5, Format3Model, Format3Pages(), 1, true);
}

// ---- format 1, FMD 5.0, Ex-Header, file system ---------------------------------------

// Partitions: 0 (0-1), 1 (2-4, the Ex-Header copies on 3 and 4), 2 (6-7,
// header/space/list; it ends where partition 3 starts: five table entries
// passed over), 3 (8-10), 4 (12-13, block-map pages from page 1), 5 (15-16,
// the U-image), then the file-system partitions 6 (18-23, tag "ENFB") and 7
// (26-28, tag "RESB").
// Block table on logical block 30: T(i) = i below 4, 43 - i from 4 on.
// Region 0 (block 18): map block 19, data 20-23, two groups; region 1 (block
// 26): map block 26, data 27-28.
constexpr u32 kF1Blocks = 64;
const std::vector<Part> kF1Parts = {{0, 2, 0, 0},     {2, 3, 0, 0},     {6, 2, 0, 0}, {8, 3, 0, 0},
                                    {12, 2, 0x21, 0}, {15, 2, 0x10, 0}, {18, 6, 5, 0}, {26, 3, 6, 0}};
constexpr u32 kExAddr = kMain + 2000;

Job Format1Job(u32 exAddr = kExAddr) {
  Job job;
  job.scheme = 0xB2;
  job.geometry = Geometry(kF1Blocks);
  job.badBlockMax = 4;
  const nand::Geometry& g = job.geometry;
  job.image = RandomImage(g, 31, 11);
  const u32 mto = 30 * kPages * kMain;
  u8* t = ImagePage(job.image, g, 30, 0);
  PutLe32(t, 0);
  for (u32 i = 0; i < 36; ++i) PutLe32(t + 4 + 4 * i, i < 4 ? i : 43 - i);
  Region(job.image, g, 18, {1, 2, 10, 4, 0, 4, 0, 64},
         {{40, 0}, {41, 1}, {42, 0}, {43, 1}, {44, 0}, {45, 1}, {46, 0}, {47, 1}, {48, 0}, {49, 1}});
  Region(job.image, g, 26, {0, 1, 5, 2, 0, 2, 0, 64}, {{50, 0}, {51, 0}, {52, 0}, {53, 0}, {54, 0}});
  Setting(job, "Feature set", 1);
  Setting(job, "FMD Version", 0x500);
  Setting(job, "Map Table Offset", mto);
  Setting(job, "Ex-Header Block", 3 | 4 << 16);
  Setting(job, "Ex-Header Addr", exAddr);
  Partitions(job, kF1Parts);
  job.socket(1).factoryBad = {38, 63};
  job.socket(2).factoryBad = {41};
  job.socket(3).factoryBad = {48, 50};
  job.socket(4).factoryBad = {1, 30};
  return job;
}

SocketModel Format1Model(int n) {
  const u32 logs[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 15, 16};
  // physical block, table position
  const std::vector<std::vector<std::pair<u32, u32>>> code = {
      {{0, kNone}, {1, kNone}, {2, 2}, {3, 3}, {39, 4}, {37, 6}, {36, 7},
       {30, 13}, {29, 14}, {28, 15}, {27, 16}, {26, 17}, {25, 18}, {24, 19}},
      {{0, kNone}, {1, kNone}, {2, 2}, {3, 3}, {39, 4}, {38, 5}, {37, 6},
       {31, 12}, {30, 13}, {29, 14}, {28, 15}, {27, 16}, {26, 17}, {25, 18}},
      {{0, kNone}, {1, kNone}, {2, 2}, {3, 3}, {39, 4}, {38, 5}, {37, 6},
       {31, 12}, {30, 13}, {29, 14}, {28, 15}, {27, 16}, {26, 17}, {25, 18}},
      {{0, kNone}, {2, kNone}, {3, 3}, {39, 4}, {38, 5}, {37, 6}, {36, 7},
       {29, 14}, {28, 15}, {27, 16}, {26, 17}, {25, 18}, {24, 19}, {23, 20}},
  };
  SocketModel m = CodeModel(logs, code[size_t(n - 1)]);
  const u32 fs[4][8] = {{48, 40, 41, 42, 43, 54, 50, 51},
                        {48, 40, 45, 42, 43, 54, 50, 51},
                        {46, 40, 41, 42, 43, 54, 52, 51},
                        {48, 40, 41, 42, 43, 54, 50, 51}};
  const u32 fsLogs[] = {19, 20, 21, 22, 23, 26, 27, 28};
  for (size_t k = 0; k < 8; ++k) m.phys[fsLogs[k]] = fs[n - 1][k];
  return m;
}

// The Ex-Header record of block 3 at main address exAddr (its first `head`
// bytes at the end of page exAddr / M, the rest from the next page's start),
// patched for the socket: its positions of logical 2-4 at 32, 40, 48, that
// of 4 at 108.
u32 ExHead(u32 exAddr) { return std::min(128u, kMain - exAddr % kMain); }

Bytes ExRecord(const Job& job, const SocketModel& m, u32 exAddr) {
  const nand::Geometry& g = job.geometry;
  Bytes rec(128);
  const size_t p0 = size_t(3 * g.blockBytes() + exAddr / kMain * g.pageBytes()), p1 = p0 + g.pageBytes();
  const u32 head = ExHead(exAddr);
  std::copy_n(job.image.begin() + long(p0 + exAddr % kMain), head, rec.begin());
  std::copy_n(job.image.begin() + long(p1), 128 - head, rec.begin() + head);
  for (u32 k = 0; k < 3; ++k) Put32(rec, 32 + 8 * k, m.Rec(2 + k));
  Put32(rec, 108, m.Rec(4));
  return rec;
}

Builder Format1Pages(const Job& job, u32 exAddr = kExAddr) {
  return [job, exAddr](int n, u32 log, u32 pg, const Bytes& image) -> std::optional<Built> {
    const SocketModel m = Format1Model(n);
    const Bytes ex = ExRecord(job, m, exAddr);
    const u32 p0 = exAddr / kMain, head = ExHead(exAddr);
    Built b{image};
    if (log == 0 && pg == 0) {
      b.page = BootHeader(image, m, 0, 2, &ex);
    } else if ((log == 3 || log == 4) && pg == p0) {
      std::copy_n(ex.begin(), head, b.page.begin() + exAddr % kMain);
    } else if ((log == 3 || log == 4) && pg == p0 + 1 && exAddr % kMain + 128 >= kMain) {
      // The rest of the record; a record ending on the page's end leaves
      // this page's main area as it is, its spare still rebuilt.
      std::copy_n(ex.begin() + head, 128 - head, b.page.begin());
    } else if (log == 6 && pg == 0) {
      b.page = Header(image);
      b.form = SpareForm::kBare;
    } else if (log == 6 && pg == 1) {
      // Records from partition 3; partition 5 (the U-image) only in the
      // record at 128.
      b.page = SpacePage(image, 2, {{m.Rec(8), m.Rec(10), m.Rec(10)}, {m.Rec(12), m.Rec(13), m.Rec(13)}},
                         {m.Rec(15), m.Rec(16), kNone, kNone});
    } else if (log == 6 && pg == 2) {
      // Entries from partition 2; the first one's block is 0; the
      // file-system partitions' entries have no block but their tags.
      b.page = ListPage(image, {0, m.Rec(8), m.Rec(12)}, {2, 4}, 3);
      std::copy_n("RESB", 4, b.page.begin() + 16 * 5 + 12);
    } else if (log == 12 && pg == 1) {
      Put32(b.page, 0, m.Rec(13));
      Put32(b.page, 4, m.Rec(14));
    } else if ((log == 19 || log == 26) && pg == 0) {
      // Socket 2 replaced region 0's data block 1 (group 1) from entry 5:
      // row 2; socket 3 region 1's data block 0 from entry 2: row 2.
      if (log == 19 && n == 2) {
        b.page[2] = 2, b.page[3] = 0;
        b.page[64 - 16 + 2] = 3, b.page[64 - 16 + 3] = 0;
      }
      if (log == 26 && n == 3) {
        b.page[0] = 2, b.page[1] = 0;
        b.page[64 - 16] = 3, b.page[64 - 16 + 1] = 0;
      }
      b.form = SpareForm::kData;
    } else {
      return std::nullopt;
    }
    return b;
  };
}

TEST(Format1, EachSocketHoldsItsBlocksExHeaderMappingTablesAndPages) {
  // The record across pages 1 and 2, on the end of page 1, inside page 3.
  for (const u32 exAddr : {kExAddr, 2 * kMain - 128, 3 * kMain + 100}) {
    SCOPED_TRACE("Ex-Header Addr " + std::to_string(exAddr));
    const Job job = Format1Job(exAddr);
    // Off: the partition tails, region 0's leading block, the blocks between
    // and after the file-system partitions.
    ExpectJob(job, Blocks({{0, 4}, {6, 10}, {12, 13}, {15, 16}, {19, 23}, {26, 28}}), 10, Format1Model,
              Format1Pages(job, exAddr), 1, false);
  }
  // Spare layout 2: the mapping table pages' data spare with the code over
  // the spare bytes before each sector's codes.
  SCOPED_TRACE("ECC Version 2");
  Job job = Format1Job();
  Setting(job, "ECC Version", 2);
  ExpectJob(job, Blocks({{0, 4}, {6, 10}, {12, 13}, {15, 16}, {19, 23}, {26, 28}}), 10, Format1Model,
            Format1Pages(job), 2, false);
}

// ---- format 2, FMD 5.0, file system ---------------------------------------------------

// Partitions: 0 (0-1, skip rule), 1 (2-3, super block header, space and list
// pages), 2 (4-5), 3 (6-7, block-map page; five table entries passed over
// before it) from the block table T(i) = i below 4, 43 - i from 4 on. The
// file system from logical 10: one region (leading block 10, map block 11,
// data 12-15, entries 40-43, group-0 reserves 44-46). The block table's
// count, the file system's logical size, is read at image offset "Map Table
// Offset"; its entries at the main-area addresses after it. No physical FS
// size is set: FMD 5.0 takes its regions from the image.
constexpr u32 kF5Mto = 30 * kPages * kMain;

Job Fmd5Format2Job() {
  Job job;
  job.scheme = 0xB2;
  job.geometry = Geometry(kF1Blocks);
  job.badBlockMax = 4;
  const nand::Geometry& g = job.geometry;
  job.image = RandomImage(g, 31, 29);
  PutLe32(job.image.data() + kF5Mto, 6);
  for (u32 i = 0; i < 40; ++i) {
    const u32 a = kF5Mto + 4 + 4 * i;
    PutLe32(job.image.data() + a + a / kMain * kSpare, i < 4 ? i : 43 - i);
  }
  Region(job.image, g, 10, {1, 1, 7, 4, 0, 4, 0, 64}, {{40, 0}, {41, 0}, {42, 0}, {43, 0}, {44, 0}, {45, 0}, {46, 0}});
  Setting(job, "Feature set", 2);
  Setting(job, "FMD Version", 0x500);
  Setting(job, "Map Table Offset", kF5Mto);
  Setting(job, "FielSystem Start Block", 10);
  Setting(job, "FielSystem Start Physical Block", 40);
  Partitions(job, {{0, 2, 0, 0}, {2, 2, 0, 0}, {4, 2, 0, 0}, {6, 2, 1, 0}});
  job.socket(2).factoryBad = {1};
  job.socket(3).factoryBad = {38};
  job.socket(4).factoryBad = {41, 63};
  return job;
}

SocketModel Fmd5Format2Model(int n) {
  const u32 logs[] = {0, 1, 2, 3, 4, 5, 6, 7};
  // physical block, table position
  const std::vector<std::pair<u32, u32>> code[4] = {
      {{0, kNone}, {1, kNone}, {2, 2}, {3, 3}, {39, 4}, {38, 5}, {32, 11}, {31, 12}},
      {{0, kNone}, {2, kNone}, {3, 3}, {39, 4}, {38, 5}, {37, 6}, {31, 12}, {30, 13}},
      {{0, kNone}, {1, kNone}, {2, 2}, {3, 3}, {39, 4}, {37, 6}, {31, 12}, {30, 13}},
      {{0, kNone}, {1, kNone}, {2, 2}, {3, 3}, {39, 4}, {38, 5}, {32, 11}, {31, 12}},
  };
  SocketModel m = CodeModel(logs, code[n - 1]);
  // map block 11, data 12-15 (socket 4's bad 41 replaced by the first
  // reserve)
  const u32 fs[5] = {46, 40, n == 4 ? 44u : 41u, 42, 43};
  for (u32 k = 0; k < 5; ++k) m.phys[11 + k] = fs[k];
  return m;
}

Builder Fmd5Format2Pages() {
  return [](int n, u32 log, u32 pg, const Bytes& image) -> std::optional<Built> {
    const SocketModel m = Fmd5Format2Model(n);
    Built b{image};
    if (log == 0 && pg == 0) {
      b.page = BootHeader(image, m, 0, 2, nullptr);
    } else if (log == 2 && pg == 0) {
      b.page = Header(image);
      b.form = SpareForm::kBare;
    } else if (log == 2 && pg == 1) {
      b.page = SpacePage(image, 2, {{m.Rec(4), m.Rec(5), m.Rec(5)}, {m.Rec(6), m.Rec(7), m.Rec(7)}},
                         {kNone, kNone, kNone, kNone});
    } else if (log == 2 && pg == 2) {
      b.page = ListPage(image, {m.Rec(4), m.Rec(6)}, {1}, 2);
    } else if (log == 6 && pg == 0) {
      Put32(b.page, 0, m.Rec(7));
      Put32(b.page, 4, m.Rec(8));  // one past the partition: unmapped
    } else {
      return std::nullopt;
    }
    return b;
  };
}

TEST(Fmd5Format2, EachSocketHoldsItsTableMappedBlocksAndRegion) {
  // One commit before partition 0, one for the region, one per code
  // partition, one for the blocks after the file system.
  ExpectJob(Fmd5Format2Job(), Blocks({{0, 7}, {11, 15}}), 7, Fmd5Format2Model, Fmd5Format2Pages(), 1, false);
}

// ---- set-up errors and socket failures -------------------------------------------------

// The region headers' words: MapBlkOffset, GroupNum, PhysicalBlkNum,
// DataBlknum, -, RvdBlkStartAddr, -, mapping_table_size.
void RegionWord(Job& job, u32 block, u32 word, u32 v) { PutLe32(ImagePage(job.image, job.geometry, block, 0) + 4 * word, v); }

TEST(KpzSetUp, RefusesSettingsAndImageNumbersItCannotPlace) {
  struct Case {
    const char* what;
    bool format1;
    std::function<void(Job&)> change;
    const char* message;
  } cases[] = {
      {"no partitions", false, [](Job& j) { Setting(j, "Max Partitions", 0); },
       "Image Error: Number of Partitions set to 0."},
      {"17 partitions", false, [](Job& j) { Setting(j, "Max Partitions", 17); },
       "Image Error: Number of Partitions exceeds 16."},
      {"a start on the device's block count", false, [](Job& j) { Setting(j, "MTK Partition 4 Start", kF2Blocks); },
       "Partition Address exceeds device size."},
      {"an unused slot among the partitions", false,
       [](Job& j) { Setting(j, "MTK Partition 2 Start", 0xFFFFFFFF); }, "Partition Address exceeds device size."},
      {"a partition running past the device", false,
       [](Job& j) {
         Setting(j, "MTK Partition 4 Start", kF2Blocks - 1);
         Setting(j, "MTK Partition 4 Size", 2);
       },
       "Partition Address exceeds device size."},
      {"more data blocks than 244 a region", false,
       [](Job& j) { Setting(j, "FileSystem Physical number of Blocks", 255); },
       "Image Error: FS data blocks exceed the FS regions."},
      {"pattern blocks past the program range", false, [](Job& j) { Setting(j, "FielSystem Start Block", 525); },
       "Image Error: FS blocks exceed device size."},
      {"regions past the device", false, [](Job& j) { Setting(j, "FielSystem Start Physical Block", 40); },
       "FS area exceeds device size."},
      {"block table past the image", false,
       [](Job& j) { j.image.resize(size_t(26 * j.geometry.blockBytes() + j.geometry.pageBytes() + 16)); }, "Image Error: Map Table is outside the image."},
      {"U-image before the last code partition", true, [](Job& j) { Setting(j, "MTK Partition 4 Attribute", 0x31); },
       "U-Image is not the last code image"},
      {"no block table offset", true, [](Job& j) { Setting(j, "Map Table Offset", 0); },
       "Image Error: Map Table Offset is 0."},
      {"GroupNum 0", true, [](Job& j) { RegionWord(j, 18, 1, 0); }, "Image Error: FS region at block 18, GroupNum."},
      {"GroupNum 9", true, [](Job& j) { RegionWord(j, 18, 1, 9); }, "Image Error: FS region at block 18, GroupNum."},
      {"a wrapping advance", true, [](Job& j) { RegionWord(j, 26, 0, 0xFFFFFFFF); },
       "Image Error: FS region at block 26, MapBlkOffset/DataBlknum."},
      {"a list entry past the device", true, [](Job& j) { RegionWord(j, 18, 12 + 3, 64u << 8 | 1); },
       "Image Error: FS region at block 18, block list entry 3."},
      {"a list entry of group 2 of 2", true, [](Job& j) { RegionWord(j, 18, 12 + 6, 46u << 8 | 2); },
       "Image Error: FS region at block 18, group of block list entry 6."},
      {"a mapping table too short for its counters", true, [](Job& j) { RegionWord(j, 18, 7, 20); },
       "Image Error: FS region at block 18, mapping_table_size."},
      {"reserve start past the list", true, [](Job& j) { RegionWord(j, 26, 5, 6); },
       "Image Error: FS region at block 26, RvdBlkStartAddr."},
      {"reserve start among the data blocks' entries", true, [](Job& j) { RegionWord(j, 18, 5, 3); },
       "Image Error: FS region at block 18, RvdBlkStartAddr."},
      {"an Ex-Header record past its block", true, [](Job& j) { Setting(j, "Ex-Header Addr", kPages * kMain - 100); },
       "Ex-Header Addr exceeds the block."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = c.format1 ? Format1Job() : Format2Job(1);
    c.change(job);
    job.operations = {Op::PowerUp};
    const Result r = scheme_job::run(job);
    ASSERT_EQ(r.errors.size(), 1u) << r.summary();
    EXPECT_EQ(r.errors[0].code, 553u);
    EXPECT_EQ(r.errors[0].file, "BBMgr_MTK_KPZ");
    EXPECT_EQ(r.errors[0].message, c.message);
  }
}

// FMD 5.0 with a file system of no blocks far past the device: no region,
// the last code partition's tail switched off up to the device's end only.
TEST(Fmd5Format2, AnEmptyFileSystemPastTheDeviceEndsTheProgramMapAtTheDevice) {
  Job job = Fmd5Format2Job();
  PutLe32(job.image.data() + kF5Mto, 0);
  Setting(job, "FielSystem Start Block", 0xFFFFFFF0u);
  job.operations = {Op::PowerUp};
  const Result r = scheme_job::run(job);
  EXPECT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_EQ(Enabled(r, job.geometry.blocks), Blocks({{0, 7}}));
  for (const host::SectorEnableCall& c : r.sectorEnableCalls) EXPECT_LT(c.block, job.geometry.blocks);
}

TEST(KpzSockets, AFailedSocketIsReportedWithItsLineAndTheOthersGoOn) {
  struct Case {
    const char* what;
    Job (*make)();
    std::function<void(Job&)> change;
    std::vector<std::string> lines;
    u8 failed;  // host mask
  } cases[] = {
      // Socket 2's code ends on block 14, the file system's first block.
      {"code reaching the file-system start", [] { return Format2Job(1); },
       [](Job& j) {
         Setting(j, "FielSystem Start Physical Block", 14);
         j.socket(3).factoryBad = {};
         j.socket(4).factoryBad = {};
       },
       {"FS Image start after 14, on DUT2, currently 14 \n"}, 0x4},
      // 486 data blocks leave two of the regions' 488 for bad blocks: socket
      // 3 has three in the file-system area (24, 25, 60), socket 4 two.
      {"more bad blocks in the file-system area than its reserve", [] { return Format2Job(1); },
       [](Job& j) {
         u8* t = ImagePage(j.image, j.geometry, 26, 1);
         PutLe32(t, 486);
         for (u32 i = 0; i < 486; ++i) PutLe32(t + 4 + 4 * i, i);
       },
       {"Found too many bad blocks in FS area: 3, on DUT3, max allowed is 2 \n"}, 0x2},
      // Socket 1's partition 3 would need block 12, past its five blocks 7-11.
      {"a sequential partition past its Max Blks", [] { return Format2Job(1); }, [](Job& j) { j.socket(1).factoryBad = {9, 10, 11}; },
       {"Partition 3 exceeds its Max Blks on DUT1 \n"}, 0x8},
      // Socket 2 has no good group-0 entry above the reserve start left for
      // region 0's map block (44 is the first reserved group-0 entry).
      {"no map block left", [] { return Format1Job(); }, [](Job& j) { j.socket(2).factoryBad = {46, 48}; },
       {"Found too many bad blocks on DUT2, Can not allocate FS remap block \n"}, 0x4},
      // FMD 5.0: only socket 2, whose bad 40 is replaced by 44, has its
      // first data block at or above block 41.
      {"a region's first data block below the file-system start", Fmd5Format2Job,
       [](Job& j) {
         Setting(j, "FielSystem Start Physical Block", 41);
         j.socket(2).factoryBad = {1, 40};
       },
       {"FS Image start after 41, on DUT1, currently 40 \n", "FS Image start after 41, on DUT3, currently 40 \n",
        "FS Image start after 41, on DUT4, currently 40 \n"},
       0xB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = c.make();
    c.change(job);
    job.operations = {Op::PowerUp, Op::Erase, Op::Program, Op::Verify};
    const Result r = scheme_job::run(job);
    EXPECT_TRUE(r.errors.empty()) << r.summary();
    EXPECT_EQ(r.failedSockets, c.failed) << r.summary();
    for (const std::string& line : c.lines) EXPECT_TRUE(r.logged(line)) << line;
    for (const host::MisCompareReport& m : r.failures) {
      EXPECT_EQ(m.op, 6u);
      EXPECT_EQ(m.data, 1u);
    }
  }
}

// ---- V306: format 1, FMD 5.0, U-image 5 and B-image 6 ---------------------------------

// Partitions as the format-1 job above up to 5 (the U-image, bit 4), then 6
// (18-19, the B-image, bit 7, the last code partition) and the file-system
// partition 7 (22-27: region with map block 23, data 24-27, one group). The
// Ex-Header record ends on the last byte of page 1's main area; blocks 3
// and 4 each patch their own copy.
const std::vector<Part> kV306Parts = {{0, 2, 0, 0},     {2, 3, 0, 0},     {6, 2, 0, 0},     {8, 3, 0, 0},
                                      {12, 2, 0x21, 0}, {15, 2, 0x10, 0}, {18, 2, 0x80, 0}, {22, 6, 4, 0}};
constexpr u32 kV306ExAddr = kMain + kMain - 128;

Job V306Job() {
  Job job;
  job.scheme = 0xB9;
  job.geometry = Geometry(kF1Blocks);
  job.badBlockMax = 4;
  const nand::Geometry& g = job.geometry;
  job.image = RandomImage(g, 31, 17);
  u8* t = ImagePage(job.image, g, 30, 0);
  for (u32 i = 0; i < 36; ++i) PutLe32(t + 4 + 4 * i, i < 4 ? i : 43 - i);
  Region(job.image, g, 22, {1, 1, 7, 4, 0, 4, 0, 64}, {{40, 0}, {41, 0}, {42, 0}, {43, 0}, {44, 0}, {45, 0}, {46, 0}});
  Setting(job, "Feature set", 1);
  Setting(job, "FMD Version", 0x500);
  Setting(job, "Map Table Offset", 30 * kPages * kMain);
  Setting(job, "Ex-Header Block", 3 | 4 << 16);
  Setting(job, "Ex-Header Addr", kV306ExAddr);
  Partitions(job, kV306Parts);
  job.socket(2).factoryBad = {1};
  job.socket(3).factoryBad = {38};
  job.socket(4).factoryBad = {42, 63};
  return job;
}

SocketModel V306Model(int n) {
  const u32 logs[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 15, 16, 18, 19};
  const std::vector<std::pair<u32, u32>> plain = {{0, kNone}, {1, kNone}, {2, 2},   {3, 3},   {39, 4},  {38, 5},
                                                  {37, 6},    {31, 12},   {30, 13}, {29, 14}, {28, 15}, {27, 16},
                                                  {26, 17},   {25, 18},   {24, 19}, {23, 20}};
  const std::vector<std::pair<u32, u32>> code[4] = {
      plain,
      {{0, kNone}, {2, kNone}, {3, 3}, {39, 4}, {38, 5}, {37, 6}, {36, 7}, {30, 13},
       {29, 14}, {28, 15}, {27, 16}, {26, 17}, {25, 18}, {24, 19}, {23, 20}, {22, 21}},
      {{0, kNone}, {1, kNone}, {2, 2}, {3, 3}, {39, 4}, {37, 6}, {36, 7}, {30, 13},
       {29, 14}, {28, 15}, {27, 16}, {26, 17}, {25, 18}, {24, 19}, {23, 20}, {22, 21}},
      plain,
  };
  SocketModel m = CodeModel(logs, code[n - 1]);
  const u32 fs[5] = {46, 40, 41, n == 4 ? 44u : 42u, 43};
  for (u32 k = 0; k < 5; ++k) m.phys[23 + k] = fs[k];
  return m;
}

// Block b's own record at page 1, 1920-2047, patched for the socket.
Bytes V306Record(const Job& job, u32 b, const SocketModel& m) {
  const nand::Geometry& g = job.geometry;
  const size_t at = size_t(b * g.blockBytes() + g.pageBytes() + kMain - 128);
  Bytes rec(job.image.begin() + long(at), job.image.begin() + long(at + 128));
  for (u32 k = 0; k < 3; ++k) Put32(rec, 32 + 8 * k, m.Rec(2 + k));
  Put32(rec, 108, m.Rec(4));
  return rec;
}

Builder V306Pages(const Job& job) {
  return [job](int n, u32 log, u32 pg, const Bytes& image) -> std::optional<Built> {
    const SocketModel m = V306Model(n);
    Built b{image};
    if (log == 0 && pg == 0) {
      const Bytes ex = V306Record(job, 3, m);
      b.page = BootHeader(image, m, 0, 2, &ex);
    } else if ((log == 3 || log == 4) && pg == 1) {
      const Bytes ex = V306Record(job, log, m);
      std::copy(ex.begin(), ex.end(), b.page.begin() + kMain - 128);
    } else if (log == 6 && pg == 0) {
      b.page = Header(image);
      b.form = SpareForm::kBare;
    } else if (log == 6 && pg == 1) {
      // N - 5 records (partitions 3 and 4); 5 and 6 in the record at 128.
      b.page = SpacePage(image, 2, {{m.Rec(8), m.Rec(10), m.Rec(10)}, {m.Rec(12), m.Rec(13), m.Rec(13)}},
                         {m.Rec(15), m.Rec(16), m.Rec(18), m.Rec(19)});
    } else if (log == 6 && pg == 2) {
      // Partition 5's entry (k = 3) stays the image's.
      b.page = ListPage(image, {0, m.Rec(8), m.Rec(12)}, {2}, 3, 3);
    } else if (log == 12 && pg == 1) {
      Put32(b.page, 0, m.Rec(13));
      Put32(b.page, 4, m.Rec(14));
    } else if (log == 23 && pg == 0) {
      // Socket 4 replaced data block 2 from entry 4: row 4.
      if (n == 4) {
        b.page[4] = 4, b.page[5] = 0;
        b.page[48] = 5, b.page[49] = 0;
      }
      b.form = SpareForm::kData;
    } else {
      return std::nullopt;
    }
    return b;
  };
}

TEST(V306, EachSocketHoldsItsUAndBImageRecordsAndItsOwnExHeaderCopies) {
  const Job job = V306Job();
  // One commit for the region, one per code partition, one at the end.
  ExpectJob(job, Blocks({{0, 4}, {6, 10}, {12, 13}, {15, 16}, {18, 19}, {23, 27}}), 9, V306Model, V306Pages(job), 1,
            false);
}

// V306 in format 2 with FMD 4.x: the layout of format 2; attribute bit 4 on
// the last code partition changes nothing (the record at 128 stays 0xFF);
// the program map commits after each code partition and once at the end
// only.
TEST(V306, Format2IsLaidOutAsTheFirstRevisionsWithItsOwnCommits) {
  Job job = Format2Job(1);
  job.scheme = 0xB9;
  Setting(job, "MTK Partition 4 Attribute", 0x19);
  ExpectJob(job, Blocks({{0, 6}, {8, 10}, {13, 14}, {16, 25}}), 6, Format2Model, Format2Pages(job), 1, true);
}

TEST(V306, RefusesAnImageRuleOutOfPlace) {
  struct Case {
    const char* what;
    std::vector<std::pair<u32, u32>> attributes;  // partition, attribute
    const char* message;
  } cases[] = {
      {"B-image before the last code partition", {{3, 0x80}}, "B-Image is not the last code image"},
      {"U-image without a B-image last", {{6, 0}}, "U-Image is not the last code image"},
      {"a second U-image", {{3, 0x10}}, "More than one code image is a U-Image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = V306Job();
    for (const auto& [d, a] : c.attributes) Setting(job, "MTK Partition " + std::to_string(d) + " Attribute", a);
    job.operations = {Op::PowerUp};
    const Result r = scheme_job::run(job);
    ASSERT_EQ(r.errors.size(), 1u) << r.summary();
    EXPECT_EQ(r.errors[0].file, "BBMgr_MTK_KPZ_V306");
    EXPECT_EQ(r.errors[0].message, c.message);
  }
}

// A second initialisation without the U-image forgets the first one's.
struct V306SetUp : bbtest::Fixture {};

TEST_F(V306SetUp, TheUImageIsForgottenByTheNextInitialize) {
  Job job = V306Job();
  for (const auto& [name, value] : job.settings) api.setSetting(name, std::get<u32>(value));
  api.setImage(job.image);
  auto p = bbtest::Params(&api);
  p.dev_blocks = p.img_blocks = kF1Blocks;
  p.pages_per_blk = kPages;
  p.blk_bad_max = 4;
  auto* s = static_cast<BBMgr_MTK_KPZ_V306*>(BBMgr_MTK_KPZ_V306::Construct(&p));
  s->Initialize();
  EXPECT_EQ(s->m_dwUImageIdx, 5);
  api.setSetting("MTK Partition 5 Attribute", 0);
  s->Initialize();
  EXPECT_EQ(s->m_dwUImageIdx, -1);
  s->DeleteObj();
  EXPECT_EQ(api.liveAllocations(), 0u);
}

// ---- 16-bit bus ---------------------------------------------------------------------------

// The same jobs on a 16-bit bus: the image holds the target's bytes in bus
// words (high byte first), so the block table, the region headers and the
// Ex-Header records are read with their pairs swapped and every built page
// is written in the target's order and swapped back. Spare word 0, where
// the scan looks for marks, is left erased.
Job Narrow(Job job) {
  const u32 pageBytes = job.geometry.pageBytes();
  for (size_t p = 0; p < job.image.size() / pageBytes; ++p) job.image[p * pageBytes + job.geometry.mainBytes + 1] = 0xFF;
  return job;
}

Job Wide(Job job) {
  job.geometry.busWidth = 16;
  SwapPairs(job.image);
  return job;
}

TEST(SixteenBitBus, EachLayoutIsBuiltInTheTargetsByteOrder) {
  {
    SCOPED_TRACE("format 2, FMD 4.x, file system");
    const Job narrow = Narrow(Format2Job(1));
    ExpectJob(Wide(narrow), Blocks({{0, 6}, {8, 10}, {13, 14}, {16, 25}}), 7, Format2Model, Format2Pages(narrow), 1,
              true);
  }
  {
    SCOPED_TRACE("format 1, FMD 5.0, Ex-Header, file system");
    const Job narrow = Narrow(Format1Job());
    ExpectJob(Wide(narrow), Blocks({{0, 4}, {6, 10}, {12, 13}, {15, 16}, {19, 23}, {26, 28}}), 10, Format1Model,
              Format1Pages(narrow), 1, false);
  }
  {
    SCOPED_TRACE("V306, U- and B-image");
    const Job narrow = Narrow(V306Job());
    ExpectJob(Wide(narrow), Blocks({{0, 4}, {6, 10}, {12, 13}, {15, 16}, {18, 19}, {23, 27}}), 9, V306Model,
              V306Pages(narrow), 1, false);
  }
}

}  // namespace
