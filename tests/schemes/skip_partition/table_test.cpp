// The paired table scheme (0xB7) on the host stand-in: its sector code, the
// pair placement after a scan, the table fields patched into each socket's
// pages with their codes, and the settings and pages it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>

#include "AlgImagePaging.h"
#include "partition_fixture.h"
#include "schemes/skip_partition/BBMgr_Skip_Partition_Table.h"
#include "table_model.h"

namespace partition_test {
namespace {

// Checks the paired table scheme against expected values that table_model.h computes on its own,
// plus a few fixed vectors. A test first has the fixture make scheme 0xB7 with settings and a
// geometry, then calls Initialize, then hands Scan one bad-block list per socket. Only after that
// does it look at placements, counters or pages, since these depend on the scan. SchemeEcc and
// Serve turn plain buffers into the scheme's own calls, and Table reaches the members that the
// fixture's base pointer hides.
constexpr u32 kMain = 4096;
constexpr u32 kSpare = 128;
constexpr u32 kPage = kMain + kSpare;
constexpr u32 kDev = 4096;
// Together with kDev this must equal the defaults in TableSettings, because the page tests build
// their expected pages from a default TableSettings.
constexpr u32 kT = 64;
constexpr u32 kNone = 0xFFFFFFFF;

using Ecc = std::array<u8, 13>;

struct TableTest : ::testing::Test {};

// The cast is to a reference, so a fixture made with another scheme throws std::bad_cast here
// instead of giving a null pointer.
BBMgr_Skip_Partition_Table& Table(PartitionFixture& f) {
  return dynamic_cast<BBMgr_Skip_Partition_Table&>(*f.scheme);
}

// The message goes in as it stands in a page, sector bytes first and then spare bytes 0, 1, 2.
// Pair swapping and spare reversal are left to the encoder, while SectorParity does both itself,
// so the two results are comparable.
Ecc SchemeEcc(PartitionFixture& f, const u8* sector, const u8* spare) {
  u8 msg[515];
  std::memcpy(msg, sector, 512);
  std::memcpy(msg + 512, spare, 3);
  Ecc out{};
  Table(f).Ecc_13B_BCH(msg, out.data(), 515);
  return out;
}

TEST_F(TableTest, SectorCodeMatchesItsVectorsAndTheBitSerialCode) {
  PartitionFixture f;
  f.Make(0xB7, {}, Large());
  struct Case {
    const char* name;
    u8 fill;
    Ecc want;
  } cases[] = {
      {"all 0xFF", 0xFF, {0xC5, 0x27, 0xB4, 0xB1, 0xFF, 0xF9, 0xD5, 0xAA, 0x7B, 0xF6, 0xF9, 0x83, 0x43}},
      {"all zero", 0x00, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> sector(512, c.fill), spare(3, c.fill);
    EXPECT_EQ(SchemeEcc(f, sector.data(), spare.data()), c.want);
    // The model is held to the same fixed vectors, so the random rounds below compare against a
    // reference that has itself been checked.
    EXPECT_EQ(SectorParity(sector.data(), spare.data()), c.want);
  }
  // The fixed seed gives the same 40 messages on each run, so a reported round number can be
  // reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    std::vector<u8> sector(512), spare(3);
    for (u8& b : sector) b = static_cast<u8>(rng());
    for (u8& b : spare) b = static_cast<u8>(rng());
    // A single flipped bit anywhere must show in the code.
    if (round % 4 == 1) sector[rng() % 512] ^= static_cast<u8>(1u << (rng() % 8));
    EXPECT_EQ(SchemeEcc(f, sector.data(), spare.data()), SectorParity(sector.data(), spare.data()))
        << "round " << round;
  }
  // The pair order and the reversed spare bytes are part of the message.
  std::vector<u8> a(512, 0), b(512, 0), spare(3, 0), spare2(3, 0);
  // After the swap, a's set byte is message byte 1 and b's is message byte 0. An encoder that
  // ignored the order inside a pair would give both the same code.
  a[0] = 1;
  b[1] = 1;
  spare2[0] = 1;
  EXPECT_NE(SchemeEcc(f, a.data(), spare.data()), SchemeEcc(f, b.data(), spare.data()));
  EXPECT_NE(SchemeEcc(f, a.data(), spare.data()), SchemeEcc(f, a.data(), spare2.data()));
}

// dut is a zero-based socket index, and placed lists the physical blocks expected for logical
// blocks first to last. badPairs counts blocks, not pairs: one bad pair is 2, even when both its
// blocks are bad.
struct PairCase {
  const char* name;
  BadLists bad;
  int dut;
  u32 first, last;
  std::vector<u32> placed;
  u32 badPairs;
};

// With 70, 71 and 100 bad, logical 70 moves to 72 and logical 98 moves past pair 100/101 to 102.
// With only 5 bad, logical 4 to 63 shift to 6 to 65, yet logical 64 is still at 64 because
// placement starts afresh at T. That is why 64 and 65 occur twice in the last list.
TEST_F(TableTest, PlacesPairsAndCountsBadPairs) {
  const PairCase cases[] = {
      {"no bad block", {}, 0, 60, 75, Range(60, 75), 0},
      {"bad 71", {{{}, {}, {71}, {}}}, 2, 66, 73, Join(Range(66, 69), Range(72, 75)), 2},
      {"bad 70 and 71, later 100", {{{70, 71, 100}, {}, {}, {}}}, 0, 68, 100,
       Join(Join(Range(68, 69), Range(72, 99)), Range(102, 104)), 4},
      {"bad below T: partition 0 only", {{{}, {5}, {}, {}}}, 1, 2, 65, Join(Join(Range(2, 3), Range(6, 65)), Range(64, 65)), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartitionFixture f;
    f.Make(0xB7, {}, Large());
    f.scheme->Initialize();
    ASSERT_TRUE(f.api.errors().empty()) << f.api.errors().back().message;
    EXPECT_FALSE(f.Scan(c.bad));
    EXPECT_EQ(f.Placed(c.dut, c.first, c.last), c.placed);
    EXPECT_EQ(Table(f).m_bad_pair_blocks[c.dut], c.badPairs);
    EXPECT_EQ(Table(f).m_good_blocks[c.dut], kDev - kT - c.badPairs);
    // The free area: 208 blocks, 104 pairs, less the ones that moved in.
    EXPECT_EQ(Table(f).m_free_pairs[c.dut], 104 - c.badPairs / 2);
    EXPECT_TRUE(f.api.misCompares().empty());
    // The program range ends where the free area begins, 4096 - 208 = 3888, whatever the scan
    // found.
    EXPECT_EQ(f.scheme->NumBlocksProgGet(), kDev - 208);
  }
}

TEST_F(TableTest, OddTableStartKeepsPairsInsideTheMap) {
  // From an odd T the free area's last pair starts at the device's last
  // block: its second block has no map entry (the sanitizer build sees a
  // write past the map).
  PartitionFixture f;
  f.Make(0xB7, {{"SPWT:Table Partition Start Block", 63}}, Large());
  f.scheme->Initialize();
  EXPECT_FALSE(f.Scan({}));
  // Without bad blocks each logical block keeps its own number. Counting pairs from 63, block 4094
  // is the second of its pair and 4095 the first of the next.
  EXPECT_EQ(f.Placed(0, kDev - 2, kDev - 1), (std::vector<u32>{kDev - 2, kDev - 1}));
  EXPECT_EQ(Table(f).m_free_pairs[0], 104u);
  EXPECT_TRUE(f.api.misCompares().empty());
}

// The table partition ends at logical 4093 and the only free pair is 4094/4095. Two bad pairs move
// logical 4092 to 4096, past the device; one moves it to 4094, which still fits but uses up the
// free pair.
TEST_F(TableTest, ShortTablePartitionFailsTheSocket) {
  PartitionFixture f;
  // One free pair: two bad pairs push the table partition's last block past
  // the device, one does not.
  f.Make(0xB7, {{"SPWT:Table Partition Block Number", kDev - 2 - kT}, {"SPWT:Free Block Numer", 2}},
         Large());
  f.scheme->Initialize();
  EXPECT_FALSE(f.Scan({{{}, {100, 200}, {}, {100}}}));
  ASSERT_EQ(f.api.misCompares().size(), 1u);
  // Socket index 1 is bit 1 of the mask. The log counts sockets from the other end, so the same
  // socket is DUT3 there.
  EXPECT_EQ(f.api.misCompares()[0].mask, 0x2);
  EXPECT_EQ(f.api.eventLog().back(), "Not enough blocks in partition 1 on DUT3 \n");
  EXPECT_EQ(f.Placed(3, kDev - 4, kDev - 3), (std::vector<u32>{kDev - 2, kDev - 1}));
  EXPECT_EQ(Table(f).m_free_pairs[0], 1u);
  EXPECT_EQ(Table(f).m_free_pairs[1], 0u);
  EXPECT_EQ(Table(f).m_free_pairs[3], 0u);
}

// ---- table pages ---------------------------------------------------------------

struct Served {
  BadBlockMgr::DATA_MODE_E mode;
  std::array<std::vector<u8>, 4> pages;
  const u8* gang;
};

// Slot 7 for one page of an image page of 0xFF, through a window of that page.
Served Serve(PartitionFixture& f, u32 blk, u32 pg, std::vector<u8>& image) {
  const u64 offset = (u64(blk) * f.geometry.pages + pg) * kPage;
  ImagePageInfo win{};
  win.beg_data_p = image.data();
  win.end_data_p = image.data() + image.size() - 1;
  win.win_offset_lo = static_cast<u32>(offset);
  Served s{};
  u8* data[4] = {};
  f.scheme->PageDataGet(blk, pg, s.mode, data, win);
  s.gang = data[0];
  for (int d = 0; d < 4; ++d)
    if (data[d]) s.pages[d].assign(data[d], data[d] + kPage);
  return s;
}

// Table fields are four bytes with the value in the low two, little-endian; the upper two must
// have been cleared, even over an image of 0xFF.
u32 Field(const std::vector<u8>& page, u32 at) {
  EXPECT_EQ(page[at + 2], 0);
  EXPECT_EQ(page[at + 3], 0);
  return page[at] | page[at + 1] << 8;
}

TEST_F(TableTest, TablePagesCarryEachSocketsPlaces) {
  struct Case {
    const char* name;
    u32 blk, pg;
  } cases[] = {
      {"block T page 0", 64, 0},
      {"block T page 1", 64, 1},
      {"block T+1 page 2: same index as T", 65, 2},
      {"block T+3 page 127", 67, 127},
      {"block T+6 page 86: index 235", 70, 86},
      {"block T+7 page 87: index 235, odd", 71, 87},
  };
  const BadLists bad = {{{}, {71}, {70, 71, 113}, {5, 200}}};
  // Blocks 70 and 71 share a pair and 113 spoils another, giving 4. Block 5 lies below T and does
  // not count, so the last socket has 2.
  const u32 badPairs[4] = {0, 2, 4, 2};
  PartitionFixture f;
  f.Make(0xB7, {}, Large());
  f.scheme->Initialize();
  ASSERT_FALSE(f.Scan(bad));
  std::vector<u8> image(kPage, 0xFF);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Served s = Serve(f, c.blk, c.pg, image);
    // This has to stop the test, since in another mode the per-socket pages could be empty.
    ASSERT_EQ(s.mode, BadBlockMgr::DATA_PER_SOCKET);
    for (int d = 0; d < 4; ++d) {
      SCOPED_TRACE("socket index " + std::to_string(d));
      const SocketTable t = TableOf(TableSettings(), bad[d]);
      EXPECT_EQ(t.badPairBlocks, badPairs[d]);
      EXPECT_EQ(s.pages[d], PatchedPage(TableSettings(), image, TableFields(TableSettings(), c.blk, c.pg, t)));
    }
    // The sockets share one image page, so fields must be written into copies; patching in place
    // would leak one socket's places into the next.
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](u8 b) { return b == 0xFF; }));
  }
}

