// The MTK FTL engine's FMD 4.x block mapping: the skip and first-good rules,
// code partitions skip-mapped and placed one after another, the file-system
// regions with their pattern blocks and capacities, and the socket failures
// (with the line each one posts).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "MtkFtlMap.h"

namespace {

using mtk_ftl::BadBlocks;
using mtk_ftl::Fmd4Layout;
using mtk_ftl::kUnmapped;
using mtk_ftl::Partition;

TEST(MtkBadBlocks, SkipAndFirstGood) {
  struct Case {
    std::vector<u32> bad;
    u64 j, lo;
    u64 skip;
    u64 x, firstGood;
  } cases[] = {
      {{}, 7, 0, 7, 7, 7},
      {{0}, 0, 0, 1, 0, 1},
      {{2, 9}, 2, 0, 3, 2, 3},
      {{2, 9}, 7, 0, 8, 9, 10},
      {{2, 9}, 8, 0, 10, 8, 8},
      {{2, 3, 4, 8}, 3, 0, 6, 2, 5},
      {{2, 3, 4, 8}, 5, 0, 9, 8, 9},
      // a bad run reached only after the first step's skips
      {{1, 5, 6, 7}, 4, 0, 8, 5, 8},
      // lower bound: bad blocks below it do not count
      {{1, 2, 100, 101}, 0, 100, 102, 100, 102},
      {{1, 2, 100, 101}, 3, 100, 105, 103, 103},
  };
  for (const auto& c : cases) {
    const BadBlocks b(c.bad);
    EXPECT_EQ(b.Skip(c.j, c.lo), c.skip) << "skip(" << c.j << ") from " << c.lo;
    EXPECT_EQ(b.FirstGood(c.x), c.firstGood) << "first-good(" << c.x << ")";
  }
}

// Logical -> physical pairs expected; every logical block not named must be
// unmapped.
using Pairs = std::vector<std::pair<u32, u32>>;

Pairs Range(u32 log, u32 phys, u32 count) {
  Pairs p;
  for (u32 i = 0; i < count; ++i) p.push_back({log + i, phys + i});
  return p;
}

Pairs Join(std::initializer_list<Pairs> parts) {
  Pairs out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

void ExpectMap(const std::vector<u32>& map, const Pairs& want) {
  std::vector<u32> expected(map.size(), kUnmapped);
  for (const auto& p : want) expected.at(p.first) = p.second;
  for (size_t b = 0; b < map.size(); ++b) EXPECT_EQ(map[b], expected[b]) << "logical block " << b;
}

const std::vector<Partition> kFourPartitions = {{0, 4, 0, 0}, {4, 4, 0, 0}, {8, 6, 0, 8}, {16, 4, 1, 0}};

TEST(MtkFmd4Map, CodePartitions) {
  struct Case {
    const char* what;
    u32 format;
    std::vector<Partition> code;
    std::vector<u32> bad;
    Pairs want;
    u32 unprogrammedFrom = 0;
    u32 deviceBlocks = 64;
  } cases[] = {
      {"format 2, partition 2 placed after partition 1, partition 3 after partition 2's reserve",
       2,
       kFourPartitions,
       {2, 9},
       Join({{{0, 0}, {1, 1}}, Range(2, 3, 6), Range(8, 10, 6), Range(16, 18, 4)})},
      {"format 2, no bad blocks", 2, kFourPartitions, {}, Join({Range(0, 0, 8), Range(8, 8, 6), Range(16, 16, 4)})},
      {"format 2 without reserves: all skip-mapped up to the file-system start",
       2,
       {{0, 4, 0, 0}, {4, 4, 0, 0}, {8, 6, 0, 0}},
       {5},
       Join({Range(0, 0, 5), Range(5, 6, 27)})},
      {"format 3: skip-mapped up to the file-system start, reserves ignored",
       3,
       kFourPartitions,
       {2, 9},
       Join({{{0, 0}, {1, 1}}, Range(2, 3, 6), Range(8, 10, 24)})},
      {"format 1: from partition 3 on five good blocks further",
       1,
       {{0, 2, 0, 0}, {2, 2, 0, 0}, {4, 2, 0, 0}, {6, 2, 0, 0}, {8, 2, 0, 4}, {12, 2, 0, 0}},
       {7},
       Join({Range(0, 0, 6), {{6, 12}, {7, 13}}, {{8, 14}, {9, 15}}, {{12, 18}, {13, 19}}})},
      {"format 0 maps no code block", 0, kFourPartitions, {}, {}},
      // Off from block 8: recorded by the skip rule, and block 31, whose
      // block would lie past the device, left unmapped instead of failing.
      {"format 3, blocks after the code partitions off for programming",
       3,
       {{0, 4, 0, 0}, {4, 4, 0, 0}},
       {5, 30},
       Join({Range(0, 0, 5), Range(5, 6, 24), {{29, 31}, {30, 32}}}),
       8,
       33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fmd4Layout l;
    l.format = c.format;
    l.deviceBlocks = c.deviceBlocks;
    l.code = c.code;
    l.fsStartL = 32;
    l.unprogrammedFrom = c.unprogrammedFrom;
    const auto m = mtk_ftl::Fmd4MapBlocks(l, BadBlocks(c.bad), 1);
    EXPECT_EQ(m.failure, "");
    ExpectMap(m.map, c.want);
  }
}

// Format 2 with two code partitions and a file system of two regions at
// physical 100; the data blocks' positions T(i) = i.
Fmd4Layout FsLayout(u32 dataBlocks) {
  Fmd4Layout l;
  l.format = 2;
  l.deviceBlocks = 1024;
  l.code = {{0, 4, 0, 0}, {4, 4, 0, 0}};
  l.fsStartL = 8;
  l.hasFs = true;
  l.fsStartP = 100;
  l.regions = 2;
  for (u32 i = 0; i < dataBlocks; ++i) l.table.push_back(i);
  return l;
}

TEST(MtkFmd4Map, FileSystemRegions) {
  struct Case {
    const char* what;
    std::vector<u32> bad;
    std::vector<u32> badInRegion;
    Pairs some;  // (logical, physical) pairs to check
  } cases[] = {
      {"one bad block in region 0: region 0 holds 243",
       {150},
       {1, 0},
       {{8 + 0, 101}, {8 + 48, 149}, {8 + 49, 151}, {8 + 242, 344}, {8 + 243, 357}, {8 + 299, 413},
        {308, 100}, {309, 356}}},
      {"no bad blocks", {}, {0, 0}, {{8 + 243, 344}, {8 + 244, 357}, {308, 100}, {309, 356}}},
      {"two bad blocks at a region's start: its pattern block is the third",
       {356, 357},
       {0, 2},
       {{309, 358}, {8 + 244, 359}}},
      {"twelve bad blocks in region 0: it holds 232",
       {110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121},
       {12, 0},
       {{8 + 231, 100 + 232 + 12}, {8 + 232, 357}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto m = mtk_ftl::Fmd4MapBlocks(FsLayout(300), BadBlocks(c.bad), 1);
    EXPECT_EQ(m.failure, "");
    EXPECT_EQ(m.badInRegion, c.badInRegion);
    for (const auto& p : c.some) EXPECT_EQ(m.map.at(p.first), p.second) << "logical block " << p.first;
    // Code blocks as the skip rule has them; nothing past the pattern blocks.
    for (u32 b = 0; b < 8; ++b) EXPECT_EQ(m.map[b], b);
    for (u32 b = 310; b < 1024; ++b) EXPECT_EQ(m.map[b], kUnmapped) << "logical block " << b;
  }
}

// A code-only layout of format f on a device of the given size.
Fmd4Layout Code(u32 format, u32 blocks, std::vector<Partition> code, u32 fsStartL) {
  Fmd4Layout l;
  l.format = format;
  l.deviceBlocks = blocks;
  l.code = std::move(code);
  l.fsStartL = fsStartL;
  return l;
}

Fmd4Layout Edited(Fmd4Layout l, void (*edit)(Fmd4Layout&)) {
  edit(l);
  return l;
}

TEST(MtkFmd4Map, SocketFailures) {
  struct Case {
    const char* what;
    Fmd4Layout layout;
    std::vector<u32> bad;
    std::string line;
  } cases[] = {
      {"the highest code block on the file-system start", Edited(FsLayout(10), [](Fmd4Layout& l) { l.fsStartP = 8; }),
       {3}, "FS Image start after 8, on DUT3, currently 8 \n"},
      {"format 1 with a file system", Edited(FsLayout(10), [](Fmd4Layout& l) { l.format = 1; }), {},
       "Format 3 does not use FMD4x \n"},
      {"a data block past the last region's capacity", Edited(FsLayout(10), [](Fmd4Layout& l) { l.table[9] = 488; }),
       {150}, "FS data block 9 lies past the last FS region on DUT3 \n"},
      {"a sequential partition past its Max Blks",
       Code(2, 64, {{0, 2, 0, 0}, {2, 2, 0, 0}, {4, 4, 0, 5}, {8, 2, 0, 0}}, 32), {6, 7},
       "Partition 2 exceeds its Max Blks on DUT3 \n"},
      // Partition 1 (2-5, skip-mapped) ends on 7 with bad 3 and 4; partition
      // 2 would start at 2 + 5 = 7 too.
      {"a skip-mapped partition past its Max Blks before a sequential one",
       Code(2, 64, {{0, 2, 0, 0}, {2, 4, 0, 5}, {8, 4, 0, 8}}, 32), {3, 4},
       "Partition 1 exceeds its Max Blks on DUT3 \n"},
      {"skip-mapped blocks past the device end", Code(3, 16, {{0, 4, 0, 0}, {4, 4, 0, 0}}, 16), {3},
       "Not enough good blocks on DUT3, block 16 is past the device end \n"},
      {"a pattern block past the device end", Edited(FsLayout(10), [](Fmd4Layout& l) { l.deviceBlocks = 356; }), {},
       "Not enough good blocks on DUT3, block 356 is past the device end \n"},
      {"decreasing positions overfill a region",
       Edited(FsLayout(260), [](Fmd4Layout& l) { std::fill(l.table.begin(), l.table.end(), 0u); }), {},
       "FS data block 255 does not fit in FS region 0 on DUT3 \n"},
      // Regions 0, 1, 0, 1: block 1 takes region 1's first data block 357,
      // block 3 restarts region 1's count on it.
      {"positions going back and forth between regions",
       Edited(FsLayout(4), [](Fmd4Layout& l) { l.table = {0, 244, 1, 245}; }), {},
       "FS data block 3 would share block 357 on DUT3 \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mtk_ftl::Fmd4MapBlocks(c.layout, BadBlocks(c.bad), 3).failure, c.line);
  }
}

}  // namespace
