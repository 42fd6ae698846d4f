// "Skip MPF HVRS" through its slots: the per-socket list and status pages
// of image block 0 against the test's own pages, the program map, block 0's
// translation, and the set-ups it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hvrs_model.h"
#include "schemes/multipartition/slots_fixture.h"
#include "schemes/skip_partition/BBMgr_Skip_MPF_HVRS.h"

namespace {

using slotstest::kUnused;
using slotstest::Slot;

constexpr u32 kId = 0xED;

struct Hvrs : slotstest::Fixture {
  Hvrs() { api.setWorkSpaceSize(16896); }

  void SetHvrsSlots(const std::vector<Slot>& slots) {
    SetSlots(slots);
    for (u32 n = 1; n <= 16; ++n) api.setSetting("QMP Partition " + std::to_string(n) + " Attribute", n);
  }

  // Socket index d's page pg of image block 0 as the scheme hands it over.
  std::vector<u8> Page(u32 pg, int d) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_GANG;
    u8* data[4] = {};
    ImagePageInfo win{};
    scheme->PageDataGet(0, pg, mode, data, win);
    EXPECT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
    if (data[d] == nullptr) return {};
    return std::vector<u8>(data[d], data[d] + hvrs_model::kPage);
  }
};

std::vector<u8> Head(const std::vector<u8>& page, size_t n) { return std::vector<u8>(page.begin(), page.begin() + long(n)); }

TEST_F(Hvrs, EachSocketGetsItsListAndStatusPages) {
  SetHvrsSlots({{0, 99, 90}, {100, 499, 300}});
  MakeInitialized(kId);
  const slotstest::BadLists bad = {{{}, {5}, {3, 150, 420, 1000}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}}};
  ASSERT_FALSE(PowerUp(bad));
  for (int d = 0; d < 4; ++d) {
    SCOPED_TRACE("socket index " + std::to_string(d));
    const std::vector<u8> list = hvrs_model::ListPage(bad[d]);
    for (u32 pg = 0; pg < 3; ++pg) EXPECT_EQ(Page(pg, d), list) << "page " << pg;
    EXPECT_EQ(Page(3, d), hvrs_model::StatusPage(static_cast<u32>(bad[d].size())));
  }
  // The known bytes of the two short lists.
  EXPECT_EQ(Head(Page(0, 0), 9), (std::vector<u8>{0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x00, 0x34, 0xF7, 0xFF}));
  EXPECT_EQ(Head(Page(0, 1), 11), (std::vector<u8>{0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x01, 0x00, 0x05, 0xBE, 0x32, 0xFF}));
  const std::vector<u8> status = Page(3, 0);
  EXPECT_EQ(status[2020], 0xB8);
  EXPECT_EQ(status[2021], 0x1F);
  const std::vector<u8> empty = Page(0, 0);
  EXPECT_EQ(std::vector<u8>(empty.begin() + 2048 + 4, empty.begin() + 2048 + 17),
            (std::vector<u8>{0x90, 0x1C, 0x3A, 0x0D, 0x2D, 0x49, 0x15, 0x0F, 0x80, 0x6D, 0x90, 0x32, 0x8C}));

  // A new device set rebuilds the pages.
  ASSERT_FALSE(PowerUp({{{7}, {}, {}, {}}}));
  EXPECT_EQ(Page(2, 0), hvrs_model::ListPage({7}));
  EXPECT_EQ(Page(3, 1), hvrs_model::StatusPage(0));
}

TEST_F(Hvrs, ProgramMapIsBlockZeroAndTheDataRangesWithOneCommit) {
  SetHvrsSlots({{10, 29, 15}, {40, 59, 5}});
  const size_t calls = api.sectorEnableCalls().size();
  const u32 commits = api.sectorTableUpdates();
  MakeInitialized(kId);
  std::vector<host::SectorEnableCall> want;
  for (u32 b = 0; b < 1024; ++b) want.push_back({1, b, false});
  want.push_back({1, 0, true});
  for (u32 b = 10; b < 25; ++b) want.push_back({1, b, true});
  for (u32 b = 40; b < 45; ++b) want.push_back({1, b, true});
  const std::vector<host::SectorEnableCall> got(api.sectorEnableCalls().begin() + long(calls),
                                                api.sectorEnableCalls().end());
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    ASSERT_TRUE(got[i] == want[i]) << "call " << i << ": block " << got[i].block << " " << got[i].enable;
  EXPECT_EQ(api.sectorTableUpdates() - commits, 1u);
  EXPECT_EQ(scheme->NumBlocksProgGet(), 1024u);
  EXPECT_EQ(scheme->HasSpecialBBmark(), 0);
}

