// "Multi bad block scheme multi partition style" through its slots: the
// identity, pair and skip zones per socket, the per-socket page data of
// blocks a socket leaves out, the program map, and the set-ups it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AlgImagePaging.h"
#include "schemes/multipartition/slots_fixture.h"

namespace {

using slotstest::kUnused;

// Each test writes slots and zone limits as api settings, builds the scheme, and hands it
// per-socket bad lists through PowerUp before it looks at Translate, PageDataGet or the reports.
// The settings must be in place before Initialize, which checks them and sets the program map; bad
// blocks come in only at PowerUp. Set-ups that may be refused go through Make, so that the test
// itself calls Initialize.
constexpr u32 kId = 0xF3;

// Length counts the data blocks, size all blocks of the slot: {8, 4, 8} spans 8 to 15 (start +
// size - 1) with data in 8 to 11.
struct MbbsSlot {
  u32 start, length, size;
};

struct Mbbs : slotstest::Fixture {
  // Slots from 0 on; the rest absent.
  void SetMbbs(const std::vector<MbbsSlot>& slots) {
    // All sixteen slots are visited even for a short list, so that no slot of an earlier case
    // stays behind.
    for (u32 j = 0; j < 16; ++j) {
      const std::string n = "ALG_MBBS: Partition " + std::to_string(j);
      for (const char* f : {" Start", " Length", " Size"}) api.removeSetting(n + f);
      if (j >= slots.size()) continue;
      api.setSetting(n + " Start", slots[j].start);
      api.setSetting(n + " Length", slots[j].length);
      api.setSetting(n + " Size", slots[j].size);
    }
  }
  // Slots up to bbs0 are identity slots, those after it up to bbs1 pair slots, the rest skip
  // slots; {1, 1} leaves no pair zone.
  void SetZones(u32 bbs0, u32 bbs1) {
    api.setSetting("ALG_MBBS: BBS 0 partition", bbs0);
    api.setSetting("ALG_MBBS: BBS 1 partition", bbs1);
  }
};

using Phys = std::array<u32, 4>;
const u32 U = kUnused;

// Identity slot 0, pair slot 1 and skip slot 2, with a bad block in each
// zone on socket index 0.
const std::vector<MbbsSlot> kThreeZones = {{0, 4, 8}, {8, 4, 8}, {16, 10, 16}};

// On socket index 0, identity drops only block 2, the pair rule drops 10 together with 11, and
// skip moves 18 and later blocks up by one. Data length plays no part: 7 lies past slot 0's four
// data blocks and still maps. Limits 40 and 30 are accepted because both are cut to 15 first;
// uncut they would be out of order, as {3, 2} is in RefusedSetUps.
TEST_F(Mbbs, EachZoneMapsItsOwnWay) {
  struct Case {
    const char* what;
    std::pair<u32, u32> zones;  // BBS 0 and 1; {99, 99}: the defaults
    std::vector<std::pair<u32, Phys>> maps;
  } cases[] = {
      {"defaults: zones 0 / 1 / 2-15",
       {99, 99},
       {{2, {U, 2, 2, 2}},
        {3, {3, 3, 3, 3}},
        {7, {7, 7, 7, 7}},
        {8, {8, 8, 8, 8}},
        {10, {U, 10, 10, 10}},
        {11, {U, 11, 11, 11}},
        {12, {12, 12, 12, 12}},
        {17, {17, 17, 17, 17}},
        {18, {19, 18, 18, 18}},
        {31, {32, 31, 31, 31}},  // the walk runs on past the slot's End
        {32, {U, U, U, U}}}},
      {"two identity slots", {1, 1}, {{10, {10, 10, 10, 10}}, {11, {U, 11, 11, 11}}, {18, {19, 18, 18, 18}}}},
      {"pair slots from slot 1 on",
       {0, 15},
       {{3, {3, 3, 3, 3}}, {10, {U, 10, 10, 10}}, {18, {U, 18, 18, 18}}, {19, {U, 19, 19, 19}}, {20, {20, 20, 20, 20}}}},
      {"limited to 15: every slot identity",
       {40, 30},
       {{3, {3, 3, 3, 3}}, {11, {U, 11, 11, 11}}, {18, {U, 18, 18, 18}}, {19, {19, 19, 19, 19}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetMbbs(kThreeZones);
    api.removeSetting("ALG_MBBS: BBS 0 partition");
    api.removeSetting("ALG_MBBS: BBS 1 partition");
    if (c.zones.first != 99) api.setSetting("ALG_MBBS: BBS 0 partition", c.zones.first);
    if (c.zones.second != 99) api.setSetting("ALG_MBBS: BBS 1 partition", c.zones.second);
    MakeInitialized(kId);
    ASSERT_FALSE(PowerUp({{{2, 11, 18}, {}, {}, {}}}));
    for (const auto& [log, phys] : c.maps) EXPECT_EQ(Translate(log), phys) << "logical " << log;
  }
}

// Block 2 is bad on socket index 0, so that socket gets a null pointer and the mode stays per
// socket; block 3 is good everywhere and goes out as gang data.
TEST_F(Mbbs, ABlockLeftOutGetsNoDataOnThatSocketOnly) {
  SetMbbs(kThreeZones);
  MakeInitialized(kId);
  ASSERT_FALSE(PowerUp({{{2}, {}, {}, {}}}));
  const u32 page = 2112;
  std::vector<u8> window(size_t(page) * 64 * 4, 0x5A);
  ImagePageInfo win{};
  win.beg_data_p = window.data();
  win.end_data_p = window.data() + window.size() - 1;
  win.win_offset_lo = 0;
  struct Case {
    u32 blk;
    BadBlockMgr::DATA_MODE_E mode;
    std::array<bool, 4> data;
  } cases[] = {
      {2, BadBlockMgr::DATA_PER_SOCKET, {false, true, true, true}},
      {3, BadBlockMgr::DATA_GANG, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_PER_SOCKET;
    u8* data[4] = {};
    scheme->PageDataGet(c.blk, 5, mode, data, win);
    EXPECT_EQ(mode, c.mode) << "block " << c.blk;
    for (int d = 0; d < 4; ++d) {
      EXPECT_EQ(data[d] != nullptr, c.data[d]) << "block " << c.blk << " socket index " << d;
      if (data[d] != nullptr) {
        // Sockets that take part share one address: block 3 page 5 is page 3 * 64 + 5 = 197 of the
        // window.
        EXPECT_EQ(data[d], window.data() + (size_t(c.blk) * 64 + 5) * page);
      }
    }
  }
  EXPECT_EQ(scheme->BBMDisturbBlankCheck(), 1);
  EXPECT_EQ(scheme->HasSpecialBBmark(), 1);
  ASSERT_NE(scheme->GetSpecialBBmark(), nullptr);
  EXPECT_EQ(scheme->GetSpecialBBmark()[0], 3);
}

// A shortage does not change what PowerUp returns; it shows as an event line and one mis-compare.
// The mask has the bit of the socket index, while the line counts the other way: index 1 (mask
// 0x2) is SKT 3. Bad blocks 9 and 10 spoil both pairs of slot 8-11; the skip slot has 8 - 3 = 5
// good blocks for 6 data blocks.
TEST_F(Mbbs, ASlotWithoutBlocksFailsOnlyItsSocket) {
  struct Case {
    const char* what;
    std::vector<MbbsSlot> slots;
    slotstest::BadLists bad;
    const char* line;
    u8 mask;
  } cases[] = {
      {"identity slot all bad", {{2, 2, 2}, {8, 4, 8}}, {{{}, {2, 3}, {}, {}}}, "Not enough blocks in partition 0 on SKT 3 \n", 0x2},
      {"no good pair", {{0, 2, 2}, {8, 2, 4}}, {{{}, {}, {9, 10}, {}}}, "Not enough blocks in partition 1 on SKT 2 \n", 0x4},
      {"skip slot short", {{0, 2, 2}, {8, 2, 4}, {16, 6, 8}}, {{{}, {}, {}, {16, 17, 20}}},
       "Not enough blocks in partition 2 on SKT 1 \n", 0x8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetMbbs(c.slots);
    MakeInitialized(kId);
    const size_t reports = api.misCompares().size();
    ASSERT_FALSE(PowerUp(c.bad));
    EXPECT_EQ(api.eventLog().back(), c.line);
    ASSERT_EQ(api.misCompares().size(), reports + 1);
    EXPECT_EQ(api.misCompares().back().mask, c.mask);
  }
}

TEST_F(Mbbs, ProgramMapKeepsOnlyTheSlotsData) {
  SetMbbs(kThreeZones);
  const u32 commits = api.sectorTableUpdates();
  MakeInitialized(kId);
  // The middle number is the slot's last block; only data blocks 0-3, 8-11 and 16-25 stay enabled.
  EXPECT_EQ(Disabled(), slotstest::OutsideData({{0, 7, 4}, {8, 15, 4}, {16, 31, 10}}, 1024));
  EXPECT_EQ(api.sectorTableUpdates() - commits, 16u);
}

// The end check is exact: 1016 + 8 - 1 = 1023 fits 1024 blocks, 1020 + 8 - 1 = 1027 does not. Size
// 7 is refused for slot 1 as a pair slot but accepted when zones {1, 1} put it in the identity
// zone's range.
TEST_F(Mbbs, RefusedSetUps) {
  struct Case {
    const char* what;
    std::vector<MbbsSlot> slots;
    std::pair<u32, u32> zones;
    const char* text;  // nullptr: accepted
  } cases[] = {
      {"data longer than the slot", {{0, 9, 8}}, {0, 1}, "Partition size too small for data."},
      {"slots overlap", {{0, 4, 8}, {7, 4, 8}}, {0, 1}, "Partition overlap."},
      {"used after unused", {{0xFFFFFFFF, 0, 0}, {8, 4, 8}}, {0, 1}, "Partition overlap."},
      {"past the device", {{1020, 4, 8}}, {0, 1}, "Partition End Address exceeds device size."},
      {"to the device end", {{1016, 4, 8}}, {0, 1}, nullptr},
      {"set unused after the used ones", {{0, 4, 8}, {0xFFFFFFFF, 0, 0}, {0xFFFFFFFF, 0, 0}}, {0, 1}, nullptr},
      {"used after one set unused", {{0, 4, 8}, {0xFFFFFFFF, 0, 0}, {16, 4, 8}}, {0, 1}, "Partition overlap."},
      {"odd pair slot", {{0, 4, 8}, {8, 4, 7}}, {0, 1}, "BBS 2 must be aligned to 2."},
      {"odd identity slot", {{0, 4, 7}, {8, 4, 8}}, {0, 1}, nullptr},
      {"zones out of order", {{0, 4, 8}}, {3, 2}, "BBS Partition index error."},
      {"no pair zone", {{0, 4, 8}, {8, 4, 7}}, {1, 1}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetMbbs(c.slots);
    // Slot 0 is tried with no Start setting at all, while later slots keep 0xFFFFFFFF as a stored
    // value; both count as unused.
    if (c.slots[0].start == 0xFFFFFFFF) api.removeSetting("ALG_MBBS: Partition 0 Start");
    SetZones(c.zones.first, c.zones.second);
    Make(kId);
    if (c.text == nullptr) {
      scheme->Initialize();
      continue;
    }
    const size_t calls = api.sectorEnableCalls().size();
    const host::ErrorReport e = ErrorOf([&] { scheme->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, c.text);
    EXPECT_EQ(e.file, "..\\BBMgr_MBBS_MPF.cpp");
    // A refusal must come before the program map is touched.
    EXPECT_EQ(api.sectorEnableCalls().size(), calls);
  }
}

// Start and Size alone do not make a slot, so the whole device ends up disabled.
TEST_F(Mbbs, ASlotMissingItsLengthIsUnused) {
  SetMbbs({});
  api.setSetting("ALG_MBBS: Partition 0 Start", 0);
  api.setSetting("ALG_MBBS: Partition 0 Size", 8);
  MakeInitialized(kId);
  ASSERT_FALSE(PowerUp({}));
  EXPECT_EQ(Translate(0), (Phys{U, U, U, U}));
  EXPECT_EQ(Disabled().size(), 1024u);
}

TEST_F(Mbbs, DestructorLineAndNoLeftovers) {
  SetMbbs(kThreeZones);
  MakeInitialized(kId);
  scheme->Initialize();  // nothing allocated twice
  // Empties the debug text first, because the destructor lines are compared as a whole string,
  // from the most derived class down to the base.
  ose::debug_take();
  Drop();
  EXPECT_EQ(ose::debug_take(), "BBMgr_MBBS_MPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
  EXPECT_EQ(api.liveAllocations(), 0u);
}

}  // namespace
