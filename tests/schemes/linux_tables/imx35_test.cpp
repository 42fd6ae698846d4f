// "Generic MPF NFC BBT ECC" (0xDC): the table pages of a 4096-block device
// against the vectors and the test's own encoder, the main table's move down
// the last slot, the refused slot layouts, and whole four-socket jobs: fresh
// devices, devices kept from that job whose table marks a block worn (10),
// and a fresh device among kept ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbt_model.h"
#include "schemes/multipartition/slots_fixture.h"

namespace {

using bbt_model::Bytes;
using bbt_model::Hex;
using scheme_job::Job;
using scheme_job::Result;

constexpr u32 kImx35 = 0xDC;

// Page 0 of a table block: two NFC sectors of bitmap, the pattern in sector
// 0's spare bytes 0-6, 0xFF after the second sector.
Bytes Imx35Table(const std::vector<u32>& bad, u32 blocks, bool main, u32 pageBytes = 2112) {
  const Bytes bitmap = bbt_model::Bitmap(bad, blocks / 4);
  Bytes page = bbt_model::NfcSector(bbt_model::Slice(bitmap, 0, 512), main ? bbt_model::MainPattern(7) : bbt_model::MirrorPattern(7));
  const Bytes s1 = bbt_model::NfcSector(bbt_model::Slice(bitmap, 512, 512), Bytes(7, 0xFF));
  page.insert(page.end(), s1.begin(), s1.end());
  page.resize(pageBytes, 0xFF);
  return page;
}

struct Imx35Pages : slotstest::Fixture {
  Imx35Pages() {
    params.dev_blocks = params.img_blocks = 4096;
    params.blk_bad_max = 80;
  }
  Bytes Page(u32 block, int s) { return bbt_model::SchemePageZero(scheme, block, s); }
};

TEST_F(Imx35Pages, TablesOfFourSocketsAndTheMainTablesMove) {
  SetSlots({{0, 3999, 3000}, {4080, 4095, 2}});
  MakeInitialized(kImx35);
  const bbtest::Lists lists = {std::vector<u32>{}, {4095, 4094}, {2049}, {1, 3, 4095 - 16}};
  bbtest::PowerUp(scheme, lists);
  // none bad: the constant sector 0 spare, sector 1 erased
  const Bytes none = Page(4095, 0);
  EXPECT_EQ(Bytes(none.begin() + 512, none.begin() + 528), Hex("42 62 74 30 01 FF FF C8 7C A1 AC F5 D9 62 B7 EB "));
  EXPECT_EQ(Bytes(none.begin() + 1047, none.begin() + 1056), Bytes(9, 0xFF));
  const Bytes mirror = Page(4094, 0);
  EXPECT_EQ(Bytes(mirror.begin() + 512, mirror.begin() + 528), Hex("31 74 62 42 01 FF FF C8 2B 8B C6 30 9A EB 9B 35 "));
  // block 2049: byte 2049 / 4 + 16 = 528, only sector 1's parity changes
  const Bytes b2049 = Page(4095, 2);
  EXPECT_EQ(b2049[528], 0xF3);
  EXPECT_EQ(Bytes(b2049.begin() + 1047, b2049.begin() + 1056), Hex("49 00 95 1C E4 8E FD 05 A3 "));
  EXPECT_EQ(Bytes(b2049.begin() + 512, b2049.begin() + 528), Bytes(none.begin() + 512, none.begin() + 528));
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(Page(4095, s), Imx35Table(lists[s], 4096, true)) << s;
    EXPECT_EQ(Page(4094, s), Imx35Table(lists[s], 4096, false)) << s;
  }
  // 4095 and 4094 bad on socket index 1: the main table on 4093, the
  // mirror below it; the others stay on 4095 and 4094
  const std::array<u32, 4> main = bbtest::Translate(scheme, 4095), mirror2 = bbtest::Translate(scheme, 4094);
  EXPECT_EQ(main, (std::array<u32, 4>{4095, 4093, 4095, 4095}));
  EXPECT_EQ(mirror2, (std::array<u32, 4>{4094, 4092, 4094, 4094}));
  const auto& log = api.eventLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "Mapped socket: 3  BB/PP-table blocks to: 4093 "), log.end());
  // a listed block outside every slot gets nothing to program and is
  // shown on itself
  EXPECT_EQ(bbtest::Translate(scheme, 4079)[3], 0xFFFFFFFFu);
  EXPECT_EQ(bbtest::Translate(scheme, 4080)[3], 4080u);
  EXPECT_NE(std::find(log.begin(), log.end(), "SKT:1, Blocks mapped 4079 --> 4079"), log.end());
}

