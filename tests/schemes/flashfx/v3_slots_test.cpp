// "Datalight FlashFX Pro 3.0" (0x4C) through its slots: the BMP header and
// map on 4096-block devices, the pair and replacements, the refusals of
// Initialize, the parity rule and the mark list of 16-bit devices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ffx_fixture.h"
#include "reference.h"
#include "schemes/tables_filesystem/BBMgr_Datalight_v3.h"

namespace {

using namespace ffxtest;

// InsertParityBit is called on the concrete class. The cast is unchecked, so use it only on a
// scheme made with id 0x4C.
BBMgrDatalight_v3* V3(BadBlockMgr* s) { return static_cast<BBMgrDatalight_v3*>(s); }

// With D = 4096 and R = 96 the map covers K = 4000 data blocks. Two more logical blocks, 4000 and
// 4001, are programmed but not read back: they are the two BMP copies, which go to the highest
// pair of good blocks.
TEST_F(Fixture, V3HeaderAndMapOfA4096BlockDevice) {
  Init(0x4C);
  ASSERT_FALSE(PowerUp({}));
  EXPECT_EQ(scheme->NumBlocksProgGet(), 4002u);
  EXPECT_EQ(scheme->NumBlocksReadGet(), 4000u);
  EXPECT_EQ(Translate(4000), (Phys{4094, 4094, 4094, 4094}));
  EXPECT_EQ(Translate(4001), (Phys{4095, 4095, 4095, 4095}));
  EXPECT_EQ(Translate(17), (Phys{17, 17, 17, 17}));
  const Page p0 = Get(4000, 0), p1 = Get(4001, 0);
  ASSERT_EQ(p0.mode, BadBlockMgr::DATA_PER_SOCKET);
  // Several fields carry a parity bit on top that makes their count of set bits odd: 4000 = 0x0FA0
  // has six, so it is stored as 0x80000FA0, and 96 = 0x60 has two, so it becomes 0x8060.
  const Bytes head = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0xA0, 0x0F, 0x00, 0x80, 0x11, 0x80, 0x00, 0x00,
                      0xA0, 0x0F, 0x00, 0x80, 0x11, 0x80, 0x00, 0x08, 0xFF, 0xFF, 0x60, 0x80, 0x60, 0x80, 0xFF, 0xFF};
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(Slice(p0.data[s], 0, 32), head);
    Bytes head1 = head;
    // The two copies differ only in these two bytes, 00 00 in the first and FF FF in the second.
    head1[14] = head1[15] = 0xFF;
    EXPECT_EQ(Slice(p1.data[s], 0, 32), head1);
    // Entry k describes block 4095 - k. Entries 0 and 1 are the pair itself, and 0xFFFFFFFF is an
    // entry not in use. The page has room for (2048 - 32) / 4 = 504 entries, of which the reserve
    // needs 96.
    EXPECT_EQ(Le32(p0.data[s], 32), 0x7FFFFFFFu);
    EXPECT_EQ(Le32(p0.data[s], 36), 0x7FFFFFFFu);
    for (u32 k = 2; k < 504; ++k) ASSERT_EQ(Le32(p0.data[s], 32 + 4 * k), 0xFFFFFFFFu) << k;
    EXPECT_EQ(Slice(p0.data[s], 2048, 64), Bytes(64, 0xFF));
  }
  // The pair's other pages are 0xFF, the data blocks the image.
  const Page blank = Get(4001, 1);
  EXPECT_EQ(blank.mode, BadBlockMgr::DATA_GANG);
  EXPECT_EQ(blank.data[0], Bytes(geo.PageBytes(), 0xFF));
  ImagePageInfo w = Window(3);
  EXPECT_EQ(Get(3, 5, w).data[2], WindowPage(5));
  // The figure includes the spare: 4000 blocks x 64 pages x 2112 bytes.
  EXPECT_TRUE(Logged("Max user data size = 540672000 bytes"));
  // A copy index past the pair is an assertion.
  const host::ErrorReport e = ErrorOf([&] { Get(4002, 0); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.message, "assert failed: bmp_copy<2 && bmp_copy>=0");
}