TEST_F(TableTest, FirstTableSectorOfAnErasedImage) {
  PartitionFixture f;
  f.Make(0xB7, {}, Large());
  f.scheme->Initialize();
  f.Scan({});
  std::vector<u8> image(kPage, 0xFF);
  const Served s = Serve(f, 64, 0, image);
  for (u32 k = 0; k < 24; ++k) EXPECT_EQ(Field(s.pages[0], 12 + 4 * k), 64 + 2 * k);
  EXPECT_EQ(Field(s.pages[0], 3284), kDev - 64);
  EXPECT_EQ(Field(s.pages[0], 3288), 0u);
  // A fixed vector, so an error common to the scheme and the model would still show. The code
  // starts at spare byte 3 because the first three spare bytes belong to the message.
  const Ecc want = {0xA9, 0x87, 0xE0, 0xD1, 0x68, 0xC9, 0x89, 0x3E, 0x09, 0x13, 0x46, 0x43, 0x2F};
  EXPECT_TRUE(std::equal(want.begin(), want.end(), s.pages[0].begin() + kMain + 3));
}

// The table index is (blk - T) / 2 * pages / 2 + pg / 2, and indices up to 235 are patched. Block
// 70 page 88 gives 192 + 44 = 236, just outside; with 256 pages, block 66 page 215 gives 128 + 107
// = 235, the last inside.
TEST_F(TableTest, PagesOutsideTheTableAreTheImage) {
  struct Case {
    const char* name;
    u32 pages;  // per block
    u32 blk, pg;
    bool patched;
  } cases[] = {
      {"block T-1", 128, 63, 0, false},
      {"block T+8", 128, 72, 0, false},
      {"block T+6 page 88: index 236", 128, 70, 88, false},
      {"block T+7 page 127: index 255", 128, 71, 127, false},
      {"256 pages, block T+2 page 215: index 235", 256, 66, 215, true},
      {"256 pages, block T+2 page 216: index 236", 256, 66, 216, false},
      {"256 pages, block T+4 page 0: index 256", 256, 68, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartitionFixture f;
    f.Make(0xB7, {}, Large(c.pages));
    f.scheme->Initialize();
    f.Scan({});
    std::vector<u8> image(kPage, 0xFF);
    const Served s = Serve(f, c.blk, c.pg, image);
    EXPECT_EQ(s.mode == BadBlockMgr::DATA_PER_SOCKET, c.patched);
    if (!c.patched) {
      // Comparing pointers shows that an unpatched page is passed through without a copy.
      EXPECT_EQ(s.gang, image.data());
    }
    // Reads compare with the image's own page.
    u8* read = nullptr;
    ImagePageInfo win{};
    win.beg_data_p = image.data();
    win.end_data_p = image.data() + image.size() - 1;
    win.win_offset_lo = static_cast<u32>((u64(c.blk) * c.pages + c.pg) * kPage);
    // This holds for the patched case too: the read path returns the image page without any
    // socket's fields.
    f.scheme->PageDataGetRead(c.blk, c.pg, read, win);
    EXPECT_EQ(read, image.data());
  }
}

TEST_F(TableTest, FreePairListStopsAt256) {
  PartitionFixture f;
  // The table partition now ends at 64 + 3400 = 3464, below the start of the free area at 4096 -
  // 600 = 3496.
  f.Make(0xB7, {{"SPWT:Free Block Numer", 600}, {"SPWT:Table Partition Block Number", 3400}}, Large());
  f.scheme->Initialize();
  f.Scan({});
  EXPECT_EQ(Table(f).m_free_pairs[0], 300u);
  std::vector<u8> image(kPage, 0xFF);
  const Served s = Serve(f, 70, 86, image);
  EXPECT_EQ(Field(s.pages[0], 2256), 256u);
  // Entry 255 sits at offset 3280, directly before the field at 3284, so a longer list would
  // overwrite it. Its value is 3496 + 510 = 4006.
  EXPECT_EQ(Field(s.pages[0], 2260 + 4 * 255), kDev - 600 + 510);
  EXPECT_EQ(Field(s.pages[0], 3284), kDev - 64);
}

// The last table index uses pairs up to D + 16 * 235 + 15 = D + 3775, which must stay on the
// device, so D = 320 is the largest accepted. In the wrapping case 64 + 0xFFFFFFFF - 1 comes to 62
// in 32 bits, which a plain comparison would let through.
TEST_F(TableTest, InitializeRefusesLayoutsThatDoNotFit) {
  struct Case {
    const char* name;
    Geometry g;
    Settings s;
    const char* message;  // NULL: accepted
  };
  // Four sectors with 64 spare bytes still have 16 each, so only the main-area check can refuse
  // this geometry.
  Geometry small = Large();
  small.main_words = 2048;
  small.spare_words = 64;
  Geometry thinSpare = Large();
  thinSpare.spare_words = 64;
  const Case cases[] = {
      {"defaults", Large(), {}, nullptr},
      {"2048-byte pages", small, {}, "Main area below 4096 bytes: the table pages do not fit."},
      {"8 spare bytes a sector", thinSpare, {}, "Spare area below 16 bytes per sector: the codes do not fit."},
      {"D + 3775 = dev - 1", Large(), {{"SPWT:Data Partition Start Block", kDev - 3776}}, nullptr},
      {"D + 3775 = dev", Large(), {{"SPWT:Data Partition Start Block", kDev - 3775}},
       "Data Partition Start Block + 3775 exceeds device size."},
      {"T at the device end", Large(), {{"SPWT:Table Partition Start Block", kDev}},
       "Table Partition Start Block + Free Block Numer exceeds device size."},
      {"F past the table start", Large(), {{"SPWT:Free Block Numer", kDev - kT + 1}},
       "Table Partition Start Block + Free Block Numer exceeds device size."},
      {"T + N - 1 wrapping", Large(), {{"SPWT:Table Partition Block Number", 0xFFFFFFFFu}},
       "Table Partition Start Block + Table Partition Block Number exceeds device size."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartitionFixture f;
    f.Make(0xB7, c.s, c.g);
    if (c.message) {
      const auto e = f.ErrorOf([&] { f.scheme->Initialize(); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.file, "BBMgr_Skip_Partition_Table");
      continue;
    }
    f.scheme->Initialize();
    EXPECT_TRUE(f.api.errors().empty());
    EXPECT_EQ(f.Disabled(), Range(0, 63));
    // The one accepted case with settings moves D to 320 = 0x140; with defaults D is 112 = 0x70.
    EXPECT_TRUE(f.Logged(
        "Partition 1 nStart Block = 0x40, Length = 0xec0, Free Block Num = 0xD0, Data Start block = "
        "0x" + std::string(c.s.empty() ? "70" : "140") + "\n"));
  }
}

}  // namespace
}  // namespace partition_test
