// The control-block schemes through their slots: settings checks, control
// blocks and replacements, translation, the structures in the pages, socket
// failures, and what each sibling changes.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "cb_fixture.h"
#include "ecc.h"
#include "ose.h"

namespace {

using namespace cbtest;

// The tests share one order of calls: settings first, then Make, Initialize, PowerUp, and after
// that Translate or Get. K() reads the scheme's data block count, so it is used after Initialize.
struct SlotsTest : Fixture {};

// Spare chunk k of a 2 KB page, bytes 8-10 (the code).
Bytes Code(const Bytes& page, u32 k, u32 n = 3) { return Slice(page, 2048 + 16 * k + 8, n); }

// Follows one bad list through the whole chain: control blocks, replacements, translation, map
// entries and codes. Slots from K() on are the control blocks: K and K + 1 the reserved ones, K +
// 2 and K + 3 the UPCBs, K + 4 and K + 5 the LPCBs.
TEST_F(SlotsTest, DerivedExampleOfTheSixBlockLayout) {
  ExampleSettings();
  Make<BBMgr_GBBM22_VORN>();
  scheme->Initialize();
  ASSERT_EQ(K(), 1000u);
  ASSERT_FALSE(PowerUp({{{10, 600, 1010, 1023}, {}, {}, {}}}));

  // Block 1023 is bad, so the LPCBs start at 1022. The reserved blocks and UPCBs rise from the RBA
  // start 1004, and 1010 is too high to disturb them.
  EXPECT_EQ(scheme->m_first_LPCB_blk[0], 1022u);
  EXPECT_EQ(scheme->m_second_LPCB_blk[0], 1021u);
  EXPECT_EQ(scheme->m_first_reserved_blk[0], 1004u);
  EXPECT_EQ(scheme->m_second_reserved_blk[0], 1005u);
  EXPECT_EQ(scheme->m_first_UPCB_blk[0], 1006u);
  EXPECT_EQ(scheme->m_second_UPCB_blk[0], 1007u);
  // Logical block 6 is physical 10 after adding the UBA start 4. It is in the locked area, so it
  // gets the first good block below the LPCBs, 1020. Logical 596 is physical 600, unlocked, and
  // gets the first block after the UPCBs, 1008.
  EXPECT_EQ(Translate(6)[0], 1020u);
  EXPECT_EQ(Translate(596)[0], 1008u);
  EXPECT_EQ(Translate(K() + 2)[0], 1006u);
  EXPECT_EQ(Translate(6)[1], 10u);  // the other sockets keep their blocks

  const Page ulock = Get(K() + 2, 0);
  const Page ubmp = Get(K() + 2, 1);
  const Page lock = Get(K() + 4, 0);
  const Page lbmp = Get(K() + 4, 1);
  ASSERT_EQ(ulock.mode, BadBlockMgr::DATA_PER_SOCKET);
  const Bytes& u = ulock.data[0];
  EXPECT_EQ(Slice(u, 0, 8), Bytes(u.begin(), u.begin() + 8));
  EXPECT_EQ(std::string(u.begin(), u.begin() + 8), "ULOCKPCH");
  // 0x03EF is 1007, the second UPCB; the lock header's 0x03FD is 1021, the second LPCB.
  EXPECT_EQ(Slice(u, 8, 4), (Bytes{0x01, 0x00, 0xEF, 0x03}));
  EXPECT_EQ(Slice(lock.data[0], 8, 4), (Bytes{0x01, 0x00, 0xFD, 0x03}));
  // Map entries hold the bad block and its replacement counted from the RBA start: 10 with 1020 -
  // 1004 = 16 here, and 600 (0x0258) with 1008 - 1004 = 4 in the unlocked map.
  EXPECT_EQ(Slice(lbmp.data[0], 0, 8), (Bytes{0xFE, 0xFC, 0x01, 0x00, 0x0A, 0x00, 0x10, 0x00}));
  EXPECT_EQ(Slice(ubmp.data[0], 0, 8), (Bytes{0xFE, 0xFC, 0x01, 0x00, 0x58, 0x02, 0x04, 0x00}));
  EXPECT_EQ(ubmp.data[0][8], 0xFF);  // 1010 and 1023 are their own blocks, unlisted

  EXPECT_EQ(Code(u, 0), (Bytes{0xCF, 0xFF, 0x03}));
  EXPECT_EQ(Code(lock.data[0], 0), (Bytes{0xCF, 0xFF, 0x0F}));
  EXPECT_EQ(Code(lbmp.data[0], 0), (Bytes{0x9A, 0xAA, 0x56}));
  EXPECT_EQ(Code(ubmp.data[0], 0), (Bytes{0x99, 0xAA, 0x96}));
  EXPECT_EQ(Code(ubmp.data[0], 2), (Bytes{0xF3, 0xFF, 0xF3}));  // sector 1: header only
  EXPECT_EQ(Code(lock.data[0], 2), (Bytes{0x99, 0xAA, 0x56}));  // XSRPARTI, n = 0
  EXPECT_EQ(Slice(u, 2048, 8), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF}));
}

