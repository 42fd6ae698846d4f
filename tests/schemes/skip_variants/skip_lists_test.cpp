// The plain skip copies, the MLC page-skipping schemes, the protected and
// private area schemes and the mark code lists they hand the engine.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BBMgr_Skip.h"
#include "ose.h"
#include "scheme_fixture.h"

namespace {

using namespace skipvar;


struct SkipCopies : SchemeFixture {
  // Settings each ID needs to initialise.
  void Settings(u32 id) {
    if (id == 0x3C) api.setSetting("Bad Block Marker Offset", 2);
    if (id == 0x5E) {
      api.setSetting("Required good block area: Start block", 2000);
      api.setSetting("Required good block area: Number of blocks", 10);
    }
    if (id == 0x6B) api.setSetting("Blocks of Private Area", 4016);
  }
};

TEST_F(SkipCopies, EveryPlainSkipIdPlacesImageBlocksOnTheGoodBlocksInOrder) {
  const Bad bad = {std::vector<u32>{}, {13}, {13, 14, 17, 1030}, {1000, 4095}};
  // Each a scheme of its own on BadBlockMgr: no BBMgr_Skip part is destroyed.
  struct Case {
    u32 id;
    const char* dtor;
  } cases[] = {
      {0x3C, "BBMgr_Skip_BBMark: dtor\n"},       {0x96, "BBMgr_Vellicor_Nav_Skip: dtor\n"},
      {0x17, "BBMgr_Marquent_Nav_Skip: dtor\n"}, {0xC0, "BBMgr_Skip_Monahans_ECC: dtor\n"},
      {0x62, "BBMgr_Skip_MLC: dtor\n"},          {0x8A, "BBMgr_Skip_MLC2: dtor\n"},
      {0xB0, "BBMgr_Skip_MLC4: dtor\n"},         {0xBA, "BBMgr_Skip_MLC5: dtor\n"},
      {0x8B, "BBMgr_Skip_MLC3: dtor\n"},         {0x58, "BBMgr_Skip_Drossel: dtor\n"},
      {0x5E, "BBMgr_Skip_RGB: dtor\n"},          {0x92, "BBMgr_JQM_SDKX4C:\tdtor\n"},
      {0x6B, "BBMgr_Skip_PRA: dtor\n"},
  };
  for (const Case& c : cases) {
    const u32 id = c.id;
    SCOPED_TRACE(id);
    Settings(id);
    Ready(id, bad);
    EXPECT_EQ(dynamic_cast<BBMgr_Skip*>(obj), nullptr);
    EXPECT_EQ(obj->NumBlocksProgGet(), 4016u);
    EXPECT_EQ(obj->NumBlocksReadGet(), 4016u);
    for (u32 log : {0u, 12u, 13u, 14u, 15u, 999u, 1000u, 1027u, 4015u}) {
      Phys want;
      for (int i = 0; i < 4; ++i) want[i] = NthGood(bad[i], log);
      EXPECT_EQ(Translate(log), want) << log;
    }
    EXPECT_TRUE(api.misCompares().empty());
    ose::debug_take();
    Drop();
    EXPECT_EQ(ose::debug_take(), std::string(c.dtor) + "BadBlockMgr: dtor\n");
  }
}

TEST_F(SkipCopies, PastTheDeviceEndIsErrorFortyOnlyOnASocketStillInTheJob) {
  for (u32 id : {0x3Cu, 0x96u, 0x17u, 0xC0u, 0x62u, 0x8Bu, 0x92u}) {
    SCOPED_TRACE(id);
    Settings(id);
    api.setJobSockets(0xF);
    Ready(id, {std::vector<u32>{}, {5}, {}, {}});
    EXPECT_EQ(ErrorOf([&] { Translate(4095); }).code, 40u);
    api.setJobSockets(0xD);  // socket index 1 out of the job
    EXPECT_EQ(Translate(4095), (Phys{4095, 4096, 4095, 4095}));
  }
}

struct ListCase {
  const char* what;
  u32 id;
  u8 width;
  std::map<std::string, u32> settings;
  std::map<u32, u16> marks;  // the entries before the end code that are not 0
  u32 end_at;                // index of the first end code
  int has;                   // HasSpecialBBmark
};

TEST_F(SkipCopies, MarkCodeLists) {
  const ListCase cases[] = {
      {"0x3C 8-bit offset 2", 0x3C, 8, {{"Bad Block Marker Offset", 2}}, {{0, 3}, {2, 3}, {5, 3}}, 31, 1},
      {"0x3C 16-bit offset 7 masks 2", 0x3C, 16, {{"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 2}},
       {{0, 5}, {5, 5}, {7, 5}}, 31, 1},
      {"0x3C 16-bit offset 3: cleared", 0x3C, 16, {{"Bad Block Marker Offset", 3}}, {{0, 1}, {5, 1}}, 31, 1},
      {"0x3C 16-bit masks 1", 0x3C, 16, {{"Bad Block Marker Offset", 9}, {"Bad Block Mark Masks", 1}},
       {{0, 3}, {5, 3}, {9, 3}}, 31, 1},
      {"0x3C 16-bit masks 3: no code", 0x3C, 16, {{"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 3}}, {}, 31, 1},
      {"0x3C offset 31: the end code", 0x3C, 8, {{"Bad Block Marker Offset", 31}}, {{0, 3}, {5, 3}}, 31, 1},
      {"0x96 8-bit", 0x96, 8, {}, {{5, 3}}, 63, 1},
      {"0x96 16-bit: word 0", 0x96, 16, {}, {{0, 1}}, 63, 1},
      {"0x92 8-bit", 0x92, 8, {}, {{0, 3}, {1, 3}, {5, 3}}, 6, 1},
      {"0x92 16-bit", 0x92, 16, {}, {{0, 3}, {1, 3}, {5, 3}}, 6, 1},
      {"0x58 8-bit: not used", 0x58, 8, {}, {{5, 4}, {21, 4}, {37, 4}, {53, 4}}, 63, 0},
      {"0x58 16-bit: not used", 0x58, 16, {}, {{0, 1}}, 63, 0},
      {"0x5E 8-bit: not used", 0x5E, 8,
       {{"Required good block area: Start block", 100}, {"Required good block area: Number of blocks", 20}},
       {{5, 3}}, 63, 0},
      {"0x8C style 3 location 5", 0x8C, 8, {{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 5}},
       {{5, 3}}, 6, 1},
      {"0x8C style 1 location 63", 0x8C, 8, {{"BBM RB: BB Mark Style", 1}, {"BBM RB: BB Mark Location", 63}},
       {{63, 1}}, 64, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, value] : c.settings) api.setSetting(name, value);
    Geometry g;
    g.width = c.width;
    Ready(c.id, {}, g);
    EXPECT_EQ(obj->HasSpecialBBmark(), c.has);
    const auto codes = Codes(c.end_at + 1);
    ASSERT_EQ(codes.size(), c.end_at + 1);
    for (u32 i = 0; i < c.end_at; ++i) {
      const auto m = c.marks.find(i);
      EXPECT_EQ(codes[i], m == c.marks.end() ? 0 : m->second) << i;
    }
    EXPECT_EQ(codes[c.end_at], 15);
    Drop();
    for (const auto& [name, value] : c.settings) api.removeSetting(name);
  }
}

TEST_F(SkipCopies, SpecialMarkOffsetIsRequiredBelow32AndReadBeforeTheListExists) {
  api.removeSetting("Bad Block Marker Offset");
  Build(0x3C);
  auto e = ErrorOf([&] { obj->Initialize(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.message, "Missing parameter: Bad Block Marker Offset");
  EXPECT_EQ(obj->GetSpecialBBmark(), nullptr);
  // The next Initialize builds a whole list from the settings it finds.
  api.setSetting("Bad Block Marker Offset", 2);
  obj->Initialize();
  EXPECT_EQ(Codes(32)[2], 3);
  EXPECT_EQ(Codes(32)[31], 15);
  // A later Initialize keeps the first list whatever the settings say.
  api.setSetting("Bad Block Marker Offset", 7);
  obj->Initialize();
  EXPECT_EQ(Codes(32)[2], 3);
  EXPECT_EQ(Codes(32)[7], 0);

  api.setSetting("Bad Block Marker Offset", 32);
  Build(0x3C);
  e = ErrorOf([&] { obj->Initialize(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(obj->GetSpecialBBmark(), nullptr);
}

TEST_F(SkipCopies, BusWidthOtherThan8Or16IsRefusedByEveryListBuilder) {
  api.setSetting("Bad Block Marker Offset", 2);
  const std::pair<u32, const char*> cases[] = {
      {0x3C, "device data width specified niether 16 nor 8!?"},
      {0x96, "device data width specified niether 16 nor 8!?"},
      {0x58, "device data width specified niether 16 nor 8!?"},
      {0x92, "device\tdata width specified niether 16\tnor\t8!?"},
  };
  for (const auto& [id, text] : cases) {
    SCOPED_TRACE(id);
    Geometry g;
    g.width = 32;
    Build(id, g);
    const auto e = ErrorOf([&] { obj->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, text);
  }
}

// ---- MLC page skipping ----

struct PageCase {
  u32 blk, pg;
  bool data;
};

TEST_F(SkipCopies, MlcFixedListsDropPagesOfLogicalBlockZeroOnlyWhileProgramAndVerifyReadsKeepThem) {
  Geometry g;
  g.img_blocks = 3;
  g.pages = 128;
  Window w(3, 128, 2112);
  const std::vector<PageCase> first = {{0, 1, true}, {0, 2, false}, {0, 5, false}, {0, 6, true},
                                       {0, 126, false}, {0, 127, false}, {1, 2, true}, {2, 127, true}};
  const std::vector<PageCase> second = {{0, 3, true}, {0, 4, false}, {0, 9, false}, {0, 10, true},
                                        {0, 125, true}, {0, 126, false}, {0, 127, false}, {1, 4, true}};
  const std::pair<u32, const std::vector<PageCase>*> ids[] = {
      {0x62, &first}, {0x8A, &second}, {0xB0, &second}, {0xBA, &second}};
  for (const auto& [id, cases] : ids) {
    Ready(id, {std::vector<u32>{}, {1}, {}, {}}, g);
    for (const auto& c : *cases) {
      SCOPED_TRACE(std::to_string(id) + ": " + std::to_string(c.blk) + "/" + std::to_string(c.pg));
      BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_PER_SOCKET;
      u8* data[4] = {};
      obj->PageDataGet(c.blk, c.pg, mode, data, w.info);
      EXPECT_EQ(mode, BadBlockMgr::DATA_GANG);
      EXPECT_EQ(data[0], c.data ? w.Page(c.blk, c.pg) : nullptr);
      u8* read = nullptr;
      obj->PageDataGetRead(c.blk, c.pg, read, w.info);
      EXPECT_EQ(read, w.Page(c.blk, c.pg));
    }
    EXPECT_EQ(Translate(1), (Phys{1, 2, 1, 1}));
  }
}

TEST_F(SkipCopies, MlcBlankPagesAreLeftOutOnlyWhileProgramming) {
  Geometry g;
  g.img_blocks = 2;
  Window w(2, 64, 2112);
  std::memset(w.Page(1, 0), 0xFF, 2112);
  std::memset(w.Page(1, 1), 0xFF, 2112);
  w.Page(1, 1)[2111] = 0xFE;  // the last spare byte
  std::memset(w.Page(1, 2), 0xFF, 2048);  // main area only
  struct Case {
    u32 op, pg;
    bool data;
  } cases[] = {{3, 0, false}, {3, 1, true}, {3, 2, true}, {3, 3, true}, {10, 0, true}, {13, 0, true}};
  Ready(0x8B, {}, g);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + "/" + std::to_string(c.pg));
    api.setCurrentOp(c.op);
    BadBlockMgr::DATA_MODE_E mode;
    u8* data[4] = {};
    obj->PageDataGet(1, c.pg, mode, data, w.info);
    for (u8* d : data) EXPECT_EQ(d, c.data ? w.Page(1, c.pg) : nullptr);
  }
}

// ---- Protected and private areas ----

TEST_F(SkipCopies, ProtectedAreaBadBlockFailsItsSocketAndIsNotListed) {
  struct Case {
    const char* what;
    u32 id;
    u32 start, count;  // 0x5E settings
    u32 block;
    bool fails;
  } cases[] = {
      {"0x58 block 9", 0x58, 0, 0, 9, true},   {"0x58 block 10", 0x58, 0, 0, 10, false},
      {"0x58 block 0", 0x58, 0, 0, 0, true},   {"0x5E 119", 0x5E, 100, 20, 119, true},
      {"0x5E 120", 0x5E, 100, 20, 120, false}, {"0x5E 99", 0x5E, 100, 20, 99, false},
      {"0x5E 100", 0x5E, 100, 20, 100, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    api.setJobSockets(0xF);
    api.setSetting("Required good block area: Start block", c.start);
    api.setSetting("Required good block area: Number of blocks", c.count);
    if (c.id == 0x58) {
      api.removeSetting("Required good block area: Start block");
      api.removeSetting("Required good block area: Number of blocks");
    }
    const size_t reports = api.misCompares().size();
    Ready(c.id, {std::vector<u32>{}, {}, {c.block}, {}});
    ASSERT_EQ(api.misCompares().size(), reports + (c.fails ? 1 : 0));
    if (c.fails) {
      const auto& r = api.misCompares().back();
      EXPECT_EQ(r.op, AlgorithmTypes::READ);
      EXPECT_EQ(r.mask, 0x4);
      EXPECT_EQ(r.address, c.block * 4096 + 2048);
      EXPECT_EQ(r.data, 0);
      EXPECT_EQ(obj->m_bad_blk_listed[2], 0u);
      EXPECT_EQ(obj->m_bad_blk_found[2], 0u);
    } else {
      EXPECT_EQ(obj->m_bad_blk_listed[2], 1u);
      EXPECT_EQ(Translate(c.block), (Phys{c.block, c.block, c.block + 1, c.block}));
    }
  }
}

TEST_F(SkipCopies, ProtectedAreaRejectsEveryDeviceSetWhenNoSocketIsLeft) {
  Build(0x58);
  obj->Initialize();
  obj->NewDevicesNotify();
  EXPECT_EQ(obj->ReportBadBlock(0x3, 4), 0);
  EXPECT_EQ(obj->ReportBadBlock(0xC, 4), 1);
  EXPECT_EQ(api.activeSockets(), 0);
}

TEST_F(SkipCopies, AreaSchemeSetupErrors) {
  struct Case {
    const char* what;
    u32 id;
    std::map<std::string, u32> settings;
    Geometry g;
    u32 code;
    std::string message;
  } cases[] = {
      {"0x58 small page", 0x58, {}, {4096, 4096, 32, 80, 512, 16, 8}, 553, "Only Large page devices supportted by this BBM now"},
      {"0x5E 128 spare words", 0x5E, {{"Required good block area: Start block", 1}, {"Required good block area: Number of blocks", 1}},
       {4096, 4096, 64, 80, 4096, 128, 8}, 553, "Only Large page devices supportted by this BBM now"},
      {"0x6B small page", 0x6B, {{"Blocks of Private Area", 10}}, {4096, 4096, 32, 80, 512, 16, 8}, 553,
       "Only Large page devices supportted by this BBM now"},
      {"0x5E no start", 0x5E, {{"Required good block area: Number of blocks", 1}}, {}, 553,
       "Missed Special Feature 'Required good block area: Start block'"},
      {"0x5E no count", 0x5E, {{"Required good block area: Start block", 1}}, {}, 553,
       "Missed Special Feature 'Required good block area: Number of blocks'"},
      {"0x6B no area", 0x6B, {}, {}, 553, "Missed Special Feature 'Blocks of Private Area'"},
      {"0x6B over range", 0x6B, {{"Blocks of Private Area", 4017}}, {}, 553,
       "the value of 'Blocks of Private Area' is over range!"},
      {"0x6B at the limit", 0x6B, {{"Blocks of Private Area", 4016}}, {}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* n : {"Required good block area: Start block", "Required good block area: Number of blocks",
                          "Blocks of Private Area"})
      api.removeSetting(n);
    for (const auto& [name, value] : c.settings) api.setSetting(name, value);
    Build(c.id, c.g);
    if (c.code == 0) {
      obj->Initialize();
      continue;
    }
    const auto e = ErrorOf([&] { obj->Initialize(); });
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
  }
}

TEST_F(SkipCopies, PrivateAreaBoundsTheProgramAndReadRanges) {
  struct Case {
    u32 img, area, count;
  } cases[] = {{4096, 100, 100}, {50, 100, 50}, {4096, 4016, 4016}};
  for (const auto& c : cases) {
    api.setSetting("Blocks of Private Area", c.area);
    Geometry g;
    g.img_blocks = c.img;
    Ready(0x6B, {std::vector<u32>{}, {3}, {}, {}}, g);
    EXPECT_EQ(obj->NumBlocksProgGet(), c.count);
    EXPECT_EQ(obj->NumBlocksReadGet(), c.count);
    EXPECT_EQ(Translate(3), (Phys{3, 4, 3, 3}));
  }
}

TEST_F(SkipCopies, FirstTwoBlocksMustBeGoodForTheFileSystemScheme) {
  struct Case {
    std::vector<u32> bad;
    std::vector<std::string> lines;
    std::vector<u16> data;  // MisCompare data of the reports
  } cases[] = {
      {{1}, {"\tIFBS block of DUT2\tis bad\n"}, {0}},
      {{0}, {"Block 0 is bad on Skt3", "\tMBBS block of DUT2\tis bad\n"}, {1, 0}},
      {{2}, {}, {}},
  };
  for (const auto& c : cases) {
    api.setJobSockets(0xF);
    const size_t reports = api.misCompares().size();
    Ready(0x92, {std::vector<u32>{}, c.bad, {}, {}});
    ASSERT_EQ(api.misCompares().size(), reports + c.data.size());
    for (size_t k = 0; k < c.data.size(); ++k) {
      const auto& r = api.misCompares()[reports + k];
      EXPECT_EQ(r.mask, 0x2);
      EXPECT_EQ(r.address, 0u);
      EXPECT_EQ(r.data, c.data[k]);
    }
    for (const auto& l : c.lines) {
      EXPECT_TRUE(Logged(l)) << l;
    }
    if (c.data.empty()) {
      EXPECT_EQ(Translate(2), (Phys{2, 3, 2, 2}));
    }
  }
}

}  // namespace
