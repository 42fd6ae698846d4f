// The MTK FTL engine's FMD 5.0 block mapping on one socket, the code
// partitions and the region together: the failures that end a socket's
// mapping (the line each one posts) and the one that lets it go on. The
// region walk's own searches are in mtk_fmd5_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MtkFtlFmd5.h"

namespace {

using mtk_ftl::BadBlocks;
using mtk_ftl::Fmd5Layout;

// A block table of `entries` entries, T(i) = i below `low`, 43 - i from
// there on.
mtk_ftl::BlockTable Table(u64 entries, u64 low) {
  return [entries, low](u64 i, u32* v) {
    if (i >= entries) return false;
    *v = u32(i < low ? i : 43 - i);
    return true;
  };
}

// Partitions 0 (0-1, skip rule), 1 (2-3) and 2 (4-5, two blocks reserved)
// from the block table T(i) = i below 4, 43 - i from 4 on (40 entries); one
// region at logical 10: map block 11, data 12-15 on entries 40-43, group-0
// reserves 44-46.
Fmd5Layout Base() {
  Fmd5Layout l;
  l.deviceBlocks = 64;
  l.code = {{0, 2, 0, 0}, {2, 2, 0, 0}, {4, 2, 0, 2}};
  l.table = Table(40, 4);
  l.hasFs = true;
  mtk_ftl::Fmd5Region r;
  r.firstBlock = 10;
  r.mapBlkOffset = 1;
  r.groupNum = 1;
  r.physicalBlkNum = 7;
  r.dataBlkNum = 4;
  r.rvdBlkStartAddr = 4;
  r.mappingTableSize = 64;
  r.firstDisk = true;
  for (u32 b = 40; b < 47; ++b) r.entries.push_back(b << 8);
  l.regions = {r};
  l.maxRemaps = 4;
  return l;
}

Fmd5Layout Edited(void (*edit)(Fmd5Layout&)) {
  Fmd5Layout l = Base();
  edit(l);
  return l;
}

std::vector<u32> Range(u32 from, u32 to) {
  std::vector<u32> out;
  for (u32 b = from; b <= to; ++b) out.push_back(b);
  return out;
}

TEST(MtkFmd5Map, SocketFailures) {
  struct Case {
    const char* what;
    Fmd5Layout layout;
    std::vector<u32> bad;
    std::string line;
    bool stops;
  } cases[] = {
      {"partition 0 past the device", Base(), Range(1, 63),
       "Not enough good blocks on DUT3, block 64 is past the device end \n", true},
      {"no table entry holds partition 0's last block",
       Edited([](Fmd5Layout& l) { l.table = Table(40, 0); }), {}, "No block table entry holds block 1 on DUT3 \n", true},
      {"the table ends inside a partition",
       Edited([](Fmd5Layout& l) { l.table = Table(5, 4); }), {}, "The block table ends before partition 2 is placed on DUT3 \n", true},
      {"a bad table block pushes partition 2 past its Max Blks", Base(), {38},
       "Partition 2 exceeds its Max Blks on DUT3 \n", true},
      {"more replacements than remap records", Edited([](Fmd5Layout& l) { l.maxRemaps = 1; }), {40, 41},
       "Too many FS remap records on DUT3 \n", true},
      {"the first data block below the file-system start", Edited([](Fmd5Layout& l) { l.fsStartP = 41; }), {},
       "FS Image start after 41, on DUT3, currently 40 \n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const mtk_ftl::Fmd5SocketMap m = mtk_ftl::Fmd5MapBlocks(c.layout, BadBlocks(c.bad), 3);
    ASSERT_EQ(m.failures.size(), 1u);
    EXPECT_EQ(m.failures[0], c.line);
    EXPECT_EQ(m.stopped, c.stops);
    // A failure that lets the mapping go on still maps the map block.
    if (!c.stops) {
      EXPECT_EQ(m.map[11], 46u);
    }
  }
}

// A partition after one with Max Blks starts that many table entries after
// the first one's: bad table blocks inside the reserve move nothing after
// it.
TEST(MtkFmd5Map, APartitionAfterAReserveStartsAtItsEnd) {
  struct Case {
    const char* what;
    std::vector<u32> bad;
    // logical 2-5 and 8-9: block, table position
    std::vector<std::pair<u32, u32>> want;
  } cases[] = {
      {"no bad blocks", {}, {{2, 2}, {3, 3}, {39, 4}, {38, 5}, {35, 8}, {34, 9}}},
      {"a bad block in the reserve", {39}, {{2, 2}, {3, 3}, {38, 5}, {37, 6}, {34, 9}, {33, 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fmd5Layout l = Base();
    l.hasFs = false;
    l.code = {{0, 2, 0, 0}, {2, 2, 0, 0}, {4, 2, 0, 4}, {8, 2, 0, 0}};
    const mtk_ftl::Fmd5SocketMap m = mtk_ftl::Fmd5MapBlocks(l, BadBlocks(c.bad), 1);
    EXPECT_TRUE(m.failures.empty());
    const u32 logs[] = {2, 3, 4, 5, 8, 9};
    for (size_t k = 0; k < 6; ++k) {
      EXPECT_EQ(m.map[logs[k]], c.want[k].first) << "logical " << logs[k];
      EXPECT_EQ(m.fileIdx[logs[k]], c.want[k].second) << "logical " << logs[k];
    }
    EXPECT_EQ(m.map[6], mtk_ftl::kUnmapped);
    EXPECT_EQ(m.map[7], mtk_ftl::kUnmapped);
  }
}

}  // namespace