// Each row builds a new scheme with a bad list on socket 0 alone. An empty lbmp or ubmp in a row
// stands for a map whose first entry is still FF.
TEST_F(SlotsTest, ControlBlocksAndReplacementsPerSocket) {
  struct Case {
    const char* what;
    std::vector<u32> bad;
    u32 lpcb1, lpcb2, res1, res2, upcb1, upcb2;
    std::vector<std::pair<u32, u32>> repl;  // logical image block -> its block
    Bytes lbmp, ubmp;                       // the first map entry; empty = none
  } cases[] = {
      {"no bad blocks", {}, 1023, 1022, 1004, 1005, 1006, 1007, {{0, 4}, {995, 999}}, {}, {}},
      {"top blocks bad", {1022, 1023}, 1021, 1020, 1004, 1005, 1006, 1007, {}, {}, {}},
      {"bad RBA candidates", {1004, 1006}, 1023, 1022, 1005, 1007, 1008, 1009, {}, {}, {}},
      {"boot region block", {2}, 1023, 1022, 1004, 1005, 1006, 1007, {}, {0x02, 0x00, 0x11, 0x00}, {}},
      {"locked skips bad downward", {20, 1021}, 1023, 1022, 1004, 1005, 1006, 1007, {{16, 1020}},
       {0x14, 0x00, 0x10, 0x00}, {}},
      {"unlocked skips bad upward", {700, 1008}, 1023, 1022, 1004, 1005, 1006, 1007, {{696, 1009}},
       {}, {0xBC, 0x02, 0x05, 0x00}},
  };
  // In the boot region row, block 2 lies below the UBA start 4, so no logical block reaches it,
  // yet it takes replacement 1021 and a map entry (1021 - 1004 = 0x11). In the next row block 20
  // would get 1021, which is bad too, so it moves on to 1020, entry 0x10.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExampleSettings();
    Make<BBMgr_GBBM22_VORN>();
    scheme->Initialize();
    ASSERT_FALSE(PowerUp({{c.bad, {}, {}, {}}}));
    EXPECT_EQ(scheme->m_first_LPCB_blk[0], c.lpcb1);
    EXPECT_EQ(scheme->m_second_LPCB_blk[0], c.lpcb2);
    EXPECT_EQ(scheme->m_first_reserved_blk[0], c.res1);
    EXPECT_EQ(scheme->m_second_reserved_blk[0], c.res2);
    EXPECT_EQ(scheme->m_first_UPCB_blk[0], c.upcb1);
    EXPECT_EQ(scheme->m_second_UPCB_blk[0], c.upcb2);
    for (const auto& [log, want] : c.repl) EXPECT_EQ(Translate(log)[0], want) << log;
    const Bytes lbmp = Get(K() + 4, 1).data[0];
    const Bytes ubmp = Get(K() + 2, 1).data[0];
    EXPECT_EQ(Slice(lbmp, 4, 4), c.lbmp.empty() ? Bytes(4, 0xFF) : c.lbmp);
    EXPECT_EQ(Slice(ubmp, 4, 4), c.ubmp.empty() ? Bytes(4, 0xFF) : c.ubmp);
  }
}

TEST_F(SlotsTest, ListLongerThanTheRbaSparesFailsTheSocket) {
  // The base's check cuts a longer list at power-up; the calculation holds
  // on its own as well.
  ExampleSettings(1016, 8);
  // The RBA area of 1016 to 1023 has eight blocks. Six are control blocks, which leaves two for
  // three bad blocks.
  Make<BBMgr_GBBM22_VORN>();
  scheme->Initialize();
  scheme->NewDevicesNotify();
  for (u32 b : {20u, 700u, 701u}) scheme->ReportBadBlock(0x1, b);
  // Called directly, without BadBlocksReadNotify, so that the full list of three reaches the
  // calculation.
  EXPECT_EQ(scheme->CalculateReplacementBlks(), 0);
  EXPECT_EQ(api.eventLog().back(), "Reserved block array too small, need:3 blocks on DUT1 \n");
  EXPECT_EQ(api.misCompares().back().mask, 0x1);
}

// The programmed range includes the six control blocks while the read range ends with the data
// blocks. K + 5 is the last slot, and the first slot past it, K + 6, is reported from another line
// than K + 7.
TEST_F(SlotsTest, RangesOfTranslationAndPages) {
  ExampleSettings();
  Make<BBMgr_GBBM22_VORN>();
  scheme->Initialize();
  PowerUp({});
  EXPECT_EQ(scheme->NumBlocksProgGet(), K() + 6);
  EXPECT_EQ(scheme->NumBlocksReadGet(), K());
  struct Case {
    const char* what;
    std::function<void()> call;
    u16 line;
  } cases[] = {
      {"translate K + 6", [&] { Translate(K() + 6); }, 2734},
      {"translate K + 7", [&] { Translate(K() + 7); }, 2724},
      {"page K + 6", [&] { Get(K() + 6, 0); }, 1952},
      {"page K + 7", [&] { Get(K() + 7, 0); }, 1933},
      {"page past the block", [&] { Get(K() + 2, 65); }, 1933},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto e = ErrorOf(c.call);
    EXPECT_EQ(e.code, 40u);
    EXPECT_EQ(e.line, c.line);
    EXPECT_FALSE(e.hasMessage);
  }
}