TEST_F(Fixture, V3On16BitDevicesExchangesTheBytePairsAndListsItsMarks) {
  Geometry g;
  g.mainWords = 1024;
  g.spareWords = 32;
  g.width = 16;
  Init(0x4C, g);
  ASSERT_FALSE(PowerUp({}));
  const Bytes p0 = Get(4000, 0).data[1];
  EXPECT_EQ(Slice(p0, 0, 14), (Bytes{0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7, 0x0F, 0xA0, 0x80, 0x00, 0x80, 0x11}));
  ASSERT_EQ(scheme->HasSpecialBBmark(), 1);
  const u16* list = scheme->GetSpecialBBmark();
  EXPECT_EQ((std::vector<u16>(list, list + 7)), (std::vector<u16>{3, 0, 3, 0, 0, 0, 15}));

  // The mark list belongs to 16-bit devices only; going back to the default geometry must drop it.
  Init(0x4C);
  EXPECT_EQ(scheme->HasSpecialBBmark(), 0);
}

struct SizeCase {
  u32 dev, mainWords, ppb;
  u32 reserved;
  u32 at8;
  u32 at12;
  u32 at26;
};

// R is 24 blocks per 1024, so K is 1000 for 1024 blocks. 1000 = 0x3E8 has six set bits and is
// stored with bit 31 set. 0x4000 already has an odd count, a single bit, and stays as it is.
TEST_F(Fixture, V3ReserveAndHeaderValuesFollowTheGeometry) {
  const SizeCase cases[] = {
      {1024, 2048, 64, 24, 0x800003E8, 0x8011, 0x8018},
      {2048, 2048, 64, 48, 0x800007D0, 0x8011, 0x8030},
      {8192, 2048, 64, 192, 0x80001F40, 0x8011, 0x80C0},
      {1024, 512, 32, 24, 0x800003E8, 0x4000, 0x8018},  // a 16 KiB block is its own code
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.dev);
    Geometry g = Dev(c.dev);
    g.mainWords = c.mainWords;
    g.spareWords = c.mainWords / 32;
    g.ppb = c.ppb;
    Init(0x4C, g);
    ASSERT_FALSE(PowerUp({}));
    EXPECT_EQ(scheme->m_blk_bad_max, c.reserved);
    EXPECT_EQ(scheme->NumBlocksReadGet(), c.dev - c.reserved);
    const Bytes p = Get(c.dev - c.reserved, 0).data[0];
    EXPECT_EQ(Le32(p, 8), c.at8);
    EXPECT_EQ(p[12] | p[13] << 8, c.at12);
    EXPECT_EQ(p[26] | p[27] << 8, c.at26);
    EXPECT_EQ(p[22] | p[23] << 8, c.mainWords <= 512 ? 512 : 2048);
  }
}

struct MapCase {
  const char* name;
  std::vector<u32> bad;
  u32 pairLow;
  std::vector<std::pair<u32, u32>> replaced;  // bad block -> replacement
  // Given as stored: 0x7FFFFFFF for a block of the pair, 0x7FFFFFFE for a bad one, 0xFFFFFFFF for
  // an unused one, otherwise the replaced block's number with its parity bit.
  std::vector<std::pair<u32, u32>> entries;   // entry -> value
};

// Blocks are handed out downwards from the pair, skipping bad ones. With 5 and 4095 bad, the pair
// is 4093 and 4094 and block 5 moves to 4092. That is entry 4095 - 4092 = 3, which holds 5 with
// bit 31 set, as 5 has two set bits.
TEST_F(Fixture, V3PairAndReplacementsComeFromTheTop) {
  const MapCase cases[] = {
      {"NoBadBlocks", {}, 4094, {}, {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}, {2, 0xFFFFFFFF}}},
      {"TopBlockBad", {5, 4095}, 4093, {{5, 4092}}, {{0, 0x7FFFFFFE}, {1, 0x7FFFFFFF}, {2, 0x7FFFFFFF}, {3, 0x80000005}}},
      {"TwoDataBlocks", {10, 20}, 4094, {{10, 4093}, {20, 4092}}, {{2, 0x8000000A}, {3, 0x80000014}, {4, 0xFFFFFFFF}}},
      {"BadReplacementCandidate", {10, 4093}, 4094, {{10, 4092}}, {{2, 0x7FFFFFFE}, {3, 0x8000000A}}},
      // D - R is reserved; a bad block there is marked, never handed out.
      {"LowestReservedBad", {3, 4000}, 4094, {{3, 4093}}, {{95, 0x7FFFFFFE}, {2, 0x80000003}}},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Init(0x4C);
    ASSERT_FALSE(PowerUp({{c.bad, {}, {}, {}}}));
    EXPECT_EQ(Translate(4000)[0], c.pairLow);
    EXPECT_EQ(Translate(4001)[0], c.pairLow + 1);
    EXPECT_EQ(Translate(4000)[1], 4094u);
    for (const auto& [b, to] : c.replaced) {
      EXPECT_EQ(Translate(b)[0], to);
      // The second socket has no bad blocks, so the same logical block must stay in place there.
      EXPECT_EQ(Translate(b)[1], b);
    }
    const Bytes p = Get(4000, 0).data[0];
    for (const auto& [k, v] : c.entries) EXPECT_EQ(Le32(p, 32 + 4 * k), v) << "entry " << k;
  }
  // Written for the last case: bad block 4000 has index 4095 - 4000 = 95, which is 5F in hex.
  EXPECT_TRUE(Logged("RBA area bad blocks - Skt:0 Index:5F"));
}

