// The skip schemes that write a block of their own: the re-mark block in the
// device's last block, and the block table in block 0.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scheme_fixture.h"

namespace {

using namespace skipvar;


// Checks schemes that give the last logical block of the program range a role of its own: 0xEE
// puts a re-mark block on the last device block, 0xF2 adds a plain block, and 0xF7 keeps a block
// table in device block 0. Tests choose a geometry and bad blocks, then read the generated pages
// through Remark::Page, on which Table::Entry builds. The per-socket pages follow the bad blocks
// last reported, so the report has to come before the page is read.
const char kMark[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

struct Remark : SchemeFixture {
  // The page the scheme hands out for socket i.
  std::vector<u8> Page(u32 blk, u32 pg, int i, BadBlockMgr::DATA_MODE_E* mode_out = nullptr) {
    // In gang mode data[0] serves all sockets; otherwise each socket has its own pointer. An empty
    // result means that the scheme handed out no page.
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_GANG;
    u8* data[4] = {};
    ImagePageInfo none{};
    obj->PageDataGet(blk, pg, mode, data, none);
    if (mode_out) *mode_out = mode;
    u8* p = mode == BadBlockMgr::DATA_GANG ? data[0] : data[i];
    if (p == nullptr) return {};
    return std::vector<u8>(p, p + obj->m_page_sz_bytes);
  }
};

TEST_F(Remark, ReMarkBlockIsTheLastLogicalBlockOnTheDevicesLastBlock) {
  struct Case {
    // With 80 bad blocks allowed, 4096 - 80 = 4016 blocks are left for data, so a larger image is
    // cut there and the re-mark block gets number 4016. An image of 100 blocks puts it at 100.
    u32 img, remark;
  } cases[] = {{4096, 4016}, {4016, 4016}, {100, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.img);
    Geometry g;
    g.img_blocks = c.img;
    Ready(0xEE, {std::vector<u32>{}, {3}, {}, {}}, g);
    EXPECT_EQ(obj->NumBlocksProgGet(), c.remark + 1);
    EXPECT_EQ(obj->NumBlocksReadGet(), c.remark + 1);
    EXPECT_EQ(Translate(c.remark), (Phys{4095, 4095, 4095, 4095}));
    EXPECT_EQ(Translate(c.remark - 1), (Phys{c.remark - 1, c.remark, c.remark - 1, c.remark - 1}));
    EXPECT_TRUE(api.sectorEnabled(1, c.remark));
    EXPECT_EQ(obj->NeedBBMStyleErase(), 1);
  }
}

TEST_F(Remark, MarkPagesCarryTheTextAndTheZeroAtTheMarkPosition) {
  struct Case {
    const char* what;
    std::optional<u32> position;
    u8 width;
    // The position counts in steps of two bytes from the spare area at 2048: 5 gives 2048 + 10 =
    // 2058 and 31 gives 2110, while 32 would give 2112, just past the page. The value 0x0FFFFFFF
    // is accepted and selects spare offset 48.
    u32 zero_at;  // ~0u: refused
  } cases[] = {
      {"absent", {}, 8, 2048},           {"0x0FFFFFFF", 0x0FFFFFFF, 8, 2048 + 48}, {"5", 5, 8, 2058},
      {"last spare byte", 31, 8, 2110},  {"past the page", 32, 8, ~0u},          {"huge", 0x7FFFFFFF, 8, ~0u},
      {"16-bit absent", {}, 16, 2048},   {"16-bit 3", 3, 16, 2054},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.position)
      api.setSetting("BB: mark position", *c.position);
    else
      api.removeSetting("BB: mark position");
    Geometry g;
    g.width = c.width;
    if (c.width == 16) {
      g.main_words = 1024;
      g.spare_words = 32;
    }
    if (c.zero_at == ~0u) {
      Build(0xEE, g);
      const auto e = ErrorOf([&] { obj->Initialize(); });
      EXPECT_EQ(e.code, 553u);
      continue;
    }
    Ready(0xEE, {}, g);
    const u32 remark = obj->NumBlocksProgGet() - 1;
    std::vector<u8> want(2112, 0xFF);
    // sizeof includes the closing zero, 41 bytes in all. For 16-bit devices the bytes of each pair
    // are swapped, and running to 42 brings in the 0xFF paired with that zero. The mark position
    // is cleared after the swap, so its offset is not swapped.
    std::memcpy(want.data(), kMark, sizeof kMark);
    if (c.width == 16)
      for (size_t k = 0; k < 42; k += 2) std::swap(want[k], want[k + 1]);
    want[c.zero_at] = 0x00;
    for (u32 pg : {0u, 1u, 60u, 62u}) EXPECT_EQ(Page(remark, pg, 0), want) << pg;
    const std::vector<u8> blank(2112, 0xFF);
    for (u32 pg : {2u, 30u, 59u, 61u}) EXPECT_EQ(Page(remark, pg, 0), blank) << pg;
  }
}

TEST_F(Remark, LastPageHoldsEachSocketsOwnBadBlocksBigEndianRebuiltPerDeviceSet) {
  Geometry g;
  g.img_blocks = 200;
  Ready(0xEE, {std::vector<u32>{}, {3, 0x1234}, {0x0A0B}, {7, 8, 9}}, g);
  // Each block number takes four bytes, so 0x0A0B becomes 00 00 0A 0B. The rest of the page is
  // filled with zero, not 0xFF.
  auto table = [](std::vector<u32> blocks) {
    std::vector<u8> t(2112, 0);
    for (size_t k = 0; k < blocks.size(); ++k)
      for (int j = 0; j < 4; ++j) t[4 * k + j] = static_cast<u8>(blocks[k] >> (24 - 8 * j));
    return t;
  };
  BadBlockMgr::DATA_MODE_E mode;
  EXPECT_EQ(Page(200, 63, 0, &mode), table({}));
  EXPECT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
  EXPECT_EQ(Page(200, 63, 1), table({3, 0x1234}));
  EXPECT_EQ(Page(200, 63, 2), table({0x0A0B}));
  EXPECT_EQ(Page(200, 63, 3), table({7, 8, 9}));
  // The next device set has fewer bad blocks.
  Report({std::vector<u32>{}, {}, {}, {9}});
  EXPECT_EQ(Page(200, 63, 1), table({}));
  EXPECT_EQ(Page(200, 63, 3), table({9}));
}

TEST_F(Remark, ASocketWhoseLastBlockIsBadOrReachedByItsDataIsFailed) {
  struct Case {
    const char* what;
    // 80 bad blocks move the last data block, 4015, to 4015 + 80 = 4095, the re-mark block itself;
    // with 79 it stops at 4094.
    std::vector<u32> bad;  // socket index 2 (socket 2)
    std::string line;
  } cases[] = {
      {"last block bad", {4095}, "Re-mark block #4095 is bad on Skt2"},
      {"80 bad blocks: data reaches it", Blocks(100, 80), "Data blocks reach the re-mark block #4095 on Skt2"},
      {"79 bad blocks", Blocks(100, 79), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    api.setJobSockets(0xF);
    const size_t reports = api.misCompares().size();
    Ready(0xEE, {std::vector<u32>{}, {}, c.bad, {}});
    if (c.line.empty()) {
      EXPECT_EQ(api.misCompares().size(), reports);
      EXPECT_EQ(Translate(4015)[2], 4094u);
      continue;
    }
    ASSERT_EQ(api.misCompares().size(), reports + 1);
    EXPECT_EQ(api.misCompares().back().mask, 0x4);
    EXPECT_EQ(api.eventLog().back(), c.line);
  }
}

TEST_F(Remark, TheSiblingOnlyAddsAPlainBlock) {
  Geometry g;
  g.img_blocks = 100;
  Ready(0xF2, {std::vector<u32>{}, {50}, {}, {}}, g);
  EXPECT_EQ(obj->NumBlocksProgGet(), 101u);
  EXPECT_EQ(Translate(100), (Phys{100, 101, 100, 100}));
  EXPECT_EQ(obj->NeedBBMStyleErase(), 0);
  // The added block lies past the image: nothing to write there.
  EXPECT_TRUE(Page(100, 0, 0).empty());
  Window w(1, 64, 2112);
  // Places the window at image block 99, so the window's own block 0 is the one asked for.
  // Comparing pointers shows that the page comes straight from the window.
  w.info.win_offset_lo = 99 * 64 * 2112;
  BadBlockMgr::DATA_MODE_E mode;
  u8* data[4] = {};
  obj->PageDataGet(99, 5, mode, data, w.info);
  EXPECT_EQ(data[0], w.Page(0, 5));
}

// ---- Block table in block 0 ----

struct Table : Remark {
  // Entry e of the table page set of socket i, read from the pages.
  u32 Entry(u32 table_blk, int i, u32 e) {
    const auto page = Page(table_blk, e / 1024, i);
    return static_cast<u32>(page[2 * (e % 1024)]) << 8 | page[2 * (e % 1024) + 1];
  }
};

TEST_F(Table, ImageIsShiftedByOneAndBlockZeroHoldsEachSocketsTable) {
  Ready(0xF7, {std::vector<u32>{}, {5}, {}, {}});
  EXPECT_EQ(obj->NumBlocksProgGet(), 4016u);
  EXPECT_EQ(Translate(0), (Phys{1, 1, 1, 1}));
  EXPECT_EQ(Translate(3), (Phys{4, 4, 4, 4}));
  EXPECT_EQ(Translate(4), (Phys{5, 6, 5, 5}));
  EXPECT_EQ(Translate(4014), (Phys{4015, 4016, 4015, 4015}));
  EXPECT_EQ(Translate(4015), (Phys{0, 0, 0, 0}));
  BadBlockMgr::DATA_MODE_E mode;
  Page(4015, 0, 0, &mode);
  EXPECT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
  // Entry e is the e-th good device block, counted from 0, so image block n is found at entry n +
  // 1. With block 5 bad, entry 5 holds 6, which agrees with Translate(4) on socket index 1.
  for (u32 e : {0u, 1u, 4u, 5u, 1023u, 1024u, 3071u, 3072u, 4014u, 4015u}) {
    EXPECT_EQ(Entry(4015, 0, e), e) << e;
    EXPECT_EQ(Entry(4015, 1, e), e < 5 ? e : e + 1) << e;
  }
  // Page 3 holds entries 3072-4015 (944); the rest of the block is 0xFF.
  const auto p3 = Page(4015, 3, 0);
  for (size_t k = 2 * 944; k < p3.size(); ++k) EXPECT_EQ(p3[k], 0xFF) << k;
  const auto p0 = Page(4015, 0, 0);
  for (size_t k = 2048; k < p0.size(); ++k) EXPECT_EQ(p0[k], 0xFF) << k;
  EXPECT_EQ(Page(4015, 4, 0), std::vector<u8>(2112, 0xFF));
}

TEST_F(Table, AnExactMultipleOfThePageLeavesTheLastEntryUnwritten) {
  Geometry g;
  g.dev_blocks = 2127;  // N = 2047, N + 1 = 2 pages of entries
  g.img_blocks = 2127;
  Ready(0xF7, {}, g);
  // Entry 2046 is the last one filled; 2047, the final slot of page 1, still reads 0xFFFF.
  EXPECT_EQ(Entry(2046, 0, 1023), 1023u);
  EXPECT_EQ(Entry(2046, 0, 2046), 2046u);
  EXPECT_EQ(Entry(2046, 0, 2047), 0xFFFFu);
  EXPECT_EQ(Page(2046, 2, 0), std::vector<u8>(2112, 0xFF));
}

TEST_F(Table, AShortImagePutsTheTableAtItsLastBlockAndMapsOnlyTheProgramRange) {
  Geometry g;
  g.img_blocks = 100;
  // Socket index 3 has the most bad blocks the device allows.
  Ready(0xF7, {std::vector<u32>{}, {}, {}, Blocks(4016, 80)}, g);
  EXPECT_EQ(Translate(99), (Phys{0, 0, 0, 0}));
  EXPECT_EQ(Entry(99, 3, 99), 99u);
  EXPECT_EQ(Entry(99, 3, 100), 0u);
  EXPECT_EQ(Entry(99, 3, 101), 0xFFFFu);
  EXPECT_EQ(Entry(99, 3, 4015), 0xFFFFu);
}

TEST_F(Table, SpecialPartitionEndStopsProgrammingExceptTheTable) {
  // 4000 is the first block turned off. The table's logical block, 4015, lies beyond it and has to
  // stay enabled, or the table would not be programmed.
  api.setSetting("Special partition end block", 4000);
  Ready(0xF7);
  for (u32 b : {0u, 3999u}) EXPECT_TRUE(api.sectorEnabled(1, b)) << b;
  for (u32 b : {4000u, 4014u, 4016u, 4095u}) EXPECT_FALSE(api.sectorEnabled(1, b)) << b;
  EXPECT_TRUE(api.sectorEnabled(1, 4015));
}

TEST_F(Table, DevicesTheTableCannotDescribeAreRefused) {
  // Entries are 16 bits wide, so 65536 blocks are refused and 65535 accepted, although 64 pages of
  // 1024 entries would have room for either. In the second case a 512-byte page holds 256 entries,
  // and 32 pages make 8192.
  struct Case {
    Geometry g;
  } cases[] = {
      {{65536, 65536, 64, 80, 2048, 64, 8}},
      {{9000, 9000, 32, 80, 512, 16, 8}},  // 8921 entries, 8192 fit in the block
  };
  for (const auto& c : cases) {
    Build(0xF7, c.g);
    EXPECT_EQ(ErrorOf([&] { obj->Initialize(); }).code, 553u);
  }
  Build(0xF7, {65535, 65535, 64, 80, 2048, 64, 8});
  obj->Initialize();
}

}  // namespace
