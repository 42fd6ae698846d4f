// The MTK FTL engine's FMD 5.0 region walk on its own: a bad data block
// replaced from its group's reserve (the row in the data block's slot, row +
// 1 in the group's counter of the mapping table page), the map block from
// the top of the list, and the searches that run out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MtkFtlFmd5.h"
#include "mtk_model.h"

namespace {

using mtk_ftl::BadBlocks;
using mtk_ftl::Fmd5Layout;
using mtk_ftl::Fmd5Region;

// One region at block 0: map block 0, data blocks 1-3 of groups 0, 1, 2;
// 40 list entries, four groups, the reserve from entry 36 (groups 3, 2, 0,
// 0 at 36-39: none for group 1); blocks 100 + e for entry e.
Fmd5Layout OneRegion() {
  Fmd5Region r;
  r.mapBlkOffset = 0;
  r.groupNum = 4;
  r.physicalBlkNum = 40;
  r.dataBlkNum = 3;
  r.rvdBlkStartAddr = 36;
  r.mappingTableSize = 64;
  r.firstDisk = true;
  for (u32 e = 0; e < 40; ++e) r.entries.push_back((100 + e) << 8 | (e < 3 ? e : e == 36 ? 3 : e == 37 ? 2 : 0));
  Fmd5Layout l;
  l.deviceBlocks = 200;
  l.hasFs = true;
  l.regions = {r};
  l.maxRemaps = 4;
  l.table = [](u64, u32*) { return false; };
  return l;
}

TEST(MtkFmd5Walk, ReplacementsMapBlocksAndTheirTablePage) {
  struct Case {
    const char* what;
    std::vector<u32> bad;
    std::vector<u32> data;  // blocks of logical 1-3
    u32 mapBlock;
    std::vector<std::pair<u32, u32>> u16s;  // table byte, value written
    std::string failure;
  } cases[] = {
      {"no bad blocks", {}, {100, 101, 102}, 139, {}, ""},
      // Group 2's reserve: entry 36 is group 3, entry 37 is group 2: row 9.
      {"group 2 from entry 37", {102}, {100, 101, 137}, 139, {{4, 9}, {64 - 16 + 4, 10}}, ""},
      // The top group-0 entry bad: the next one down of group 0.
      {"map block from the next group-0 entry", {139}, {100, 101, 102}, 138, {}, ""},
      // Group 1 has no reserve entry.
      {"a group's reserve run out", {101}, {100}, 0, {},
       "Found too many bad blocks on DUT1, no reserved block of group 1 left in FS region 0 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Fmd5Layout l = OneRegion();
    const auto m = mtk_ftl::Fmd5MapBlocks(l, BadBlocks(c.bad), 1);
    if (!c.failure.empty()) {
      ASSERT_EQ(m.failures.size(), 1u);
      EXPECT_EQ(m.failures[0], c.failure);
      continue;
    }
    EXPECT_TRUE(m.failures.empty()) << m.failures[0];
    for (u32 k = 0; k < c.data.size(); ++k) EXPECT_EQ(m.map[1 + k], c.data[k]) << k;
    EXPECT_EQ(m.map[0], c.mapBlock);
    std::vector<u8> page(2048, 0xA5), want = page;
    ASSERT_TRUE(mtk_ftl::MakeMappingTablePage(page.data(), 2048, 0, l.regions[0], 0, m.remaps));
    for (const auto& [at, v] : c.u16s) want[at] = u8(v), want[at + 1] = u8(v >> 8);
    EXPECT_EQ(page, want);
    EXPECT_FALSE(mtk_ftl::MakeMappingTablePage(page.data(), 2048, 1, l.regions[0], 0, m.remaps))
        << "a page past the table";
  }
}

// No good group-0 entry above the reserve start: the map block stays
// unmapped (never a reserve entry below the cursor).
TEST(MtkFmd5Walk, NoMapBlockLeftAboveTheReserve) {
  const Fmd5Layout l = OneRegion();
  const auto m = mtk_ftl::Fmd5MapBlocks(l, BadBlocks({139, 138}), 1);
  // Entries 36 and 37 are groups 3 and 2; the group-0 entries below 36 are
  // below the reserve cursor.
  ASSERT_EQ(m.failures.size(), 1u);
  EXPECT_EQ(m.failures[0], "Found too many bad blocks on DUT1, Can not allocate FS remap block \n");
  EXPECT_EQ(m.map[0], mtk_ftl::kUnmapped);
}

}  // namespace