struct RefuseCase {
  const char* name;
  Geometry geo;
  const char* message;
};

// The second argument of Dev is the image's block count I. On 512-byte pages the map holds (512 -
// 32) / 4 = 120 entries.
TEST_F(Fixture, V3RefusesGeometriesItCannotDescribe) {
  Geometry big = Dev(8192);
  big.mainWords = 512;
  big.spareWords = 16;
  big.ppb = 32;
  const RefuseCase cases[] = {
      {"ImageAboveDevice", Dev(1024, 1025), "Image blks exceed device blks"},
      // K = I - R would wrap.
      {"ImageBelowReserve", Dev(1024, 23), "Image blks less than RBA area blks."},
      // R = 192 entries on a page that holds 120.
      {"ReserveAboveMap", big, "RBA area exceeds the map page."},
      // R = 1: the pair would take a data block.
      {"ReserveBelowPair", Dev(64), "RBA area too small for the BMP blocks."},
  };
  for (const RefuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Make(0x4C, c.geo);
    const host::ErrorReport e = ErrorOf([&] { scheme->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.file, "BBMgr_Datalight_v3");
  }
  // An image of exactly R blocks is still accepted: K is 0 and only the two BMP copies are
  // programmed.
  Make(0x4C, Dev(1024, 24));
  scheme->Initialize();
  EXPECT_EQ(scheme->NumBlocksProgGet(), 2u);
}

TEST_F(Fixture, V3ParityBitMakesTheFieldOdd) {
  Init(0x4C);
  BBMgrDatalight_v3* v3 = V3(scheme);
  struct Case {
    u32 in;
    int mode, bit;
    u32 out;
  };
  // Mode 1 makes the count of set bits odd, mode 0 even. The parity bit's old value does not
  // count: 0xFA1 has seven set bits, so a bit 31 that was already set is cleared again.
  const Case cases[] = {
      {0x0FA0, 1, 31, 0x80000FA0}, {0x80000FA1, 1, 31, 0x00000FA1}, {5, 1, 31, 0x80000005},
      {7, 1, 31, 7},               {7, 0, 31, 0x80000007},          {0x11, 1, 15, 0x8011},
  };
  for (const Case& c : cases) {
    u32 v = c.in;
    v3->InsertParityBit(v, c.mode, c.bit);
    EXPECT_EQ(v, c.out) << c.in;
  }
  u16 w = 0x60;
  v3->InsertParityBit(w, 1, 15);
  EXPECT_EQ(w, 0x8060);
  // The bit must lie inside the field, so 16 is refused for a u16 and 32 for a u32, and negative
  // positions are refused too.
  for (int bit : {-1, 16}) {
    const host::ErrorReport e = ErrorOf([&] { v3->InsertParityBit(w, 1, bit); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, "parity bit location invalid");
  }
  u32 v = 0;
  EXPECT_EQ(ErrorOf([&] { v3->InsertParityBit(v, 1, 32); }).message, "parity bit location invalid");
}

// A socket whose reserve is short fails before its map is built; the others
// get theirs and no error ends the job.
TEST_F(Fixture, V3ShortSocketIsLeftOutOfTheMaps) {
  // The pair takes 255 and 254, which leaves four blocks, 250-253, for the first socket's five bad
  // ones. The second socket needs just one and moves block 7 to 253.
  Init(0x4C, Dev(256));  // R = 6
  ASSERT_FALSE(PowerUp({{{1, 2, 3, 4, 5}, {7}, {}, {}}}));
  EXPECT_TRUE(Logged("Reserved block array too small, need:5 blocks on DUT1 \n"));
  ASSERT_EQ(api.misCompares().size(), 1u);
  EXPECT_EQ(api.misCompares()[0].mask, 0x1);
  EXPECT_EQ(Translate(7), (Phys{0xFFFFFFFF, 253, 7, 7}));
  EXPECT_EQ(Translate(250)[0], 0xFFFFFFFFu);
  EXPECT_TRUE(Get(250, 0).data[0].empty());
}

}  // namespace