TEST_F(Hvrs, BlockZeroReachesDeviceBlockZeroAndSlotsSkipTheirBadBlocks) {
  struct Case {
    const char* what;
    std::vector<Slot> slots;
    slotstest::BadLists bad;
    u32 log;
    std::array<u32, 4> phys;
  } cases[] = {
      {"no slot at block 0", {{1, 20, 16}}, {{{}, {1}, {}, {}}}, 0, {0, 0, 0, 0}},
      {"its first block skipped", {{1, 20, 16}}, {{{}, {1}, {}, {}}}, 1, {1, 2, 1, 1}},
      {"slot at block 0", {{0, 99, 90}}, {{{5, 6, 9}, {}, {}, {}}}, 0, {0, 0, 0, 0}},
      {"a walk past three", {{0, 99, 90}}, {{{5, 6, 9}, {}, {}, {}}}, 89, {92, 89, 89, 89}},
      {"outside every slot", {{0, 99, 90}}, {{{}, {}, {}, {}}}, 500, {kUnused, kUnused, kUnused, kUnused}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetHvrsSlots(c.slots);
    MakeInitialized(kId);
    ASSERT_FALSE(PowerUp(c.bad));
    EXPECT_EQ(Translate(c.log), c.phys);
  }
}

TEST_F(Hvrs, ShortSocketIsPostedAndFailedAlone) {
  SetHvrsSlots({{0, 19, 16}});
  MakeInitialized(kId);
  ASSERT_FALSE(PowerUp({{{}, {}, {3, 4, 5, 6, 7}, {}}}));
  EXPECT_EQ(api.eventLog().back(), "Not enough blocks in partition 0 on DUT2 \n");
  ASSERT_EQ(api.misCompares().size(), 1u);
  EXPECT_EQ(api.misCompares()[0].mask, 0x4);
}

TEST_F(Hvrs, SlotEndingAtOrPastTheDeviceStopsThePowerUp) {
  for (u32 end : {1024u, kUnused}) {
    SCOPED_TRACE("end " + std::to_string(end));
    SetHvrsSlots({{0, end, 90}});
    MakeInitialized(kId);
    const host::ErrorReport e = ErrorOf([&] { PowerUp({}); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.message, "assert failed: endPart<m_dev_blocks");
  }
}

TEST_F(Hvrs, RefusedSetUps) {
  struct Case {
    const char* what;
    u32 mainWords, spareWords, badMax, workSpace;
    const char* missing;  // a setting taken away
    std::vector<Slot> slots;
    u32 code;
    const char* text;  // nullptr: accepted
  } cases[] = {
      {"this build's page, 16896 bytes", 2048, 64, 24, 16896, nullptr, {{0, 99, 90}}, 0, nullptr},
      {"one byte short", 2048, 64, 24, 16895, nullptr, {{0, 99, 90}}, 545,
       "Work Space not large enough, check Database !!!"},
      {"no work space", 2048, 64, 24, 0, nullptr, {{0, 99, 90}}, 545, "Work Space not large enough, check Database !!!"},
      {"eight larger pages do not fit", 2048, 128, 24, 16896, nullptr, {{0, 99, 90}}, 545,
       "Work Space not large enough, check Database !!!"},
      {"eight larger pages fit", 2048, 128, 24, 17408, nullptr, {{0, 99, 90}}, 0, nullptr},
      {"small pages", 512, 16, 24, 16896, nullptr, {{0, 99, 90}}, 553,
       "Page size not supported: 2048 main bytes and at least 60 spare bytes needed."},
      {"large pages", 4096, 224, 24, 1u << 20, nullptr, {{0, 99, 90}}, 553,
       "Page size not supported: 2048 main bytes and at least 60 spare bytes needed."},
      {"too little spare", 2048, 56, 24, 16896, nullptr, {{0, 99, 90}}, 553,
       "Page size not supported: 2048 main bytes and at least 60 spare bytes needed."},
      {"1020 list entries", 2048, 64, 1019, 16896, nullptr, {{0, 99, 90}}, 0, nullptr},
      {"1021 list entries", 2048, 64, 1020, 16896, nullptr, {{0, 99, 90}}, 553,
       "Maximum bad blocks too large for the bad block list page."},
      {"attribute absent", 2048, 64, 24, 16896, "QMP Partition 5 Attribute", {{0, 99, 90}}, 553,
       "Missing parameter: QMP Partition 5 Attribute"},
      {"data longer than its slot", 2048, 64, 24, 16896, nullptr, {{0, 9, 11}}, 553,
       "Partition size too small for data."},
      {"data past the device", 2048, 64, 24, 16896, nullptr, {{1000, 1023, 30}}, 553,
       "Partition Length is invalid value."},
      {"end past the device", 2048, 64, 24, 16896, nullptr, {{0, 1025, 30}}, 553,
       "Partition End Address exceeds device size."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    params.main_words = c.mainWords;
    params.spare_words = c.spareWords;
    params.blk_bad_max = c.badMax;
    api.setWorkSpaceSize(c.workSpace);
    SetHvrsSlots(c.slots);
    if (c.missing != nullptr) api.removeSetting(c.missing);
    Make(kId);
    if (c.text == nullptr) {
      scheme->Initialize();
      continue;
    }
    const host::ErrorReport e = ErrorOf([&] { scheme->Initialize(); });
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.text);
    EXPECT_EQ(e.file, "..\\BBMgr_Skip_MPF_HVRS.cpp");
  }
}

TEST_F(Hvrs, DestructorLineAndNoLeftovers) {
  SetHvrsSlots({{0, 99, 90}});
  MakeInitialized(kId);
  scheme->Initialize();  // the maps are kept
  ose::debug_take();
  Drop();
  EXPECT_EQ(ose::debug_take(), "BBMgr_MPF_HVSR: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
  EXPECT_EQ(api.liveAllocations(), 0u);
}

}  // namespace