// The mapped-blocks lines: a listed block of the last slot, which stays in
// place, and one outside every slot show on themselves; one of a walked
// slot on the block it moves to.
TEST_F(Imx35Pages, MappedBlocksLinesOfTheBadBlocks) {
  SetSlots({{0, 3999, 3000}, {4080, 4095, 2}});
  MakeInitialized(kImx35);
  bbtest::PowerUp(scheme, bbtest::Lists{std::vector<u32>{}, {}, {}, {7, 4079, 4085}});
  EXPECT_EQ(bbtest::Translate(scheme, 4085)[3], 0xFFFFFFFFu);
  const auto& log = api.eventLog();
  for (const char* line : {"SKT:1, Blocks mapped 7 --> 8", "SKT:1, Blocks mapped 4079 --> 4079",
                           "SKT:1, Blocks mapped 4085 --> 4085"})
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
}

TEST_F(Imx35Pages, RefusedSlotLayouts) {
  struct Case {
    const char* what;
    std::vector<slotstest::Slot> slots;
    const char* message;
  } cases[] = {
      {"End on the device end", {{0, 4096, 10}}, "Partition End Address exceeds device size."},
      // a used slot without an End would cut the program map past the device
      {"used last slot without an End", {{0, 99, 10}, {100, slotstest::kUnused, 2}},
       "Partition End Address exceeds device size."},
      {"End below Start", {{100, 99, 0}}, "Partition Start address exceeds end address."},
      {"Length past the slot", {{0, 99, 101}}, "Partition length exceeds partition size."},
      {"slot 3 after an unused slot 2", {{0, 99, 10}, {slotstest::kUnused, slotstest::kUnused, 0}, {200, 299, 10}},
       "Partition overlap."},
      {"slots not ascending", {{100, 199, 10}, {50, 99, 10}}, "Partition overlap."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetSlots(c.slots);
    Make(kImx35);
    const host::ErrorReport e = ErrorOf([&] { scheme->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, c.message);
  }
  params.dev_blocks = params.img_blocks = 4100;
  SetSlots({{0, 99, 10}});
  Make(kImx35);
  EXPECT_EQ(ErrorOf([&] { scheme->Initialize(); }).message,
            "Bad block manager does not support tables of more than 4096 blocks.");
}

// ---- whole jobs -----------------------------------------------------------

constexpr u32 kBlocks = 64;
const std::vector<slotstest::Slot> kSlots = {{0, 29, 24}, {30, 47, 12}, {48, 63, 2}};

Job Imx35Job() {
  Job job;
  job.scheme = kImx35;
  job.badBlockMax = 8;
  job.settings["bad block detection"] = 2u;
  for (u32 n = 1; n <= 16; ++n) {
    const slotstest::Slot s = n <= kSlots.size() ? kSlots[n - 1] : slotstest::Slot{slotstest::kUnused, slotstest::kUnused, 0};
    const std::string p = "QMP Partition " + std::to_string(n);
    job.settings[p + " Start"] = s.start;
    job.settings[p + " End"] = s.end;
    job.settings[p + " Length"] = s.length;
  }
  job.image = scheme_job::MakeImage(job.geometry, kBlocks, 3);
  return job;
}

// Slots 1 and 2 skip-mapped from Start; the main table on the last slot's
// highest good block, the mirror on the next good one below, page 0 the
// socket's table and the other pages image blocks 63 and 62.
void CheckImx35Device(const Job& job, const Result& r, int n, const std::vector<u32>& bad) {
  SCOPED_TRACE("socket " + std::to_string(n));
  std::vector<bool> written(kBlocks, false);
  for (size_t k = 0; k + 1 < kSlots.size(); ++k)
    for (u32 j = 0; j < kSlots[k].length; ++j) {
      const u32 phys = bbt_model::NthGoodUp(bad, kSlots[k].start, j, kBlocks);
      written[phys] = true;
      bbt_model::ExpectImageBlock(job, r, n, kSlots[k].start + j, phys);
    }
  bbt_model::ExpectTopTables(job, r, n, bad, Imx35Table(bad, kBlocks, true), Imx35Table(bad, kBlocks, false), written);
  bbt_model::ExpectRestErased(r, n, bad, written);
}

TEST(Imx35Jobs, FreshDevicesThenKeptDevicesReadThroughTheirTables) {
  Job job = Imx35Job();
  const std::array<std::vector<u32>, 4> bad = {{{63}, {5, 35, 62}, {}, {10, 11, 40}}};
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(bbt_model::RanWithPreProgram(r)) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  for (int n = 1; n <= 4; ++n) CheckImx35Device(job, r, n, bad[size_t(n - 1)]);
  EXPECT_TRUE(r.logged("Mapped socket: 1  BB/PP-table blocks to: 62 "));
  // debug level 1: the encoder's check on the empty sector and sector 1's parity
  EXPECT_TRUE(r.logged("ecc-SanityChk C8 7C A1 AC F5 D9 62 B7 EB"));
  EXPECT_TRUE(r.logged("ecc-tbl1Check FF FF FF FF FF FF FF FF FF"));

  // Kept devices: socket 2's main table marks block 20 worn (code 10), which
  // its factory mark does not show; the new tables carry it, the image passes it.
  Job again = Imx35Job();
  for (int n = 1; n <= 4; ++n) {
    again.socket(n).factoryBad = bad[size_t(n - 1)];
    again.socket(n).contents = r.raw(n);
  }
  const size_t at = (size_t(63) * 64) * 2112 + 20 / 4;  // socket 2's main table on block 63
  std::vector<u8>& kept = again.socket(2).contents;
  kept[at] = u8((kept[at] & ~3u) | 2u);
  const Result k = scheme_job::run(again);
  ASSERT_TRUE(bbt_model::RanWithPreProgram(k)) << k.summary();
  EXPECT_TRUE(k.failures.empty()) << k.summary();
  EXPECT_TRUE(k.logged("BB-Signature found in device: 3  block: 63  index: 3"));
  std::array<std::vector<u32>, 4> now = bad;
  now[1].push_back(20);
  for (int n = 1; n <= 4; ++n) CheckImx35Device(again, k, n, now[size_t(n - 1)]);

  // A fresh device among kept ones is failed; the others are programmed.
  Job mixed = Imx35Job();
  for (int n = 1; n <= 3; ++n) {
    mixed.socket(n).factoryBad = bad[size_t(n - 1)];
    mixed.socket(n).contents = r.raw(n);
  }
  mixed.socket(4).factoryBad = {7};
  const Result m = scheme_job::run(mixed);
  EXPECT_TRUE(m.failed(4)) << m.summary();
  ASSERT_EQ(m.failures.size(), 1u) << m.summary();
  EXPECT_EQ(m.failures[0].op, AlgorithmTypes::READ);
  EXPECT_EQ(m.failures[0].address, 0x4242u);
  EXPECT_EQ(m.failures[0].data, 1u);
  EXPECT_TRUE(m.logged("Fresh and Reprogram devices are mixed 3"));
  for (int n = 1; n <= 3; ++n) CheckImx35Device(mixed, m, n, bad[size_t(n - 1)]);
}

}  // namespace

namespace {

// "BBT Enabled" 1: no table anywhere; every slot, the last one too, takes
// its image blocks from Start on the good blocks.
TEST(Imx35Jobs, BbtEnabledProgramsTheImagesOwnBlocks) {
  Job job = Imx35Job();
  job.settings["BBT Enabled"] = 1u;
  const std::array<std::vector<u32>, 4> bad = {{{48}, {}, {7, 49}, {30}}};
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];
  const Result r = scheme_job::run(job);
  EXPECT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& b = bad[size_t(n - 1)];
    std::vector<bool> written(kBlocks, false);
    for (const slotstest::Slot& s : kSlots)
      for (u32 j = 0; j < s.length; ++j) {
        const u32 phys = bbt_model::NthGoodUp(b, s.start, j, kBlocks);
        written[phys] = true;
        bbt_model::ExpectImageBlock(job, r, n, s.start + j, phys);
      }
    bbt_model::ExpectRestErased(r, n, b, written);
  }
}

}  // namespace