// Initialize's checks, on the example's settings with one change each.
TEST_F(SlotsTest, SettingsChecks) {
  struct Case {
    const char* what;
    std::function<void()> change;
    u32 code;
    int line;  // -1: a line of the unit's own
    const char* message;
  } cases[] = {
      {"image beyond device", [&] { geo.img = 1025; }, 553, 481, "Image blks exceed device blks"},
      {"UBA at the device end", [&] { api.setSetting("UBA area: Start block", 1024); }, 553, 484,
       "UBA area exceeds device size."},
      {"RBA beyond device", [&] { api.setSetting("RBA area: Start block", 1005); }, 553, 487,
       "RBA area exceeds device size."},
      {"RBA short of the end", [&] { api.setSetting("RBA area: Start block", 1000); }, 553, 500,
       "RBA area is not at the end of the device"},
      {"UBA in RBA",
       [&] {
         // With the unlocked start moved to 1012 it stays above the UBA start. It lies in the RBA
         // area as well, so the UBA message shows that this check comes before the one for the
         // unlocked start.
         api.setSetting("UBA area: Start block", 1010);
         api.setSetting("Unlocked area: Start block", 1012);
       },
       553, 504, "UBA start block is in RBA area."},
      {"unlocked below UBA", [&] { api.setSetting("Unlocked area: Start block", 3); }, 553, 507,
       "Start of second partition is below UBA start"},
      {"unlocked in RBA", [&] { api.setSetting("Unlocked area: Start block", 1004); }, 553, 510,
       "Start of second partition overlaps with RBA area"},
      {"missing EPIAID", [&] { api.removeSetting("EPIAID"); }, 553, 453,
       "Missing parameter: EPIAID"},
      {"missing partition", [&] { api.setSetting("NumOfPartEntry", 1); }, 553, 695,
       "Missing parameter: Partition 1 ID"},
      {"RBA below the control blocks",
       [&] {
         // Five blocks are one too few for the six control blocks. The start moves to 1019 so that
         // the area still ends at block 1024 and the end check passes.
         api.setSetting("RBA area: Number of blocks", 5);
         api.setSetting("RBA area: Start block", 1019);
       },
       553, -1, "RBA area smaller than the control blocks"},
      {"image short of UBA and RBA", [&] { geo.img = 23; }, 553, -1,
       "Image blks below UBA start plus RBA area"},
      {"32 partitions", [&] { api.setSetting("NumOfPartEntry", 32); }, 553, -1,
       "NumOfPartEntry exceeds 31 partitions"},
      {"work space short of 28 pages", [&] { api.setWorkSpaceSize(28 * 2112 - 1); }, 545, -1,
       "Work Space not large enough, check Database !!!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Exactly 28 pages of 2112 bytes, the smallest size that is accepted. Work space, settings and
    // geometry are all put back before the row's change, because a change may alter any of them
    // and the next row must not inherit it.
    api.setWorkSpaceSize(28 * 2112);
    ExampleSettings();
    geo = Geometry{};
    c.change();
    Make<BBMgr_GBBM22_VORN>(geo);
    const auto e = ErrorOf([&] { scheme->Initialize(); });
    EXPECT_EQ(e.code, c.code);
    if (c.line >= 0) {
      EXPECT_EQ(e.line, c.line);
    }
    EXPECT_EQ(e.file, "BBMgr_GBBM22_VORN");
    EXPECT_EQ(e.message, c.message);
  }
}

// Blocks 990 to 1023 are switched off beforehand, so a block found on was enabled by Initialize.
// Exactly the control slots from K on must be on: six of them, or three for the three-block
// scheme.
TEST_F(SlotsTest, ControlSlotsEnabledWhereTheEngineLooksThemUp) {
  struct Case {
    const char* what;
    std::function<void()> make;
    u32 first, count;
  } cases[] = {
      {"0x70", [&] { Make<BBMgr_GBBM22_VORN>(); }, 1000, 6},
      {"0x5F", [&] { Make<BBMgr_GBBM22_VLKImageFormat>(); }, 1000, 6},
      {"0x4D", [&] { Make<BBMgr_GBBM2_PIA_RFS121>(); }, 1000, 6},
      {"0x21", [&] { Make<BBMgr_GBBM2>(Geometry{1024, 1024, 64, 1024, 32, 16}); }, 1000, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExampleSettings();
    for (u32 b = 990; b < 1024; ++b) {
      api.setSectorEnabled(0, b, false);
      api.setSectorEnabled(1, b, false);
    }
    c.make();
    scheme->Initialize();
    for (u32 b = 990; b < 1024; ++b) {
      const bool on = b >= c.first && b < c.first + c.count;
      EXPECT_EQ(api.sectorEnabled(1, b), on) << b;
      EXPECT_EQ(api.sectorEnabled(0, b), on) << b;
    }
  }
}

// The two kinds of limit differ. One-sector and three-block schemes fail at 128 listed blocks even
// when they split into 64 and 64, so the whole list is counted. With 512-byte pages, 254 pass as
// 127 in each map, while 128 in one map fail.
TEST_F(SlotsTest, MapLimits) {
  // bad blocks: n in the locked area from block 10 on, or split evenly
  struct Case {
    const char* what;
    std::function<void()> make;
    u32 n;
    bool split;
    bool fails;
  } cases[] = {
      {"four-sector maps, 255 listed", [&] { Make<BBMgr_GBBM22_VORN>(); }, 255, true, true},
      {"four-sector maps, 254 listed", [&] { Make<BBMgr_GBBM22_VORN>(); }, 254, true, false},
      {"four-sector maps, 254 in one map", [&] { Make<BBMgr_GBBM22_VORN>(); }, 254, false, false},
      {"512-byte pages, 128 in one map",
       [&] { Make<BBMgr_GBBM22_VORN>(Geometry{1024, 1024, 32, 512, 16, 8}); }, 128, false, true},
      {"512-byte pages, 127 in each map",
       [&] { Make<BBMgr_GBBM22_VORN>(Geometry{1024, 1024, 32, 512, 16, 8}); }, 254, true, false},
      {"one-sector maps, 128 listed", [&] { Make<BBMgr_GBBM2_PIA_RFS121>(); }, 128, true, true},
      {"one-sector maps, 127 listed", [&] { Make<BBMgr_GBBM2_PIA_RFS121>(); }, 127, true, false},
      {"three-block, 128 listed",
       [&] { Make<BBMgr_GBBM2>(Geometry{1024, 1024, 64, 1024, 32, 16}); }, 128, true, true},
      {"three-block, 127 listed",
       [&] { Make<BBMgr_GBBM2>(Geometry{1024, 1024, 64, 1024, 32, 16}); }, 127, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An RBA area of 400 blocks keeps the spares from running out, so that a failure comes from
    // the map size and not from missing replacements.
    ExampleSettings(624, 400);
    api.setSetting("Unlocked area: Start block", 300);
    // Turns the byte swap off, so that the 16-bit rows can be compared byte for byte like the
    // 8-bit ones.
    api.setOption(8, 1);
    api.setJobSockets(0xF);
    c.make();
    // Has to follow make, which sets geo to the row's geometry; before it, the page size would be
    // that of the previous row.
    api.setWorkSpaceSize(28 * geo.PageBytes());
    scheme->Initialize();
    std::vector<u32> bad;
    // A split list alternates: even k gives a locked block 10 + k, odd k an unlocked one 300 + k.
    // The highest, 300 + 253, stays below the RBA start 624.
    for (u32 k = 0; k < c.n; ++k) bad.push_back(c.split && k % 2 ? 300 + k : 10 + k);
    // The host keeps its records from row to row, so a failure shows as growth and not as a
    // nonempty list.
    const size_t before = api.misCompares().size();
    EXPECT_FALSE(PowerUp({{{}, bad, {}, {}}}));
    const bool failed = api.misCompares().size() > before;
    EXPECT_EQ(failed, c.fails);
    if (c.fails) {
      EXPECT_EQ(api.misCompares().back().mask, 0x2);
      EXPECT_EQ(api.eventLog().back(),
                "Map table is too small for " + std::to_string(c.n) + " blocks on DUT2 \n");
    } else {
      // The last entry of the socket's map is on the device.
      const u32 mapSlot = scheme->SchemeLayout().controlBlocks == 3 ? 2 : 4;
      const u32 pg = geo.mainWords == 512 ? 4 : 1;
      const Bytes page = Get(K() + mapSlot, pg).data[1];
      // With an odd count the locked area has one block more, as k starts at 0: 127 listed blocks
      // are 64 locked and 63 unlocked.
      const u32 locked = c.split ? (c.n + 1) / 2 : c.n;
      const u32 e = locked - 1;
      // On a 2 KB page each map sector is stored twice in a row, so entry 127 starts the second
      // sector at byte 1024, not 512. With 254 blocks in one map the last entry is 253, at 1024 +
      // 4 + 4 * 126 = 1532, and names block 263 (07 01).
      const size_t at = (geo.mainWords == 512 || scheme->SchemeLayout().mapSectors == 1)
                            ? 4 + 4 * e
                            : (e < 127 ? 4 + 4 * e : 1024 + 4 + 4 * (e - 127));
      const u32 b = 10 + (c.split ? 2 * e : e);
      EXPECT_EQ(page[at], b & 0xFF);
      EXPECT_EQ(page[at + 1], b >> 8);
    }
  }
}

// Small pages spread over several pages what a 2 KB page keeps in sectors: the header in pages 0
// and 1, the partition table or blank pages in 2 and 3, the map from page 4 on.
TEST_F(SlotsTest, StructuresOfThe512BytePage) {
  ExampleSettings();
  api.setSetting("NumOfPartEntry", 2);
  const u32 part[2][4] = {{0x11, 0x22, 0x33, 0x44}, {0x55, 0x66, 0x77, 0x88}};
  for (u32 n = 0; n < 2; ++n) {
    for (u32 f = 0; f < 4; ++f) {
      const char* names[] = {"ID", "Attribute", "Start", "Length"};
      api.setSetting("Partition " + std::to_string(n + 1) + " " + names[f], part[n][f]);
    }
  }
  Make<BBMgr_GBBM22_VORN>(Geometry{1024, 1024, 32, 512, 16, 8});
  scheme->Initialize();
  PowerUp({{{}, {10}, {}, {}}});
  // The spare: address, FE, the plain EccGen3 of the sector, 00 00.
  const Bytes ulock = Get(K() + 2, 1).data[1];
  EXPECT_EQ(Slice(ulock, 512, 6), (Bytes{0x80, 0x7D, 0x00, 0xFE, 0xFF, 0xFF}));  // 1004 * 32
  EXPECT_EQ(Slice(ulock, 521, 7), (Bytes{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  const Bytes lock = Get(K() + 4, 0).data[1];
  EXPECT_EQ(Slice(lock, 512, 3), (Bytes{0xE0, 0x7F, 0x00}));  // 1023 * 32
  const Bytes xsr = Get(K() + 4, 2).data[1];
  EXPECT_EQ(std::string(xsr.begin(), xsr.begin() + 8), "XSRPARTI");
  EXPECT_EQ(Slice(xsr, 8, 8), (Bytes{0x00, 0x10, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00}));
  // The Length of the second entry: 16 bytes of head, one entry of 16, then 12 bytes into the
  // next. Byte 48 is the first one behind the two entries and must still be erased.
  EXPECT_EQ(Slice(xsr, 16 + 16 + 12, 4), (Bytes{0x88, 0x00, 0x00, 0x00}));
  EXPECT_EQ(xsr[48], 0xFF);
  EXPECT_EQ(Slice(xsr, 512, 16), Bytes(16, 0xFF));
  const Bytes lbmp = Get(K() + 4, 4).data[1];
  // Bytes 515 to 517 are the code and are taken from the page itself, so this line checks the
  // bytes around them. The lower map's spare has no address, unlike the header pages above.
  EXPECT_EQ(Slice(lbmp, 512, 8), (Bytes{0xFE, 0xFF, 0xFF, lbmp[515], lbmp[516], lbmp[517], 0, 0}));
  EXPECT_EQ(Get(K() + 2, 2).data[1], Bytes(528, 0xFF));
  // A reserved slot is answered as one buffer for all sockets, as its contents do not depend on a
  // socket's bad blocks.
  EXPECT_EQ(Get(K(), 0).mode, BadBlockMgr::DATA_GANG);
}

TEST_F(SlotsTest, EpiaTextsStopAtTheirEnd) {
  ExampleSettings();
  api.setSetting("EPIAID", 0x01020304);
  api.setSetting("EPIASize", 0x0A0B);
  api.setText("EPIAInf1", "abc");
  // Longer than the 252 bytes of its field, while the first text is shorter. Together they check
  // both the cut at the sector's end and the FF bytes that follow a short text.
  api.setText("EPIAInf2", std::string(300, 'z'));
  Make<BBMgr_GBBM22_VORN>();
  scheme->Initialize();
  PowerUp({});
  const Bytes p = Get(K() + 2, 0).data[0];
  const Bytes epia = Slice(p, 1024, 512);
  EXPECT_EQ(Slice(epia, 0, 8), (Bytes{0x04, 0x03, 0x02, 0x01, 0x0B, 0x0A, 0x00, 0x00}));
  EXPECT_EQ(std::string(epia.begin() + 8, epia.begin() + 11), "abc");
  EXPECT_EQ(Slice(epia, 11, 249), Bytes(249, 0xFF));
  EXPECT_EQ(std::string(epia.begin() + 260, epia.end()), std::string(252, 'z'));
  EXPECT_EQ(Slice(p, 1536, 512), epia);
  // The second UPCB names the first and carries the EPIA too.
  const Bytes second = Get(K() + 3, 0).data[0];
  // 0x03EE is 1006, the first UPCB.
  EXPECT_EQ(Slice(second, 10, 2), (Bytes{0xEE, 0x03}));
  EXPECT_EQ(Slice(second, 1024, 512), epia);
}

// Socket 3 gets 255 bad blocks in the locked area, one more than its map holds, so each
// calculation adds one mis-compare. Counting them shows how often the tables were built.
TEST_F(SlotsTest, RebuildAtTheFirstPageOnlyWhereTheSchemeDoesIt) {
  struct Case {
    const char* what;
    std::function<void()> make;
    bool reReports;
  } cases[] = {
      {"0x70 rebuilds", [&] { Make<BBMgr_GBBM22_VORN>(); }, true},
      {"0x5F builds at power-up only", [&] { Make<BBMgr_GBBM22_VLKImageFormat>(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExampleSettings(624, 400);
    api.setJobSockets(0xF);
    // The failed socket has to stay in the job, otherwise a second build would have nothing to
    // report and the two schemes could not be told apart.
    api.keepSocketsOnMisCompare(true);
    c.make();
    scheme->Initialize();
    std::vector<u32> bad;
    for (u32 k = 0; k < 255; ++k) bad.push_back(10 + k);
    const size_t before = api.misCompares().size();
    PowerUp({{{}, {}, {600}, bad}});
    EXPECT_EQ(api.misCompares().size() - before, 1u);
    const Bytes first = Get(K() + 2, 1).data[2];
    ImagePageInfo w = Window(0, 1);
    Get(0, 0, &w);
    Get(0, 0, &w);
    // One from power-up, plus one for each of the two reads of block 0, page 0 if the scheme
    // rebuilds there.
    EXPECT_EQ(api.misCompares().size() - before, c.reReports ? 3u : 1u);
    // A rebuild must start from fresh tables: socket 2's map page has to be the same as before the
    // two reads.
    EXPECT_EQ(Get(K() + 2, 1).data[2], first);
  }
}

TEST_F(SlotsTest, ThreeBlockScheme) {
  ExampleSettings();
  Make<BBMgr_GBBM2>(Geometry{1024, 1024, 64, 1024, 32, 16});
  scheme->Initialize();
  // The RBA area has 20 blocks and three are control blocks, which leaves 17 for replacements.
  EXPECT_EQ(scheme->m_blk_bad_max, 17u);
  EXPECT_EQ(scheme->NumBlocksProgGet(), K() + 3);
  EXPECT_EQ(scheme->NumBlocksReadGet(), K());
  api.setOption(8, 1);
  PowerUp({});
  EXPECT_EQ(Translate(K() + 0)[0], 1004u);
  EXPECT_EQ(Translate(K() + 1)[0], 1005u);
  EXPECT_EQ(Translate(K() + 2)[0], 1023u);
  // The LPCB page is laid over the image of block K + 2, so the window must contain that block.
  // Its bytes are all K + 3, cut to eight bits.
  ImagePageInfo w = Window(K() + 2, 1);
  const Bytes lpcb = Get(K() + 2, 0, &w).data[0];
  EXPECT_EQ(std::string(lpcb.begin(), lpcb.begin() + 8), "LOCKPCHD");
  EXPECT_EQ(Slice(lpcb, 10, 2), (Bytes{0xFF, 0x03}));  // names itself
  EXPECT_EQ(Slice(lpcb, 1024, 1024), Bytes(1024, static_cast<u8>(K() + 3)));  // image K + 2
  EXPECT_EQ(Slice(lpcb, 2048, 16),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                   0xFF, 0xFF, 0xFF}));
  // The headers replace two sectors and their two 16-byte spare chunks. From byte 2048 + 32 on,
  // the spare still has the image's bytes.
  EXPECT_EQ(Slice(lpcb, 2080, 32), Bytes(32, static_cast<u8>(K() + 3)));
  EXPECT_EQ(ErrorOf([&] { Get(K() + 3, 0); }).line, 1484);
  EXPECT_EQ(ErrorOf([&] { Get(K() + 4, 0); }).line, 1468);
}

TEST_F(SlotsTest, ThreeBlockSchemeRejects2048WordPagesAtInitialize) {
  ExampleSettings();
  // The default geometry has 2048-word pages. Construction accepts it, and the refusal comes from
  // Initialize.
  Make<BBMgr_GBBM2>();
  const auto e = ErrorOf([&] { scheme->Initialize(); });
  EXPECT_EQ(e.code, 552u);
  EXPECT_EQ(e.line, 1678);
  EXPECT_EQ(e.message, "Under development.");
}

// A setting above 2 is no error: it is logged and the scheme goes on with location 0.
TEST_F(SlotsTest, LpcbLocationSetting) {
  struct Case {
    u32 setting;
    const char* line;
    u32 used;
  } cases[] = {
      {0, "m_LPCB_Location=0, Next block after UPCB#2", 0},
      {1, "m_LPCB_Location=1, Last block of device image", 1},
      {2, "m_LPCB_Location=2, Last block of device image (DLL handle)", 2},
      {3, "Error: m_LPCB_Location = 3 is larger than 2", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    ExampleSettings();
    api.setSetting("LPCB location in image file", c.setting);
    Make<BBMgr_GBBM2_UPCB>();
    scheme->Initialize();
    EXPECT_EQ(scheme->m_LPCB_Location, c.used);
    bool logged = false;
    // Searches the whole log, which also has the lines of earlier rows. That is enough because the
    // four expected lines differ.
    for (const auto& l : api.eventLog()) logged = logged || l == c.line;
    EXPECT_TRUE(logged);
  }
}

TEST_F(SlotsTest, LpcbImageDataComesFromItsLocation) {
  // Image: block b filled with b + 1; the window covers K .. K + 2 only.
  const u64 blockBytes = 64 * 2112;
  // The host can supply the whole image by offset, each byte being its block number plus 1 in
  // eight bits. A block outside the window is thus still available for building a page.
  api.setImageSource(1024 * blockBytes, [blockBytes](u64 offset, void* dst, size_t n) {
    for (size_t k = 0; k < n; ++k) static_cast<u8*>(dst)[k] = static_cast<u8>((offset + k) / blockBytes + 1);
    return n;
  });
  // Location 2 differs from 1 in reading: both build the LPCB page from the last image block, but
  // a read of the LPCB goes to image block K + 2 with location 2.
  struct Case {
    u32 location;
    bool fromLast;   // LPCB page 0 around LOCKPCHD: image block dev - 1
    bool readsLast;  // reading the LPCB goes to image block dev - 1
  } cases[] = {{0, false, false}, {1, true, true}, {2, true, false}, {3, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    ExampleSettings();
    api.setSetting("LPCB location in image file", c.location);
    Make<BBMgr_GBBM2_UPCB>();
    scheme->Initialize();
    // This scheme counts its three control blocks as readable; the other three-block scheme reads
    // back the data blocks alone.
    EXPECT_EQ(scheme->NumBlocksReadGet(), K() + 3);
    PowerUp({});
    ImagePageInfo w = Window(K(), 3);
    // Pages can point straight into the window, so a header written in place would damage the
    // image. The copy reveals that.
    const Bytes before = window;
    const Page p = Get(K() + 2, 0, &w);
    EXPECT_EQ(window, before);  // nothing written into the window
    // Byte 1024 is the first one behind the two header sectors and 2111 the last spare byte.
    // Together they show which image block lies beneath. For block 1023 the fill is 1024, which is
    // 0 in eight bits.
    EXPECT_EQ(p.data[0][1024], static_cast<u8>(c.fromLast ? 1024 : K() + 3));
    EXPECT_EQ(p.data[0][2111], static_cast<u8>(c.fromLast ? 1024 : K() + 3));
    EXPECT_EQ(std::string(p.data[0].begin(), p.data[0].begin() + 8), "LOCKPCHD");
    // The UPCBs carry the image of K and K + 1 around their headers.
    EXPECT_EQ(Get(K(), 0, &w).data[0][1024], static_cast<u8>(K() + 1));
    const Bytes second = Get(K() + 1, 0, &w).data[0];
    EXPECT_EQ(second[1024], static_cast<u8>(K() + 2));
    // 0x03EC is 1004, the first UPCB of this layout, and the header stands in both of the first
    // two sectors.
    EXPECT_EQ(Slice(second, 10, 2), (Bytes{0xEC, 0x03}));
    EXPECT_EQ(Slice(second, 512 + 10, 2), (Bytes{0xEC, 0x03}));
    u8* read = nullptr;
    if (c.readsLast) {
      // Image block dev - 1 lies outside the window: nothing to read into.
      const auto e = ErrorOf([&] { scheme->PageDataGetRead(K() + 2, 5, read, w); });
      EXPECT_EQ(e.code, 40u);
      EXPECT_EQ(e.line, 1773u);
    } else {
      scheme->PageDataGetRead(K() + 2, 5, read, w);
      // A read buffer is a place in the window itself: the third block of the window, page 5.
      EXPECT_EQ(read, window.data() + 2 * blockBytes + 5 * 2112);
    }
  }
}

// No image source is set here, so a block that exists in the image but lies outside the window
// can't be supplied. That is a different error line from a block or page out of range.
TEST_F(SlotsTest, ExtraPageOutsideTheImageIsAnError) {
  ExampleSettings();
  api.setSetting("LPCB location in image file", 1);
  Make<BBMgr_GBBM2_UPCB>();
  scheme->Initialize();
  PowerUp({});
  ImagePageInfo w = Window(K(), 3);
  auto* s = static_cast<BBMgr_GBBM2_UPCB*>(obj);
  BadBlockMgr::DATA_MODE_E mode;
  u8* data[4];
  struct Case {
    const char* what;
    u32 blk, pg;
    u16 line;
  } cases[] = {{"past the image", 1024, 0, 1759},
               {"past the block", 1023, 65, 1759},
               {"the host has none of it", 1023, 0, 1773}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto e = ErrorOf([&] { s->PageDataGetExtra(c.blk, c.pg, mode, data, w); });
    EXPECT_EQ(e.code, 40u);
    EXPECT_EQ(e.line, c.line);
  }
}

// This scheme finds its partitions by looking for their settings; NumOfPartEntry stays 0
// throughout. A partition counts once all four of its settings exist, so the fourth one with just
// ID and Attribute ends the list without an error.
TEST_F(SlotsTest, PartitionListEndsAtTheFirstMissingSetting) {
  struct Case {
    const char* what;
    std::vector<std::array<u32, 4>> parts;  // ID, Attribute, Start, Length
    bool fourthIdAndAttr;
    u32 format;
    u32 entries;
    std::vector<std::array<u32, 4>> table;
  } cases[] = {
      {"three and a half", {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, true, 0, 3,
       {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}},
      {"first at start 0", {{1, 2, 0, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, false, 0, 3,
       {{1, 2, 0, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}},
      {"two unbounded", {{1, 2, 0, 0}, {5, 6, 0, 8}, {9, 10, 11, 12}}, false, 0, 2,
       {{1, 2, 0, 0}, {5, 6, 0, 8}}},
      {"bytes", {{1, 2, 2 * 64 * 2048, 3 * 64 * 2048 + 5}}, false, 1, 1, {{1, 2, 2, 3}}},
      {"none", {}, false, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Settings outlast a row, and a partition left over from the row before would lengthen the
    // next list.
    for (u32 n = 1; n <= 5; ++n) {
      for (const char* f : {"ID", "Attribute", "Start", "Length"})
        api.removeSetting("Partition " + std::to_string(n) + " " + f);
    }
    ExampleSettings();
    api.setSetting("Partition Table Format start size", c.format);
    for (size_t j = 0; j < c.parts.size(); ++j) {
      const char* names[] = {"ID", "Attribute", "Start", "Length"};
      for (int f = 0; f < 4; ++f)
        api.setSetting("Partition " + std::to_string(j + 1) + " " + names[f], c.parts[j][f]);
    }
    if (c.fourthIdAndAttr) {
      api.setSetting("Partition 4 ID", 99);
      api.setSetting("Partition 4 Attribute", 98);
    }
    const size_t logBefore = api.eventLog().size();
    Make<BBMgr_GBBM2_PIA_RFS121>();
    scheme->Initialize();
    EXPECT_TRUE(api.errors().empty());
    EXPECT_EQ(scheme->m_partition_num, c.entries);
    std::vector<std::string> log(api.eventLog().begin() + logBefore, api.eventLog().end());
    // The log gives the number of partitions found, which can be more than the table holds: the
    // row with two unbounded partitions logs 3 and stores 2.
    EXPECT_EQ(log.at(0), "Partition info number is " + std::to_string(c.parts.size()) + " \n");
    // Selects the rows whose name starts with t. Both end with the partition 9, 10, 11, 12, which
    // the log shows in hex.
    if (c.what[0] == 't') {
      EXPECT_EQ(log.at(1),
                "Last partition info = 3, ID =    9, Attribute =    A, Start =    B, m_Length =    C, \n");
    }
    PowerUp({});
    const Bytes lock = Get(K() + 4, 0).data[0];
    const Bytes xsr = Slice(lock, 1024, 512);
    EXPECT_EQ(std::string(xsr.begin(), xsr.begin() + 8), "XSRPARTI");
    EXPECT_EQ(Slice(xsr, 8, 8), (Bytes{0x00, 0x10, 0x01, 0x00, static_cast<u8>(c.entries), 0, 0, 0}));
    for (size_t j = 0; j < c.table.size(); ++j) {
      // Compares the low byte of each field, which is enough because the values in the rows are
      // below 256.
      for (int f = 0; f < 4; ++f) EXPECT_EQ(xsr[16 + 16 * j + 4 * f], c.table[j][f]) << j << f;
    }
    EXPECT_EQ(xsr[16 + 16 * c.entries], 0xFF);
    EXPECT_EQ(Slice(lock, 10, 2), (Bytes{0xFF, 0x03}));  // LOCKPCHD names its own block
  }
}

TEST_F(SlotsTest, PartitionFormatSettingIsRequiredWhenEntriesAreBuilt) {
  ExampleSettings();
  for (const char* f : {"ID", "Attribute", "Start", "Length"}) api.setSetting(std::string("Partition 1 ") + f, 1);
  api.removeSetting("Partition Table Format start size");
  Make<BBMgr_GBBM2_PIA_RFS121>();
  // Initialize passes without the format setting; it is first needed when the table is built at
  // power-up.
  scheme->Initialize();
  const auto e = ErrorOf([&] { PowerUp({}); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.line, 828);
  EXPECT_EQ(e.message, "Missing parameter: Partition Table Format start size");
}

TEST_F(SlotsTest, OwnChunkCodesOfHeaderOnlySectors) {
  Bytes sector(512, 0xFF);
  sector[0] = 0xFE, sector[1] = 0xFC, sector[2] = 0x01, sector[3] = 0x00;
  u8 out[4];
  BBMgr_GBBM2_PIA_RFS121::GetECC(sector.data(), out);
  // The header has 14 set bits and the rest of the sector an even number, so the parity byte is
  // F0. Clearing one more bit makes the count odd and the byte A0.
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0xF3, 0xFF, 0xF3, 0xF0}));
  sector[4] = 0xFE;  // one bit more cleared: odd
  BBMgr_GBBM2_PIA_RFS121::GetECC(sector.data(), out);
  EXPECT_EQ(out[3], 0xA0);
  // Puts the header-only sector back, so that the second scheme codes the same data as the first.
  sector[4] = 0xFF;
  ExampleSettings();
  Make<BBMgr_ADI_XSR>();
  static_cast<BBMgr_ADI_XSR*>(obj)->GetECC(sector.data(), out);
  // The same pairs as in F3 FF F3, packed from pair 5 instead of 3: the zero pairs 0 and 4 now
  // fall into the top two bits of bytes 1 and 2.
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0xFF, 0x3F, 0x3F}));
}

// GetECC against the bit-by-bit definition on random sectors.
TEST_F(SlotsTest, OwnChunkCodesAgreeWithTheDefinition) {
  // The code from pair firstPair on, each byte inverted; answers the parity.
  auto naive = [](const Bytes& s, u32 firstPair, u8* out) {
    u32 p = 0, q = 0, ones = 0;
    for (u32 a = 0; a < 4096; ++a) {
      if (!(s[a / 8] >> (a % 8) & 1)) continue;
      ++ones;
      // An address bit of 1 toggles P_j, a 0 toggles Q_j. The conditional yields the variable
      // itself, so the assignment changes p or q.
      for (u32 j = 0; j < 12; ++j) (a >> j & 1 ? p : q) ^= 1u << j;
    }
    for (u32 k = 0; k < 3; ++k) out[k] = 0;
    for (u32 bit = 0; bit < 24; ++bit) {
      const u32 j = (firstPair + bit / 2) % 12;
      const u32 v = bit % 2 ? p >> j & 1 : q >> j & 1;
      out[bit / 8] |= static_cast<u8>(v << (bit % 8));
    }
    for (u32 k = 0; k < 3; ++k) out[k] = static_cast<u8>(~out[k]);
    return ones % 2;
  };
  // A fixed seed gives the same sectors in each run, so a failure can be repeated. The first two
  // are replaced by all zeros and all ones.
  std::mt19937 rng(7);
  std::vector<Bytes> sectors(200, Bytes(512));
  for (auto& s : sectors)
    for (u8& b : s) b = static_cast<u8>(rng());
  sectors[0].assign(512, 0x00);
  sectors[1].assign(512, 0xFF);
  ExampleSettings();
  struct Bus {
    u8 width;
    u32 firstPair;
  } buses[] = {{8, 5}, {16, 6}};
  for (const auto& bus : buses) {
    SCOPED_TRACE(bus.width);
    // The first pair depends on the bus width, 5 for 8 bits and 6 for 16, so this GetECC needs an
    // object of the right geometry, while the other one is static.
    Make<BBMgr_ADI_XSR>(bus.width == 8 ? Geometry{} : Geometry{1024, 1024, 64, 1024, 32, 16});
    auto* adi = static_cast<BBMgr_ADI_XSR*>(obj);
    for (const auto& s : sectors) {
      u8 want[3], got[4];
      naive(s, bus.firstPair, want);
      adi->GetECC(s.data(), got);
      EXPECT_EQ(Bytes(got, got + 3), Bytes(want, want + 3));
      // Overwrites want with the code from pair 3 on, so it has to come after the comparison
      // above.
      const u32 odd = naive(s, 3, want);
      BBMgr_GBBM2_PIA_RFS121::GetECC(s.data(), got);
      EXPECT_EQ(Bytes(got, got + 3), Bytes(want, want + 3));
      EXPECT_EQ(got[3], odd ? 0xA0 : 0xF0);
    }
  }
}

// The boot area has no map: its three boot blocks move up to the next good blocks within 0 to 7,
// and image blocks from 8 on keep their own number unless they are replaced.
TEST_F(SlotsTest, BootAreaScheme) {
  // RBA 1004 .. 1023 and the image's data blocks end at the RBA start.
  ExampleSettings();
  api.setSetting("Unlocked area: Start block", 500);
  struct Case {
    const char* what;
    std::vector<u32> bad;
    bool fails;
    std::vector<std::pair<u32, u32>> map;  // logical -> physical on the socket
  } cases[] = {
      {"boot code 3, block 2 bad", {2}, false, {{0, 0}, {1, 1}, {2, 3}, {8, 8}}},
      {"five of 1-7 bad", {1, 2, 3, 4, 5}, false, {{0, 0}, {1, 6}, {2, 7}}},
      {"six of 1-7 bad", {1, 2, 3, 4, 6, 7}, true, {}},
      {"locked block bad", {9, 600}, false, {{9, 1021}, {600, 1008}, {10, 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All four sockets are put back into the job for each row, as one of the rows fails a socket.
    api.setJobSockets(0xF);
    Make<BBMgr_ADI_XSR>();
    scheme->Initialize();
    // The UBA start is not taken off here: 1024 image blocks less the 20 of the RBA area. The read
    // range also includes the six control blocks.
    EXPECT_EQ(K(), 1004u);
    EXPECT_EQ(scheme->NumBlocksReadGet(), 1010u);
    const size_t before = api.misCompares().size();
    EXPECT_FALSE(PowerUp({{{}, {}, c.bad, {}}}));
    EXPECT_EQ(api.misCompares().size() > before, c.fails);
    if (c.fails) {
      EXPECT_EQ(api.misCompares().back().mask, 0x4);
      EXPECT_EQ(api.eventLog().back(),
                "There are too many bad blocks in BootLoader Area on the device need:6 blocks of "
                "padding on DUT2 \n");
      continue;
    }
    for (const auto& [log, phys] : c.map) EXPECT_EQ(Translate(log)[2], phys) << log;
    EXPECT_EQ(Translate(1004 + 4)[2], 1023u);
    const Bytes lbmp = Get(K() + 4, 1).data[2];
    if (c.what[0] == 'l') {
      // Block 9 was replaced by 1021, so the entry is 9 and 1021 - 1004 = 0x11.
      EXPECT_EQ(Slice(lbmp, 4, 4), (Bytes{0x09, 0x00, 0x11, 0x00}));
    } else {
      EXPECT_EQ(lbmp[4], 0xFF);  // boot blocks are not listed
    }
    // map page: the map twice, then the empty map twice with its own code
    EXPECT_EQ(Slice(lbmp, 1024, 8), (Bytes{0xFE, 0xFC, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Code(lbmp, 2), (Bytes{0xFF, 0x3F, 0x3F}));
    EXPECT_EQ(Code(lbmp, 3), (Bytes{0xFF, 0x3F, 0x3F}));
    const Bytes lock = Get(K() + 4, 0).data[2];
    EXPECT_EQ(Slice(Slice(lock, 1024, 512), 8, 8), (Bytes{0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0}));
  }
}

// Programmed are the three boot blocks and blocks 8 to 1009, that is the data up to K = 1004 and
// six control slots. Blocks 3 to 7 are switched off in the first map index 1, while index 0 stays
// as it was.
TEST_F(SlotsTest, BootAreaProgramMap) {
  ExampleSettings();
  Make<BBMgr_ADI_XSR>();
  scheme->Initialize();
  for (u32 b = 0; b < 1024; ++b) {
    const bool on = b < 3 || (b >= 8 && b < 1010);
    EXPECT_EQ(api.sectorEnabled(1, b), on) << b;
    EXPECT_TRUE(api.sectorEnabled(0, b)) << b;
  }
}

// Eight boot blocks would leave no room before block 8, and an unlocked start of 7 falls inside
// the boot area. The last row's RBA area still fits the device, but starts at 1000 where the image
// data ends at 1004.
TEST_F(SlotsTest, BootAreaSettingsChecks) {
  struct Case {
    const char* what;
    std::function<void()> change;
    int line;
    const char* message;
  } cases[] = {
      {"boot code 8", [&] { api.setSetting("BootCode SizeBlock", 8); }, 360,
       "bootloader block size overlaps with XSR area"},
      {"unlocked below 8", [&] { api.setSetting("Unlocked area: Start block", 7); }, 354,
       "Start of second partition is below UBA start"},
      {"RBA beyond the device", [&] { api.setSetting("RBA area: Start block", 1005); }, 351,
       "RBA area exceeds device size."},
      {"RBA start off the image's data end", [&] { api.setSetting("RBA area: Start block", 1000); },
       -1, "Image blks minus RBA area must end at RBA start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExampleSettings();
    c.change();
    Make<BBMgr_ADI_XSR>();
    const auto e = ErrorOf([&] { scheme->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    if (c.line >= 0) {
      EXPECT_EQ(e.line, c.line);
    }
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.file, "BBMgr_ADI_XSR");
  }
}

TEST_F(SlotsTest, SixteenBitBuffersSwappedByOption8) {
  struct Case {
    int option8;
    bool swapped;
  } cases[] = {{0, true}, {1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option8);
    api.setOption(8, c.option8);
    ExampleSettings();
    Make<BBMgr_GBBM22_VORN>(Geometry{1024, 1024, 64, 1024, 32, 16});
    scheme->Initialize();
    PowerUp({});
    const Bytes u = Get(K() + 2, 0).data[0];
    EXPECT_EQ(std::string(u.begin(), u.begin() + 8), c.swapped ? "LUCOPKHC" : "ULOCKPCH");
    // The chunk's mark moves with the swap; the code is over the sector as
    // placed and is not swapped itself.
    EXPECT_EQ(u[2048 + (c.swapped ? 4 : 5)], 0xFE);
    // EccGen3 leaves its result in the shared ecc_gen, so the comparison has to follow before
    // another call overwrites it.
    EccGen3(u.data(), true);
    EXPECT_EQ(Code(u, 0), Bytes(ecc_gen, ecc_gen + 3));
  }
}

}  // namespace
