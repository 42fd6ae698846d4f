// The 1000-logical-block zone schemes and the read-back scheme.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "scheme_fixture.h"

namespace {

using namespace skipvar;


struct Zones : SchemeFixture {};

TEST_F(Zones, TranslationRestartsTheSkipAtEachZone) {
  // Socket index 1 has bad blocks 3 and 1030; the others none.
  const Bad bad = {std::vector<u32>{}, {3, 1030}, {}, {}};
  struct Case {
    u32 id, log, clean, with_bad;
  } cases[] = {
      {0x15, 0, 0, 0},          {0x15, 3, 3, 4},         {0x15, 1000, 1000, 1001}, {0x15, 1001, 1024, 1024},
      {0x15, 1006, 1029, 1029}, {0x15, 1007, 1030, 1031}, {0x15, 2001, 2048, 2048}, {0x15, 4000, 4071, 4071},
      {0x36, 0, 0, 0},          {0x36, 3, 3, 4},          {0x36, 999, 999, 1000},   {0x36, 1000, 1024, 1024},
      {0x36, 1006, 1030, 1031}, {0x36, 3999, 4095 - 24, 4095 - 24},
  };
  for (u32 id : {0x15u, 0x36u}) {
    Ready(id, bad);
    for (const auto& c : cases) {
      if (c.id != id) continue;
      SCOPED_TRACE(std::to_string(id) + ": " + std::to_string(c.log));
      EXPECT_EQ(Translate(c.log), (Phys{c.clean, c.with_bad, c.clean, c.clean}));
    }
  }
}

TEST_F(Zones, CapacityAndDeviceSize) {
  struct Case {
    u32 id, dev, img, count;  // count ~0u: refused
  } cases[] = {
      {0x15, 4096, 4096, 4001}, {0x36, 4096, 4096, 4000}, {0x15, 4096, 100, 100}, {0x15, 1024, 2000, 1001},
      {0x36, 1024, 2000, 1000}, {0x15, 1536, 2000, 1513},  {0x15, 1023, 2000, ~0u}, {0x36, 1023, 2000, ~0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + ": " + std::to_string(c.dev));
    Geometry g;
    g.dev_blocks = c.dev;
    g.img_blocks = c.img;
    Build(c.id, g);
    if (c.count == ~0u) {
      const auto e = ErrorOf([&] { obj->Initialize(); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.message, "Device does not contain the correct number of blocks for this method");
      continue;
    }
    obj->Initialize();
    EXPECT_EQ(obj->NumBlocksProgGet(), c.count);
    EXPECT_EQ(obj->NumBlocksReadGet(), c.count);
  }
}

TEST_F(Zones, ASocketWithMoreBadBlocksInAZoneThanItMayHoldIsFailed) {
  struct Case {
    const char* what;
    u32 id;
    std::vector<u32> bad;  // of socket index 2
    std::string line;      // empty: accepted
  } cases[] = {
      {"v1 22 in zone 1", 0x15, Blocks(1100, 22), ""},
      {"v1 23 in zone 1", 0x15, Blocks(1100, 23), "Too many bad blocks in DUT3 (Zone 1: 23 blks)"},
      {"v1 23 in zone 0", 0x15, Blocks(100, 23), "Too many bad blocks in DUT3 (Zone 0: 23 blks)"},
      {"v1 22 + 22", 0x15, [] { auto v = Blocks(1000, 22); for (u32 b : Blocks(1030, 22)) v.push_back(b); return v; }(), ""},
      {"v2 24 in zone 2", 0x36, Blocks(2100, 24), ""},
      {"v2 25 in zone 2", 0x36, Blocks(2100, 25), "Too many bad blocks in DUT3 (Zone 2: 25 blks)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    api.setJobSockets(0xF);
    const size_t reports = api.misCompares().size();
    const size_t lines = api.eventLog().size();
    EXPECT_FALSE(Ready(c.id, {std::vector<u32>{}, {}, c.bad, {}}) == nullptr);
    if (c.line.empty()) {
      EXPECT_EQ(api.misCompares().size(), reports);
      // Every block of the zone stays in the zone.
      const u32 zone = c.bad.front() / 1024;
      const u32 last = c.id == 0x15 ? 1000 * zone + 1000 : 1000 * zone + 999;
      EXPECT_LT(Translate(last)[2], 1024 * (zone + 1));
      continue;
    }
    ASSERT_EQ(api.misCompares().size(), reports + 1);
    const auto& r = api.misCompares().back();
    EXPECT_EQ(r.mask, 0x4);
    EXPECT_EQ(r.address, 0u);
    EXPECT_EQ(r.data, 1);
    ASSERT_GT(api.eventLog().size(), lines);
    EXPECT_EQ(api.eventLog().back(), c.line);
  }
}

TEST_F(Zones, ABadBlockAfterTheLastWholeZoneFailsASocketWhoseLastBlockItPushesPastTheEnd) {
  // 1536 blocks: one zone and 512 blocks without a reserve.
  struct Case {
    u32 id, img;
    std::vector<u32> bad;  // socket index 1
    std::string line;      // empty: accepted
  } cases[] = {
      {0x15, 2000, {1100}, "Too many bad blocks in DUT2 (Zone 1: 1 blks)"},
      {0x36, 2000, {1100, 1200}, "Too many bad blocks in DUT2 (Zone 1: 2 blks)"},
      {0x15, 1200, {1300}, ""},  // past the program range
      {0x15, 2000, {1000}, ""},  // zone 0's reserve
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + ": " + std::to_string(c.bad.front()));
    api.setJobSockets(0xF);
    Geometry g;
    g.dev_blocks = 1536;
    g.img_blocks = c.img;
    const size_t reports = api.misCompares().size();
    Ready(c.id, {std::vector<u32>{}, c.bad, {}, {}}, g);
    if (c.line.empty()) {
      EXPECT_EQ(api.misCompares().size(), reports);
      EXPECT_LT(Translate(obj->NumBlocksProgGet() - 1)[1], 1536u);
      continue;
    }
    ASSERT_EQ(api.misCompares().size(), reports + 1);
    EXPECT_EQ(api.misCompares().back().mask, 0x2);
    EXPECT_EQ(api.eventLog().back(), c.line);
  }
}

TEST_F(Zones, ZoneLimitRejectsTheDeviceSetOnlyWhenNoSocketIsLeft) {
  api.setJobSockets(0x1);
  Build(0x15);
  obj->Initialize();
  EXPECT_TRUE(Report({Blocks(10, 23), {}, {}, {}}));
  api.setJobSockets(0x3);
  EXPECT_FALSE(Report({Blocks(10, 23), {}, {}, {}}));
}

TEST_F(Zones, MarkOffsetSettingOfTheFirstScheme) {
  struct Case {
    int setting;  // -1 absent
    u32 main_words;
    u32 offset;  // ~0u: refused at construction
  } cases[] = {{-1, 2048, 0}, {0, 2048, 0}, {2, 2048, 0}, {1, 2048, 53}, {1, 1024, ~0u}, {0, 1024, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.setting) + "/" + std::to_string(c.main_words));
    if (c.setting < 0)
      api.removeSetting("Bad Block Marker Offset");
    else
      api.setSetting("Bad Block Marker Offset", static_cast<u32>(c.setting));
    Geometry g;
    g.main_words = c.main_words;
    if (c.offset == ~0u) {
      const auto e = ErrorOf([&] { Build(0x15, g); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.message, "Invalid setting for \"BB Marker Offset\"");
      obj = nullptr;
      continue;
    }
    Build(0x15, g);
    EXPECT_EQ(obj->GetBadBlockMarkOffset(), c.offset);
    Build(0x36, g);
    EXPECT_EQ(obj->GetBadBlockMarkOffset(), 0u);
  }
}

// ---- Read-back ----

struct ReadBack : SchemeFixture {};

struct RangeCase {
  const char* what;
  std::map<std::string, u32> settings;
  u32 count;                      // slot 3
  std::vector<u32> with_data;     // image blocks that get data (sampled)
  std::vector<u32> without_data;  // image blocks that get none (sampled)
  std::vector<std::pair<u32, u32>> chip;  // image block -> chip block, socket without bad blocks
};

TEST_F(ReadBack, ReadRangeFromTheSettings) {
  const RangeCase cases[] = {
      {"defaults", {}, 4096, {0, 11, 13, 4095}, {12}, {{0, 0}, {4095, 4095}}},
      {"from 100 total 50", {{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 50}}, 4096,
       {100, 149}, {0, 99, 150, 4095}, {{100, 100}}},
      {"moved", {{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 50}, {"BBM RB: Move Read Blocks", 1}},
       50, {0, 11, 49}, {12, 50, 100}, {{0, 100}, {49, 149}}},
      {"moved, total past the image", {{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 5000}, {"BBM RB: Move Read Blocks", 1}},
       3996, {0, 3995}, {3996}, {{3995, 4095}}},
      {"moved, total 0", {{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 0}, {"BBM RB: Move Read Blocks", 1}},
       3996, {3995}, {3996}, {{0, 100}}},
      {"moved, no total: bounded by the device", {{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Move Read Blocks", 1}},
       3996, {0, 3995}, {3996}, {{3995, 4095}}},
      {"start at the limit", {{"BBM RB: Read Chip Blocks From", 4096}}, 4096, {0, 4095}, {12}, {{5, 5}}},
      {"moved start at the device end", {{"BBM RB: Read Chip Blocks From", 4096}, {"BBM RB: Move Read Blocks", 1}},
       4096, {0}, {12}, {{5, 5}}},
      {"total too large", {{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 4000}}, 4096,
       {100, 4095}, {99}, {}},
      {"bad blocks read", {{"BBM RB: Read Bad Blocks", 1}}, 4096, {12}, {}, {{12, 12}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, value] : c.settings) api.setSetting(name, value);
    // Socket index 2 has bad blocks 12 and 112.
    Ready(0x8C, {std::vector<u32>{}, {}, {12, 112}, {}});
    EXPECT_EQ(obj->NumBlocksProgGet(), c.count);
    EXPECT_EQ(obj->NumBlocksReadGet(), c.count);
    Window w(1, 64, 2112);
    for (u32 b : c.with_data) {
      w.info.win_offset_lo = b * 64 * 2112;
      u8* page = nullptr;
      obj->PageDataGetRead(b, 3, page, w.info);
      EXPECT_EQ(page, w.Page(0, 3)) << b;
      BadBlockMgr::DATA_MODE_E mode;
      u8* data[4] = {};
      obj->PageDataGet(b, 3, mode, data, w.info);
      for (u8* d : data) EXPECT_EQ(d, w.Page(0, 3)) << b;
    }
    for (u32 b : c.without_data) {
      u8* page = w.Page(0, 0);
      obj->PageDataGetRead(b, 0, page, w.info);
      EXPECT_EQ(page, nullptr) << b;
    }
    for (const auto& [log, chip] : c.chip) EXPECT_EQ(Translate(log)[0], chip) << log;
    for (const auto& [name, value] : c.settings) api.removeSetting(name);
  }
}

TEST_F(ReadBack, BadBlocksTranslateToBlockZeroOnTheirSocketAndAreAcceptedInAnyNumber) {
  Ready(0x8C, {std::vector<u32>{0}, {}, {12}, {}}, {4096, 4096, 64, 2, 2048, 64, 8});
  EXPECT_TRUE(api.misCompares().empty());
  Report({Blocks(0, 10), {}, {12}, {}});
  EXPECT_TRUE(api.misCompares().empty());
  EXPECT_EQ(Translate(12), (Phys{12, 12, 0, 12}));
  api.setSetting("BBM RB: Read Bad Blocks", 1);
  Ready(0x8C, {std::vector<u32>{}, {}, {12}, {}});
  EXPECT_EQ(Translate(12), (Phys{12, 12, 12, 12}));
}

TEST_F(ReadBack, PagesOutsideTheWindowOnEitherSideAreErrorForty) {
  Ready(0x8C);
  Window w(2, 64, 2112);
  w.info.win_offset_lo = 10 * 64 * 2112;  // blocks 10 and 11
  u8* page = nullptr;
  obj->PageDataGetRead(11, 63, page, w.info);
  EXPECT_EQ(page, w.Page(1, 63));
  for (u32 blk : {9u, 12u}) {
    SCOPED_TRACE(blk);
    const auto e = ErrorOf([&] { obj->PageDataGetRead(blk, 0, page, w.info); });
    EXPECT_EQ(e.code, 40u);
    EXPECT_FALSE(e.hasMessage);
  }
  // A window one byte short of its last page.
  w.info.end_data_p -= 1;
  EXPECT_EQ(ErrorOf([&] { obj->PageDataGetRead(11, 63, page, w.info); }).code, 40u);
}

TEST_F(ReadBack, MarkLocationIsRequiredInsideTheSpareAndEachInitializeRenewsTheList) {
  api.setSetting("BBM RB: BB Mark Style", 3);
  Build(0x8C);
  auto e = ErrorOf([&] { obj->Initialize(); });
  EXPECT_EQ(e.message, "'BBM RB: BB Mark Location' missed");
  api.setSetting("BBM RB: BB Mark Location", 64);
  e = ErrorOf([&] { obj->Initialize(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.message, "'BBM RB: BB Mark Location' has bad value");

  api.setSetting("BBM RB: BB Mark Location", 5);
  obj->Initialize();
  EXPECT_TRUE(Logged("BB mark located at #5th of spare area, style is 0x3\n"));
  const size_t live = api.liveAllocations();
  api.setSetting("BBM RB: BB Mark Location", 2);
  obj->Initialize();
  EXPECT_EQ(api.liveAllocations(), live);
  EXPECT_EQ(Codes(4), (std::vector<u16>{0, 0, 3, 15}));
  api.setSetting("BBM RB: BB Mark Style", 0);
  obj->Initialize();
  EXPECT_EQ(obj->HasSpecialBBmark(), 0);
  EXPECT_EQ(obj->GetSpecialBBmark(), nullptr);
}

TEST_F(ReadBack, SummaryLines) {
  api.setSetting("BBM RB: Read Chip Blocks From", 100);
  api.setSetting("BBM RB: Total Read Blocks", 50);
  api.setSetting("BBM RB: Move Read Blocks", 1);
  api.setSetting("BBM RB: Read Bad Blocks", 1);
  Ready(0x8C);
  const std::string bang(58, '!');
  const std::vector<std::string> want = {
      "BBMgr_ReadBack::Initialize()\n",
      "\n" + bang + "\n",
      "This BBM can only be used for 'Load Master' or 'Read Job'\n",
      "___2nd, Verify may have errors because of the error-bits;\n\n",
      "Only blocks #100th ~ #149th of the chip will be read and other location of the image file is meaningless\n",
      "#100th ~ #149th blocks of the chip will located from 0th ~ #49th blocks of the image file.\n",
      "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n",
  };
  for (const auto& l : want) EXPECT_TRUE(Logged(l)) << l;
}

}  // namespace
