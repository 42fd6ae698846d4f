// The relocation engine through the slots: replacement walks and NR tables
// of both area forms, the checks of Initialize, failed sockets, block 0's
// pages, the program disables and the members' own settings.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "reloc_fixture.h"

namespace {

using namespace reltest;

using Settings = std::vector<std::pair<const char*, u32>>;
using Pairs = std::vector<std::pair<u32, u32>>;

// One row drives all four sockets at once: index 0 gets the bad list, index 2 the single bad block
// 9, and indexes 1 and 3 none. A table that leaked from one socket to another would therefore show
// up as a wrong page or translation.
struct TableCase {
  const char* name;
  u32 id;
  Geometry geo;
  Settings settings;
  std::vector<u32> bad;  // socket index 0, in report order
  Pairs listed;          // the NR page's {bad, replacement} pairs
  Pairs internal;        // entry -> replacement kept beyond the page's FFFF
  Pairs translated;      // logical -> physical on socket index 0
  u32 lone;              // the replacement of socket index 2's one bad block 9
};

// The other fields keep their defaults: 64 pages a block, 2048 main and 64 spare bytes, 8-bit bus.
// The image size matters, since an area below the device top is refused when the image reaches
// into it.
Geometry Dev(u32 dev, u32 img) {
  Geometry g;
  g.dev = dev;
  g.img = img;
  return g;
}

// Replacements go by ascending block number, not by report order, and skip listed blocks. In
// TopBlockBad, 1023 is reported first, yet block 7 takes the first good block below it, 1022, and
// 1023 takes 1021. The page still lists the pairs in report order. A bad block at or above the
// programmed range is shown with FFFF, but it uses up a replacement that is kept internally. In
// BootRomAreaAtTop, 4077 lies below the start 4080 but above 4075, so it shows FFFF and keeps
// 4082, since 4081 is itself bad.
const std::vector<TableCase> kTables = {
    {"BadInDataAndArea", 0x6C, Dev(1024, 1024), {{kReserved, 16}}, {5, 1020},
     {{5, 1023}, {1020, 0xFFFF}}, {{1, 1022}}, {{5, 1023}, {6, 6}, {1007, 1007}, {1019, 1019}}, 1023},
    {"TopBlockBad", 0x6C, Dev(1024, 1024), {{kReserved, 16}}, {1023, 7},
     {{1023, 0xFFFF}, {7, 1022}}, {{0, 1021}}, {{7, 1022}, {8, 8}}, 1023},
    {"NextBlockBelowTop", 0x6C, Dev(1024, 884), {{kReserved, 16}, {kNext, 900}}, {5, 6, 899},
     {{5, 898}, {6, 897}, {899, 0xFFFF}}, {{2, 896}}, {{5, 898}, {6, 897}, {7, 7}}, 899},
    {"NextBlockBadAboveArea", 0x6C, Dev(1024, 884), {{kReserved, 16}, {kNext, 900}}, {3, 950},
     {{3, 899}, {950, 0xFFFF}}, {{1, 898}}, {{3, 899}}, 899},
    {"BootRomUpward", 0xE1, Dev(1024, 100), {{kRbaCount, 20}, {kRbaStart, 100}, {kDirection, 0}}, {5, 101},
     {{5, 100}, {101, 0xFFFF}}, {{1, 102}}, {{5, 100}, {99, 99}}, 100},
    {"BootRomDownward", 0xE1, Dev(1024, 100), {{kRbaCount, 20}, {kRbaStart, 100}, {kDirection, 1}}, {5, 101},
     {{5, 119}, {101, 0xFFFF}}, {{1, 118}}, {{5, 119}}, 119},
    {"BootRomAreaAtTop", 0xE1, Dev(4096, 4076), {{kRbaCount, 20}, {kRbaStart, 4080}, {kDirection, 0}},
     {5, 4077, 4081}, {{5, 4080}, {4077, 0xFFFF}, {4081, 0xFFFF}}, {{1, 4082}, {2, 4083}}, {{5, 4080}}, 4080},
    {"BootRomDefaultStart", 0xE1, Dev(4096, 4096), {{kRbaCount, 80}}, {5, 4016, 4095},
     {{5, 4094}, {4016, 0xFFFF}, {4095, 0xFFFF}}, {}, {{5, 4094}, {4015, 4015}}, 4095},
};

class Tables : public Fixture, public ::testing::WithParamInterface<TableCase> {};

// Checks the same walk from three sides: the pairs written on the NR page, the replacements kept
// behind its FFFF entries, and the address translation. They must agree, because a reader of the
// device has just the page to find a moved block.
TEST_P(Tables, NrPageListsTheReplacementsAndTranslationFollowsThem) {
  const TableCase& c = GetParam();
  // Settings go in before Init, because Initialize reads and checks them.
  for (const auto& [name, value] : c.settings) api.setSetting(name, value);
  Init(c.id, c.geo);
  // False means that power-up goes on, as at least one socket is still usable.
  ASSERT_FALSE(PowerUp(Lists{{c.bad, {}, {9}, {}}}));

  // The table region is sized by the reserved count and not by the number of bad blocks: a 4-byte
  // header and 4 bytes for each reserved block, so 68 bytes for 16 blocks.
  const u32 r = scheme->m_reserved_blocks;
  const Bytes page = NrPage(0);
  ASSERT_EQ(page.size(), geo.PageBytes());
  // The header is two little-endian words, 0x524E and the pair count. The count's high byte can be
  // checked as 0 because the rows list three pairs at most.
  EXPECT_EQ(Slice(page, 0, 4), (Bytes{0x4E, 0x52, static_cast<u8>(c.listed.size()), 0}));
  for (size_t j = 0; j < c.listed.size(); ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(Le16(page, 4 + 4 * j), c.listed[j].first);
    EXPECT_EQ(Le16(page, 6 + 4 * j), c.listed[j].second);
  }
  // Unused pair slots must read FF up to the end of the table region. With 16 reserved blocks and
  // two pairs these are bytes 12 to 67.
  for (size_t at = 4 + 4 * c.listed.size(); at < 4 * r + 4; ++at) ASSERT_EQ(page[at], 0xFF) << at;
  // The image's bytes after the table (Boot Rom's spare 32-61: its parity).
  const Bytes image = ImagePage(geo.ppb - 1);
  // The 0x6C rows set no spare option, so there the image must show through to the end of the
  // page. For 0xE1 the comparison stops at spare byte 32.
  const size_t end = c.id == 0xE1 ? geo.MainBytes() + 32 : page.size();
  EXPECT_EQ(Slice(page, 4 * r + 4, end - 4 * r - 4), Slice(image, 4 * r + 4, end - 4 * r - 4));

  // The entry number is the position in the report order, the same index as the pair's place on
  // the page.
  for (const auto& [entry, block] : c.internal) EXPECT_EQ(scheme->Replacement(0, entry), block) << entry;
  for (const auto& [log, phys] : c.translated) {
    const Phys p = Translate(log);
    EXPECT_EQ(p[0], phys) << log;
    // Indexes 1 and 3 have no bad blocks, so they keep the identity even where index 0 moves the
    // block.
    EXPECT_EQ(p[1], log);
    EXPECT_EQ(p[3], log);
  }
  // Block 9 is the sole bad block of this socket and gets the first block of the walk. In
  // TopBlockBad that is 1023, which index 0 cannot use because it is bad there.
  EXPECT_EQ(Translate(9)[2], c.lone);
  const Bytes lone = NrPage(2);
  EXPECT_EQ(Slice(lone, 0, 8), (Bytes{0x4E, 0x52, 1, 0, 9, 0, static_cast<u8>(c.lone), static_cast<u8>(c.lone >> 8)}));
  const Bytes none = NrPage(1);
  EXPECT_EQ(Slice(none, 0, 4), (Bytes{0x4E, 0x52, 0, 0}));
  EXPECT_EQ(Slice(none, 4, 4 * r), Bytes(4 * r, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Relocation, Tables, ::testing::ValuesIn(kTables),
                         [](const auto& p) { return std::string(p.param.name); });

// The same table as bus words of a 16-bit device, each held high byte first.
TEST_F(Fixture, SixteenBitDeviceHoldsTheTableAsBusWords) {
  api.setSetting(kReserved, 16);
  Geometry g = Dev(1024, 1024);
  // 1024 words of 16 bits give the same 2048 main bytes as the default page, so the table offsets
  // are the same as on the 8-bit device and just the byte order within a word differs.
  g.mainWords = 1024;
  g.spareWords = 32;
  g.width = 16;
  Init(0x6C, g);
  ASSERT_FALSE(PowerUp(Lists{{{5, 1020}, {}, {}, {}}}));
  const Bytes page = NrPage(0);
  // Word by word: 0x524E, count 2, then 5 to 1023 (0x03FF), then 1020 (0x03FC) with FFFF, since
  // 1020 is not below 1024 - 16 = 1008.
  EXPECT_EQ(Slice(page, 0, 12), (Bytes{0x52, 0x4E, 0x00, 0x02, 0x00, 0x05, 0x03, 0xFF, 0x03, 0xFC, 0xFF, 0xFF}));
  EXPECT_EQ(Slice(page, 12, 4 * 16 - 8), Bytes(4 * 16 - 8, 0xFF));
  // Byte 68 = 4 x 16 + 4 is the first one after the table and must come from the image.
  EXPECT_EQ(page[68], ImagePage(63)[68]);
  EXPECT_EQ(Translate(5)[0], 1023u);
}

struct ErrorCase {
  const char* name;
  u32 id;
  Geometry geo;
  Settings settings;
  std::string message;
};

// The bus stays 8 bits wide, so the word counts given here are also byte counts.
Geometry Pages(u32 mainWords, u32 spareWords, u32 dev = 1024, u32 img = 1024) {
  Geometry g = Dev(dev, img);
  g.mainWords = mainWords;
  g.spareWords = spareWords;
  return g;
}

// These texts are compared character for character, so their spelling and the trailing newline in
// the second one must match what the schemes report.
const std::string kSpareMsg = "Only Large page devices supportted by this BBM now";
const std::string kTableMsg = "No Enough space for the BB table\n";
const std::string kOverlapMsg = "the reserved area overlaps the programmed blocks!";

// Several rows sit right on a limit and have an accepted partner in kAccepted. 511 reserved blocks
// need 4 x 511 + 4 = 2048 bytes, the whole main area, and are refused, while 510 need 2044 and
// pass. With the area at 884 to 899, an image of 885 blocks reaches its first block, while 884
// blocks end just below it. A 4096-byte page has eight sectors, whose six-byte codes from spare
// byte 40 would end at 88, beyond the 64 spare bytes.
const std::vector<ErrorCase> kErrors = {
    {"CountMissing", 0x6C, Dev(1024, 1024), {}, "Missed Special Feature 'MON: Number of Reserved blocks'"},
    {"CountOverDevice", 0x6C, Dev(1024, 1024), {{kReserved, 1025}},
     "the value of 'MON: Number of Reserved blocks' is over range!"},
    {"TableFillsMainArea", 0x6C, Dev(4096, 1024), {{kReserved, 511}}, kTableMsg},
    {"SmallSpare", 0x6C, Pages(512, 16), {{kReserved, 16}}, kSpareMsg},
    {"NextBlockOverDevice", 0x6C, Dev(1024, 900), {{kReserved, 16}, {kNext, 1025}},
     "the value of 'MON: Next Block of Reserved Area' is over range!"},
    {"NextBlockBelowCount", 0x6C, Dev(1024, 10), {{kReserved, 16}, {kNext, 15}},
     "the value of 'MON: Next Block of Reserved Area' is over range!"},
    {"AreaOverImage", 0x6C, Dev(1024, 1024), {{kReserved, 16}, {kNext, 900}}, kOverlapMsg},
    {"AreaOverImageByOne", 0x6C, Dev(1024, 885), {{kReserved, 16}, {kNext, 900}}, kOverlapMsg},
    {"SixByteCodesPastSpare", 0x6C, Pages(4096, 64), {{kReserved, 16}, {"Spare area", 1}}, kSpareMsg},
    {"AtmelCodesPastSpare", 0xC9, Pages(4096, 64), {{kReserved, 16}, {"Spare area", 1}}, kSpareMsg},
    {"FillPastSpare", 0xE6, Pages(4096, 64), {{kReserved, 16}, {"Spare area", 1}}, kSpareMsg},
    {"V2PastSpare", 0xE9, Pages(4096, 64), {{kReserved, 16}, {"Spare area", 1}}, kSpareMsg},
    {"BchOnLargerPage", 0xF8, Pages(4096, 64), {{kReserved, 16}, {"Spare area", 1}}, kSpareMsg},
    {"BchOnSmallerPage", 0xF8, Pages(1024, 64), {{kReserved, 16}, {"Spare area", 1}}, kSpareMsg},
    {"BootRomCountMissing", 0xE1, Dev(4096, 4096), {}, "Missed Special Feature 'RBA area: Number of blocks'"},
    {"BootRomCountOverDevice", 0xE1, Dev(1024, 1024), {{kRbaCount, 1025}},
     "the value of 'RBA area: Number of blocks' is over range!"},
    {"BootRomTableFillsMainArea", 0xE1, Dev(4096, 1024), {{kRbaCount, 511}}, kTableMsg},
    {"BootRomStartOverDevice", 0xE1, Dev(1024, 100), {{kRbaCount, 20}, {kRbaStart, 1024}},
     "the value of 'RBA area: Start block' is over range!"},
    {"BootRomAreaOverImage", 0xE1, Dev(1024, 1024), {{kRbaCount, 20}, {kRbaStart, 100}}, kOverlapMsg},
    {"BootRomUpwardDefaultOverImage", 0xE1, Dev(4096, 4096), {{kRbaCount, 80}, {kDirection, 0}}, kOverlapMsg},
    {"BootRomSmallSpare", 0xE1, Pages(512, 16), {{kRbaCount, 16}}, kSpareMsg},
    {"BootRomOtherMainArea", 0xE1, Pages(4096, 64), {{kRbaCount, 16}}, kSpareMsg},
};

class Errors : public Fixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Errors, InitializeRefuses) {
  const ErrorCase& c = GetParam();
  for (const auto& [name, value] : c.settings) api.setSetting(name, value);
  Make(c.id, c.geo);
  // Make alone runs before this point, so the error caught here must come from Initialize.
  const host::ErrorReport e = ErrorOf([&] { scheme->Initialize(); });
  EXPECT_EQ(e.code, 553u);
  // The report names the unit of the concrete class, even for checks that several classes share.
  EXPECT_EQ(e.file, UnitOf(c.id));
  EXPECT_TRUE(e.hasMessage);
  EXPECT_EQ(e.message, c.message);
  // Refused before the host's maps are touched.
  for (u32 b = 0; b < c.geo.dev; ++b) ASSERT_TRUE(api.sectorEnabled(1, b)) << b;
}

INSTANTIATE_TEST_SUITE_P(Relocation, Errors, ::testing::ValuesIn(kErrors),
                         [](const auto& p) { return std::string(p.param.name); });

struct AcceptCase {
  const char* name;
  u32 id;
  Geometry geo;
  Settings settings;
  u32 programmed;
};

// The expected count is the smaller of the image length and the device size less the reserved
// blocks. ImageCutAtDeviceTop gives min(1024, 1024 - 16) = 1008, while TableJustFits keeps 1024
// because 4096 - 510 = 3586 is larger. NoCodeOnLargerPage shows that the spare size limit applies
// to a 4096-byte page just when the spare step is on.
const std::vector<AcceptCase> kAccepted = {
    {"TableJustFits", 0x6C, Dev(4096, 1024), {{kReserved, 510}}, 1024},
    {"ImageClearOfLowerArea", 0x6C, Dev(1024, 884), {{kReserved, 16}, {kNext, 900}}, 884},
    {"ImageCutAtDeviceTop", 0x6C, Dev(1024, 1024), {{kReserved, 16}}, 1008},
    {"NoCodeOnLargerPage", 0x6C, Pages(4096, 64), {{kReserved, 16}, {"Spare area", 0}}, 1008},
    {"FillFitsSmallPage", 0xE6, Pages(512, 64), {{kReserved, 16}, {"Spare area", 1}}, 1008},
    {"BootRomAreaAtTop", 0xE1, Dev(4096, 4096), {{kRbaCount, 20}, {kRbaStart, 4080}, {kDirection, 0}}, 4076},
    {"BootRomUpwardDefaultAboveImage", 0xE1, Dev(4096, 4096), {{kRbaCount, 82}, {kDirection, 0}}, 4014},
};

class Accepted : public Fixture, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(Accepted, InitializeTakesTheSettings) {
  const AcceptCase& c = GetParam();
  for (const auto& [name, value] : c.settings) api.setSetting(name, value);
  Init(c.id, c.geo);
  EXPECT_EQ(scheme->NumBlocksProgGet(), c.programmed);
  EXPECT_EQ(scheme->NumBlocksReadGet(), c.programmed);
}

INSTANTIATE_TEST_SUITE_P(Relocation, Accepted, ::testing::ValuesIn(kAccepted),
                         [](const auto& p) { return std::string(p.param.name); });

// Programming stops at the device top, wherever the area lies.
TEST_F(Fixture, DeviceTopIsDisabledWhereverTheAreaLies) {
  const std::vector<std::pair<u32, Settings>> cases = {
      {0x6C, {{kReserved, 16}, {kNext, 900}}},
      {0xE1, {{kRbaCount, 16}, {kRbaStart, 100}, {kDirection, 0}}},
  };
  for (const auto& [id, settings] : cases) {
    SCOPED_TRACE(id);
    // The first case leaves blocks 1008 and up disabled in the host's map, so the map is reset;
    // otherwise the second case would pass without disabling anything.
    for (u32 b = 0; b < 1024; ++b) api.setSectorEnabled(1, b, true);
    for (const auto& [name, value] : settings) api.setSetting(name, value);
    Init(id, Dev(1024, 100));
    // The bound is 1024 - 16 = 1008 in both cases, although the areas start at 884 and at 100.
    for (u32 b = 0; b < 1024; ++b) EXPECT_EQ(api.sectorEnabled(1, b), b < 1008) << b;
    for (u32 b = 0; b < 1024; ++b) ASSERT_TRUE(api.sectorEnabled(0, b)) << b;
  }
}

// A socket whose table cannot be built fails alone, keeps the identity
// and gets no NR page; the others are served.
struct FailCase {
  const char* name;
  u32 id;
  Geometry geo;
  Settings settings;
  std::vector<u32> bad;
  // The limit quoted in the too-many line. The row that has its own line does not use it.
  u32 reserved;
  const char* line = nullptr;  // the socket's line, when not the too-many line
};

std::vector<u32> Blocks(u32 first, u32 count) {
  std::vector<u32> b;
  for (u32 i = 0; i < count; ++i) b.push_back(first + i);
  return b;
}

// In the first two rows 18 bad blocks meet 17 reserved ones. UpwardPastDevice passes that count
// check with 17 against 20, and fails later in the walk: blocks 10 to 25 take 4080 to 4095, and
// block 26 finds nothing left.
const std::vector<FailCase> kFails = {
    {"MoreThanReserved", 0x6C, Dev(1024, 1024), {{kReserved, 17}}, Blocks(10, 18), 17},
    {"BootRomMoreThanReserved", 0xE1, Dev(1024, 1024), {{kRbaCount, 17}}, Blocks(10, 18), 17},
    // 16 blocks from 4080 to the device end: the 17th replacement is none.
    {"UpwardPastDevice", 0xE1, Dev(4096, 4076), {{kRbaCount, 20}, {kRbaStart, 4080}, {kDirection, 0}},
     Blocks(10, 17), 20, "No replacement block inside the device for bad block 26, on DUT3 \n"},
};

class Fails : public Fixture, public ::testing::WithParamInterface<FailCase> {};

TEST_P(Fails, SocketFailsAloneAndKeepsTheIdentity) {
  const FailCase& c = GetParam();
  for (const auto& [name, value] : c.settings) api.setSetting(name, value);
  Init(c.id, c.geo);
  // The failing list is at index 1. The socket appears as bit 1 in the mask, 0x2, but as DUT3 in
  // the log line, so the logged number is not the index plus one.
  EXPECT_FALSE(PowerUp(Lists{{{}, c.bad, {7}, {}}}));
  const std::string line = c.line != nullptr ? std::string(c.line)
                                             : "Found too many bad blocks: " + std::to_string(c.bad.size()) +
                                                   ", on DUT3, max allowed is " + std::to_string(c.reserved) + " \n";
  // Exactly one line is expected, so a repeated report would fail too.
  EXPECT_EQ(std::count(api.eventLog().begin(), api.eventLog().end(), line), 1);
  ASSERT_EQ(api.misCompares().size(), 1u);
  EXPECT_EQ(api.misCompares()[0].mask, 0x2);
  EXPECT_EQ(api.misCompares()[0].op, 6u);
  EXPECT_EQ(api.misCompares()[0].address, 0u);
  EXPECT_EQ(api.misCompares()[0].data, 1u);
  EXPECT_FALSE(scheme->HasTable(1));
  EXPECT_TRUE(scheme->HasTable(2));
  // Even the bad blocks of the failed socket translate to themselves: a partly built table must
  // not be used.
  for (u32 log : c.bad) EXPECT_EQ(Translate(log)[1], log);
  EXPECT_NE(Translate(7)[2], 7u);
  ImagePageInfo w = Window();
  const Page nr = Get(0, geo.ppb - 1, w);
  EXPECT_EQ(nr.mode, BadBlockMgr::DATA_PER_SOCKET);
  // An empty entry stands for a null data pointer, which is how a socket is left out in per-socket
  // mode.
  EXPECT_TRUE(nr.data[1].empty());
  EXPECT_EQ(Slice(nr.data[0], 0, 4), (Bytes{0x4E, 0x52, 0, 0}));
  EXPECT_EQ(Slice(nr.data[2], 0, 6), (Bytes{0x4E, 0x52, 1, 0, 7, 0}));
}

INSTANTIATE_TEST_SUITE_P(Relocation, Fails, ::testing::ValuesIn(kFails),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Fixture, LastSocketFailingEndsThePowerUp) {
  api.setSetting(kReserved, 2);
  Init(0x6C, Dev(1024, 1024));
  // Three bad blocks against two reserved fail on all four sockets. With no socket left to
  // program, power-up returns true, unlike the case where one socket fails.
  EXPECT_TRUE(PowerUp(Lists{{Blocks(10, 3), Blocks(20, 3), Blocks(30, 3), Blocks(40, 3)}}));
  EXPECT_EQ(api.misCompares().size(), 4u);
}

// Block 0's pages below the NR page: image data, or none with force-filling.
TEST_F(Fixture, ForceFillingLeavesTheTwentyThreePagesBelowTheNrPageErased) {
  // Just the value 1 turns the filling on; 2 must behave like 0.
  for (u32 value : {1u, 2u, 0u}) {
    SCOPED_TRACE(value);
    api.setSetting(kReserved, 16);
    api.setSetting(kForceFf, value);
    Init(0x6C, Dev(1024, 1024));
    ASSERT_FALSE(PowerUp(Lists{{{5}, {}, {}, {}}}));
    // Two blocks are needed because block 1 is read as well, to show that the filling is limited
    // to block 0.
    ImagePageInfo w = Window(2);
    for (u32 pg = 0; pg < 63; ++pg) {
      const Page p = Get(0, pg, w);
      EXPECT_EQ(p.mode, BadBlockMgr::DATA_GANG) << pg;
      // Pages 40 to 62 are the 23 pages in question; page 63 is the NR page itself.
      const bool erased = value == 1 && pg >= 40;
      for (int s = 0; s < 4; ++s) {
        if (erased)
          EXPECT_TRUE(p.data[s].empty()) << pg;
        else
          EXPECT_EQ(p.data[s], ImagePage(pg)) << pg;
      }
    }
    // The NR page depends on the bad blocks of its socket, so it cannot be sent to all sockets as
    // one shared page.
    EXPECT_EQ(Get(0, 63, w).mode, BadBlockMgr::DATA_PER_SOCKET);
    // Other blocks keep every page.
    EXPECT_EQ(Get(1, 50, w).mode, BadBlockMgr::DATA_GANG);
  }
}

TEST_F(Fixture, PagesOutsideTheProgrammedRangeAreRefused) {
  api.setSetting(kReserved, 16);
  Init(0x6C, Dev(1024, 1024));
  ASSERT_FALSE(PowerUp(Lists{}));
  ImagePageInfo w = Window();
  // Both pairs are the first values out of range: 1024 - 16 = 1008 blocks are programmed, numbered
  // 0 to 1007, and the pages of a block run from 0 to 63.
  for (auto [blk, pg] : std::vector<std::pair<u32, u32>>{{1008, 0}, {0, 64}}) {
    const host::ErrorReport e = ErrorOf([&] { Get(blk, pg, w); });
    EXPECT_EQ(e.code, 40u);
    EXPECT_FALSE(e.hasMessage);
  }
}

// The members' spare steps on the NR page of a 2048-byte page.
TEST_F(Fixture, SpareAreaOffLeavesTheImageSpare) {
  // 0xE1 is not in this list because it writes its parity without the "Spare area" setting.
  for (u32 id : {0x6Cu, 0xC9u, 0xE6u, 0xE9u, 0xF8u}) {
    // A missing setting and the value 0 must have the same effect.
    for (bool absent : {true, false}) {
      SCOPED_TRACE(id);
      api.setSetting(kReserved, 16);
      if (absent)
        api.removeSetting("Spare area");
      else
        api.setSetting("Spare area", 0);
      Init(id, Dev(1024, 1024));
      ASSERT_FALSE(PowerUp(Lists{{{5}, {}, {}, {}}}));
      const Bytes page = NrPage(0);
      EXPECT_EQ(Slice(page, 2048, 64), Slice(ImagePage(63), 2048, 64));
    }
  }
}

TEST_F(Fixture, InternalEccFillsTheControllerBytes) {
  struct Row {
    u32 id;
    bool hasCount;
    u32 count;
  };
  // For 0xE9, a count of 0 and one of 0xFFFFFFFF both mean that no block uses the on-chip code. If
  // the latter were taken as a very large count, the blocks queried below would answer 0 instead
  // of 15.
  for (const Row& row : std::vector<Row>{{0xE6, false, 0}, {0xE9, true, 0}, {0xE9, true, 0xFFFFFFFF}}) {
    SCOPED_TRACE(row.id);
    api.setSetting(kReserved, 16);
    api.setSetting("Spare area", 1);
    if (row.hasCount) api.setSetting("OMAP ECC Block Cnt", row.count);
    Init(row.id, Dev(1024, 1024));
    ASSERT_FALSE(PowerUp(Lists{}));
    const Bytes page = NrPage(0);
    const Bytes image = ImagePage(63);
    for (u32 b = 0; b < 64; ++b) {
      // The upper half of each 16-byte group is filled: spare byte 7 stays, 8 to 15 become FF, 16
      // stays. The window's pattern runs from 185 to 248 over these 64 bytes, so an FF here cannot
      // come from the image.
      const bool filled = (b % 16) >= 8;
      EXPECT_EQ(page[2048 + b], filled ? 0xFF : image[2048 + b]) << b;
    }
    for (int blk : {0, 1, 500}) EXPECT_EQ(scheme->QueryExpOnChipECCState(blk), 15) << blk;
  }
}

TEST_F(Fixture, OmapBlockCountSetsWhichBlocksUseTheOnChipCode) {
  const std::vector<std::pair<int, std::vector<int>>> cases = {
      {-1, {0, 15, 15}},  // absent: 1
      {3, {0, 0, 15}},
  };
  for (const auto& [count, states] : cases) {
    SCOPED_TRACE(count);
    api.setSetting(kReserved, 16);
    if (count < 0)
      api.removeSetting("OMAP ECC Block Cnt");
    else
      api.setSetting("OMAP ECC Block Cnt", static_cast<u32>(count));
    Init(0xE9, Dev(1024, 1024));
    const int blocks[3] = {0, 2, 3};
    // The count covers blocks from 0 up. With 3, blocks 0 and 2 answer 0 and block 3 answers 15;
    // with the default of 1, block 2 already answers 15.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(scheme->QueryExpOnChipECCState(blocks[k]), states[k]) << blocks[k];
  }
  api.setSetting(kReserved, 16);
  Init(0x6C, Dev(1024, 1024));
  EXPECT_EQ(scheme->QueryExpOnChipECCState(0), 0);
}

TEST_F(Fixture, FailedAllocationEndsInitialize) {
  // Each round makes a different allocation of Initialize fail. The next Make, or the fixture's
  // destructor, then deletes the half-initialised scheme, so deletion must cope with buffers that
  // were not obtained.
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    api.setSetting(kReserved, 16);
    Make(0x6C, Dev(1024, 1024));
    api.failMallocAt(4 + n);  // after the base's four lists
    const host::ErrorReport e = ErrorOf([&] { scheme->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, "No Enough memory allocated\n");
  }
}

// A second Initialize keeps no second set of buffers, and the destructor
// returns them all.
TEST_F(Fixture, BuffersAreReturned) {
  // Counted before a scheme exists, so that the last comparison covers the object as well as its
  // buffers.
  const size_t before = api.liveAllocations();
  api.setSetting(kReserved, 16);
  Init(0x6C, Dev(1024, 1024));
  const size_t once = api.liveAllocations();
  scheme->Initialize();
  EXPECT_EQ(api.liveAllocations(), once);
  obj->DeleteObj();
  // The fixture's destructor deletes a non-null obj, so without this the scheme would be deleted
  // twice.
  obj = nullptr;
  EXPECT_EQ(api.liveAllocations(), before);
  EXPECT_EQ(api.badFrees(), 0);
}

}  // namespace
