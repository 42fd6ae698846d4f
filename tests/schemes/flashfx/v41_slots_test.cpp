// The spare areas the FlashFX Pro 4.1 schemes (0xD2, 0xD4) and the MarvelECC
// scheme (0x8E) give the BMP pages, and the top-walk maps of 0x8E, through
// the slots; expected codes from the test's bitwise models.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ffx_fixture.h"
#include "reference.h"
#include "schemes/relocation/reference.h"

namespace {

using namespace ffxtest;

using Settings = std::vector<std::pair<const char*, u32>>;

const std::initializer_list<const char*> kV41Settings = {
    "ECC1 store from",     "ECC2 store from",    "Block Status Position", "Hardware ECC",
    "FlashFX: Header ECC", "OMAP ECC Block Cnt", "ECC store from"};

// Page 0 of BMP copy 0 on DUT index 1 after a power-up without bad blocks.
struct Built {
  Bytes page;
  Bytes v3;  // the same page of 0x4C
};

struct V41Fixture : Fixture {
  Built Bmp(u32 id, const Settings& settings, const Geometry& g = {}) {
    for (const auto& [name, v] : settings) api.setSetting(name, v);
    Init(0x4C, g);
    EXPECT_FALSE(PowerUp({}));
    const u32 k = scheme->NumBlocksReadGet();
    Built b;
    b.v3 = Get(k, 0).data[1];
    Init(id, g);
    EXPECT_FALSE(PowerUp({}));
    b.page = Get(k, 0).data[1];
    return b;
  }
};

// Spare bytes [from, from + n) of a page of M main bytes.
Bytes Spare(const Bytes& p, u32 main, u32 from, u32 n) { return Slice(p, main + from, n); }

TEST_F(V41Fixture, V41DefaultsStoreTheStatusAndOneCodeGroupTwice) {
  const Built b = Bmp(0xD2, {});
  ASSERT_EQ(b.page.size(), 2112u);
  Bytes want(64, 0xFF);
  want[7] = 0x0F;
  for (u32 at : {8u, 12u}) {
    want[at] = 0xFC;
    want[at + 1] = 0xFF;
    want[at + 2] = 0xF3;
  }
  EXPECT_EQ(Spare(b.page, 2048, 0, 64), want);
  EXPECT_EQ(Slice(b.page, 0, 2048), Slice(b.v3, 0, 2048));
  const auto code = ffxref::Dcl3(b.page.data());
  EXPECT_EQ(Spare(b.page, 2048, 8, 3), Bytes(code.begin(), code.end()));
  EXPECT_TRUE(Logged("Two copies of ECC result stored from #12 and #8 of spare area, 0 based.\n"));
  EXPECT_TRUE(Logged("Block Status is stored at #7th byte of spare area, 0 based. will be updated\n"));
  // Every fetch gives the same bytes.
  EXPECT_EQ(Get(scheme->NumBlocksReadGet(), 0).data[1], b.page);
}

struct SpareCase {
  const char* name;
  Settings settings;
  // Per copy: the spare offset of sector 0's group, and the sectors coded.
  std::vector<std::pair<u32, u32>> groups;
  int status;  // -1: none
};

TEST_F(V41Fixture, V41CodeGroupsFollowTheirPositions) {
  const SpareCase cases[] = {
      {"FarApart", {{"ECC1 store from", 0}, {"ECC2 store from", 32}}, {{0, 4}, {32, 4}}, 31},
      {"SecondAtZero", {{"ECC2 store from", 0}}, {{12, 4}, {0, 4}}, -1},
      {"StatusSetting", {{"Block Status Position", 60}}, {{12, 1}, {8, 1}}, 60},
      {"PositionPastTheSpareIgnored", {{"ECC1 store from", 62}}, {{12, 1}, {8, 1}}, 7},
      // Copy 1 from 61 holds sector 0's group only: the others would pass
      // the spare's end.
      {"CopyAtTheEnd", {{"ECC1 store from", 61}, {"ECC2 store from", 20}}, {{61, 1}, {20, 4}}, 19},
  };
  for (const SpareCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh(kV41Settings);
    const Built b = Bmp(0xD2, c.settings);
    Bytes want(b.v3.begin() + 2048, b.v3.end());
    if (c.status >= 0) want[u32(c.status)] = 0x0F;
    for (const auto& [at, sectors] : c.groups)
      for (u32 i = 0; i < sectors; ++i) {
        const auto code = ffxref::Dcl3(b.page.data() + 512 * i);
        for (u32 k = 0; k < 3; ++k) want[at + 3 * i + k] = code[k];
      }
    EXPECT_EQ(Spare(b.page, 2048, 0, 64), want);
    EXPECT_EQ(Logged("Block Status is stored at #" + std::to_string(c.status) +
                     "th byte of spare area, 0 based. will be updated\n"),
              c.status >= 0);
  }
}

TEST_F(V41Fixture, V41WithHardwareOrNoHeaderCodeWritesThe30Page) {
  for (const Settings& s : {Settings{{"Hardware ECC", 1}}, Settings{{"FlashFX: Header ECC", 0}}}) {
    Fresh(kV41Settings);
    const Built b = Bmp(0xD2, s);
    EXPECT_EQ(b.page, b.v3);
  }
}

TEST_F(V41Fixture, V41On16BitDevicesWritesIn8BitOrderThenExchanges) {
  Geometry g;
  g.mainWords = 1024;
  g.spareWords = 32;
  g.width = 16;
  const Built b = Bmp(0xD2, {}, g);
  Bytes p8 = ffxref::Swapped(b.page);
  EXPECT_EQ(p8[2048 + 7], 0x0F);
  const auto code = ffxref::Dcl3(p8.data());
  EXPECT_EQ(Spare(p8, 2048, 12, 3), Bytes(code.begin(), code.end()));
  EXPECT_EQ(Slice(b.page, 0, 2048), Slice(b.v3, 0, 2048));
}

TEST_F(V41Fixture, OmapClearsSpareByte3AndExpectsOnChipEccFromItsCount) {
  const Built b = Bmp(0xD4, {});
  Bytes want(b.v3);
  want[2048 + 3] = 0x00;
  EXPECT_EQ(b.page, want);
  EXPECT_TRUE(Logged("OMAP ECC result store from #2 byte of spare area, 0 based.\n"));
  for (int blk : {0, 3}) EXPECT_EQ(scheme->QueryExpOnChipECCState(blk), 0);
  for (int blk : {4, 4001}) EXPECT_EQ(scheme->QueryExpOnChipECCState(blk), 15);

  struct Case {
    u32 pos;
    bool taken;
  };
  for (const Case& c : {Case{0, true}, Case{51, true}, Case{52, false}}) {
    Fresh(kV41Settings);
    api.setSetting("ECC store from", c.pos);
    api.setSetting("OMAP ECC Block Cnt", 10);
    Init(0xD4);
    EXPECT_EQ(Logged("WARNNING! The value 52 of [ECC store from] is invalid, max #51 allowed\n"), !c.taken);
    EXPECT_TRUE(Logged("OMAP ECC result store from #" + std::to_string(c.taken ? c.pos : 2) +
                       " byte of spare area, 0 based.\n"));
    EXPECT_EQ(scheme->QueryExpOnChipECCState(9), 0);
    EXPECT_EQ(scheme->QueryExpOnChipECCState(10), 15);
  }
}

TEST_F(V41Fixture, OmapOn16BitDevicesClearsTheByteIn8BitOrder) {
  Geometry g;
  g.mainWords = 1024;
  g.spareWords = 32;
  g.width = 16;
  const Built b = Bmp(0xD4, {}, g);
  Bytes want(b.v3);
  want[2048 + 2] = 0x00;
  EXPECT_EQ(b.page, want);
}

// ---- MarvelECC ------------------------------------------------------------

TEST_F(V41Fixture, MarvelEccCodesEachSectorOfTheBmpPage) {
  const Built b = Bmp(0x8E, {});
  EXPECT_EQ(Slice(b.page, 0, 2048), Slice(b.v3, 0, 2048));
  EXPECT_EQ(Spare(b.page, 2048, 0, 40), Bytes(40, 0xFF));
  EXPECT_EQ(Spare(b.page, 2048, 40, 6), (Bytes{0x0C, 0xDC, 0xFF, 0xFC, 0x08, 0x00}));
  EXPECT_EQ(Spare(b.page, 2048, 46, 18), Bytes(18, 0x00));
  EXPECT_EQ(Spare(b.page, 2048, 40, 6), reference::MonahansSix(b.page.data(), false));
}

TEST_F(V41Fixture, MarvelEccOnOtherGeometries) {
  Geometry big;
  big.mainWords = 4096;
  big.spareWords = 128;
  const Built b = Bmp(0x8E, {}, big);
  for (u32 m = 0; m < 8; ++m)
    EXPECT_EQ(Spare(b.page, 4096, 40 + 6 * m, 6), reference::MonahansSix(b.page.data() + 512 * m, false)) << m;
  EXPECT_EQ(Spare(b.page, 4096, 88, 40), Bytes(40, 0xFF));

  Geometry wide;
  wide.mainWords = 1024;
  wide.spareWords = 32;
  wide.width = 16;
  const Built w = Bmp(0x8E, {}, wide);
  EXPECT_EQ(Slice(w.page, 0, 2048), Slice(w.v3, 0, 2048));
  for (u32 m = 0; m < 4; ++m) {
    const Bytes e = reference::MonahansSix(w.page.data() + 512 * m, true);
    EXPECT_EQ(Spare(w.page, 2048, 40 + 6 * m, 6), (Bytes{e[1], e[0], e[3], e[2], e[5], e[4]})) << m;
  }

  Geometry small = Dev(1024);
  small.mainWords = 512;
  small.spareWords = 16;
  small.ppb = 32;
  Make(0x8E, small);
  const host::ErrorReport e = ErrorOf([&] { scheme->Initialize(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.message, "Spare area too small for the 6-byte ECC.");
}

struct WalkCase {
  const char* name;
  u32 dev;
  std::vector<u32> bad;
};

// The map, pair and replacements of the top walk against the test's walk.
TEST_F(V41Fixture, MarvelEccTopWalk) {
  const WalkCase cases[] = {
      {"NoBadBlocks", 4096, {}},
      {"TopBad", 4096, {5, 4095}},          // pair 4093/4094, 5 on 4092
      {"GoodTopAboveBad", 4096, {4094}},    // 4095 given up: pair 4092/4093
      {"RunAtTheTop", 4096, {7, 4092, 4093, 4095}},
      // Passed-over blocks stay counted: 20 does not get 4092 again.
      {"PassedOverCarries", 4096, {10, 20, 4093}},
      {"DataAndReserve", 256, {1, 2, 251}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 r = c.dev * 24 / 1024;
    Init(0x8E, Dev(c.dev));
    ASSERT_FALSE(PowerUp({{c.bad, {}, {}, {}}}));
    const ffxref::Map m = ffxref::TopWalk(c.dev, r, 504, c.bad, 0, false);
    ASSERT_TRUE(m.ok);
    const u32 k = c.dev - r;
    EXPECT_EQ(Translate(k)[0], m.pairLow);
    EXPECT_EQ(Translate(k + 1)[0], m.pairLow + 1);
    EXPECT_EQ(Translate(k)[2], c.dev - 2);
    for (const auto& [b, to] : m.repl) EXPECT_EQ(Translate(b)[0], to) << b;
    const Bytes p = Get(k, 0).data[0];
    for (u32 e = 0; e < 504; ++e) ASSERT_EQ(Le32(p, 32 + 4 * e), m.entries[e]) << "entry " << e;
  }
}

// A socket whose replacements would fall below the reserve fails, though
// its bad-block count is within R - 2; no block is handed out twice.
TEST_F(V41Fixture, MarvelEccReplacementsStayInTheReserve) {
  Init(0x8E, Dev(256));  // R = 6: blocks 250-255
  ASSERT_FALSE(PowerUp({{{1, 2, 3, 254}, {1, 2, 3, 250}, {}, {}}}));
  EXPECT_TRUE(Logged("Reserved block array too small, need:4 blocks on DUT1 \n"));
  EXPECT_FALSE(Logged("Reserved block array too small, need:4 blocks on DUT2 \n"));
  ASSERT_EQ(api.misCompares().size(), 1u);
  EXPECT_EQ(Translate(3), (Phys{0xFFFFFFFF, 251, 3, 3}));
  EXPECT_EQ(Translate(1)[1], 253u);
}

}  // namespace
