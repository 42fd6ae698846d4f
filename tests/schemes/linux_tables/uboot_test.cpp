// "Multiple Partition Uboot" (0xB8): the table pages of a 4096-block device
// built for sockets with given lists, the mark words of the page check, the
// set-ups it refuses, and whole four-socket jobs whose dumps are read back
// against the test's own partition walk and table pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbt_model.h"
#include "schemes/multipartition/slots_fixture.h"

namespace {

using bbt_model::Bytes;
using bbt_model::Hex;
using scheme_job::Job;
using scheme_job::Result;

constexpr u32 kUboot = 0xB8;

// Page 0 of a table block as the target's NFC reads it: four sectors, the
// bitmap in their data, the pattern in sector 0's spare bytes 0-6.
Bytes UbootTable(const std::vector<u32>& bad, u32 blocks, bool main) {
  const Bytes bitmap = bbt_model::Bitmap(bad, blocks / 4);
  Bytes page;
  for (u32 k = 0; k < 4; ++k) {
    const Bytes spare = k == 0 ? (main ? bbt_model::MainPattern(7) : bbt_model::MirrorPattern(7)) : Bytes(7, 0xFF);
    const Bytes s = bbt_model::NfcSector(bbt_model::Slice(bitmap, 512 * k, 512), spare);
    page.insert(page.end(), s.begin(), s.end());
  }
  return page;
}

struct UbootPages : slotstest::Fixture {
  UbootPages() {
    params.dev_blocks = 4096;
    params.img_blocks = 4096;
    params.blk_bad_max = 80;
    SetSlots({{0, 999, 900}});
  }
  // The table page of type (1 main, 2 mirror) of each socket index.
  std::array<Bytes, 4> Pages(u32 block) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_GANG;
    u8* data[4] = {};
    ImagePageInfo win{};
    scheme->PageDataGet(block, 0, mode, data, win);
    EXPECT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
    std::array<Bytes, 4> out;
    for (int s = 0; s < 4; ++s) out[s].assign(data[s], data[s] + 2112);
    return out;
  }
};

TEST_F(UbootPages, TablePagesOfFourSocketsAtTheLastTwoBlocks) {
  MakeInitialized(kUboot);
  const bbtest::Lists lists = {std::vector<u32>{}, {2048}, {0, 3, 4095}, {0, 1, 2, 3, 2049}};
  bbtest::PowerUp(scheme, lists);
  const std::array<Bytes, 4> main = Pages(4095), mirror = Pages(4094);
  // none bad: only the pattern and sector 0's parity differ from erased
  Bytes want(2112, 0xFF);
  const Bytes tail = Hex("42 62 74 30 01 FF FF C8 7C A1 AC F5 D9 62 B7 EB ");
  std::copy(tail.begin(), tail.end(), want.begin() + 512);
  EXPECT_EQ(main[0], want);
  const Bytes mirrorTail = Hex("31 74 62 42 01 FF FF C8 2B 8B C6 30 9A EB 9B 35 ");
  std::copy(mirrorTail.begin(), mirrorTail.end(), want.begin() + 512);
  EXPECT_EQ(mirror[0], want);
  // block 2048: byte 528, not 512, and sector 1's parity
  EXPECT_EQ(main[1][528], 0xFC);
  EXPECT_EQ(Bytes(main[1].begin() + 1047, main[1].begin() + 1056), Hex("9A 58 04 03 FD F3 4E E1 AA "));
  EXPECT_EQ(Bytes(main[1].begin() + 512, main[1].begin() + 528), Bytes(tail));
  // blocks 0 and 3; 0-3; 4095 is bitmap byte 1023, page byte 1039
  EXPECT_EQ(main[2][0], 0x3C);
  EXPECT_EQ(main[2][1039], 0x3F);
  EXPECT_EQ(main[3][0], 0x00);
  EXPECT_EQ(main[3][528], 0xF3);
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(main[s], UbootTable(lists[s], 4096, true)) << "socket index " << s;
    EXPECT_EQ(mirror[s], UbootTable(lists[s], 4096, false)) << "socket index " << s;
  }
  // the other pages of both blocks are erased, for all sockets at once
  BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_PER_SOCKET;
  u8* data[4] = {};
  ImagePageInfo win{};
  scheme->PageDataGet(4094, 1, mode, data, win);
  EXPECT_EQ(mode, BadBlockMgr::DATA_GANG);
  EXPECT_EQ(Bytes(data[0], data[0] + 2112), Bytes(2112, 0xFF));
}

// Bad only when the words at 512, 517 and 2048 all differ on the socket.
TEST_F(UbootPages, PageCheckNeedsAllThreeMarkWords) {
  MakeInitialized(kUboot);
  EXPECT_EQ(scheme->BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
  EXPECT_EQ(scheme->BB_MarkGetNumPages(7), 1);
  std::vector<u16> data(2112), mask(2112);
  int pg = -1;
  EXPECT_EQ(scheme->BB_MarkQueryPage(0, 7, pg, data.data(), mask.data()), 1);
  EXPECT_EQ(pg, 0);
  for (u32 w = 0; w < 2112; ++w) {
    EXPECT_EQ(data[w], 0x00FF) << w;
    EXPECT_EQ(mask[w], (w == 512 || w == 517 || w == 2048) ? 0 : 0x00FF) << w;
  }
  struct Case {
    u16 w512, w517, w2048;
    u8 bad;
  } cases[] = {
      {0xF, 0xF, 0xF, 0xF}, {0x1, 0x3, 0x1, 0x1}, {0x0, 0x0, 0xF, 0x0},  // only byte 2048 marked: good
      {0x6, 0x6, 0x2, 0x2}, {0xF, 0xF, 0x0, 0x0},
  };
  scheme->BB_InitialHandleBBMark();
  u32 blk = 10;
  for (const Case& c : cases) {
    std::vector<u16> res(2112, 0xF);
    res[512] = c.w512;
    res[517] = c.w517;
    res[2048] = c.w2048;
    EXPECT_EQ(scheme->BB_MarkAnalyzePageResult(0, int(blk++), res.data()), 0);
  }
  std::vector<u8> table(4096, 0x55);
  EXPECT_EQ(scheme->BB_GetBadBlockInfo(table.data()), 1);
  for (u32 i = 0; i < std::size(cases); ++i) EXPECT_EQ(table[10 + i], cases[i].bad) << i;
  EXPECT_EQ(table[9], 0);
  // a new scan starts clean
  scheme->BB_InitialHandleBBMark();
  EXPECT_EQ(scheme->BB_GetBadBlockInfo(table.data()), 1);
  EXPECT_EQ(table[10], 0);
}

TEST_F(UbootPages, RefusesPagesAndDevicesItsLayoutCannotHold) {
  struct Case {
    const char* what;
    u32 blocks, main_words, spare_words, width;
    const char* message;
  } cases[] = {
      {"512-byte pages", 4096, 512, 16, 8, "Bad block manager supports 2048 + 64 byte pages on an 8-bit bus only."},
      {"16-bit bus", 4096, 1024, 32, 16, "Bad block manager supports 2048 + 64 byte pages on an 8-bit bus only."},
      {"8196 blocks", 8196, 2048, 64, 8, "Bad block manager does not support creating tables larger than 1 page."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    params.dev_blocks = params.img_blocks = c.blocks;
    params.main_words = c.main_words;
    params.spare_words = c.spare_words;
    params.data_width = u8(c.width);
    Make(kUboot);
    const host::ErrorReport e = ErrorOf([&] { scheme->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.file, "BBMgr_MPF_Uboot");
  }
  params.dev_blocks = params.img_blocks = 8192;
  params.main_words = 2048;
  params.spare_words = 64;
  params.data_width = 8;
  MakeInitialized(kUboot);  // 8192 blocks fill the page exactly
  SetSlots({{0, 8192, 100}});  // End on the device's block count
  Make(kUboot);
  const host::ErrorReport e = ErrorOf([&] { scheme->Initialize(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.message, "Partition End Address exceeds device size.");
}

// ---- whole jobs -----------------------------------------------------------

constexpr u32 kBlocks = 64;

struct SlotSpec {
  u32 start, end, length;
};

Job UbootJob(const std::vector<SlotSpec>& slots, u32 detection) {
  Job job;
  job.scheme = kUboot;
  job.badBlockMax = 8;
  job.settings["bad block detection"] = detection;
  for (u32 n = 1; n <= 16; ++n) {
    const SlotSpec s = n <= slots.size() ? slots[n - 1] : SlotSpec{0xFFFFFFFF, 0xFFFFFFFF, 0};
    const std::string p = "QMP Partition " + std::to_string(n);
    job.settings[p + " Start"] = s.start;
    job.settings[p + " End"] = s.end;
    job.settings[p + " Length"] = s.length;
  }
  job.image = scheme_job::MakeImage(job.geometry, kBlocks, 7);
  for (scheme_job::Socket& s : job.sockets) s.markBytes = {512, 517, 2048};
  return job;
}

// Each slot's image blocks on its good blocks from Start, the two tables
// on page 0 of the last two blocks, every other block erased.
void CheckUbootDevice(const Job& job, const Result& r, int n, const std::vector<SlotSpec>& slots) {
  SCOPED_TRACE("socket " + std::to_string(n));
  const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
  std::vector<bool> written(kBlocks, false);
  for (const SlotSpec& s : slots)
    for (u32 j = 0; j < s.length; ++j) {
      const u32 phys = bbt_model::NthGoodUp(bad, s.start, j, kBlocks);
      written[phys] = true;
      bbt_model::ExpectImageBlock(job, r, n, s.start + j, phys);
    }
  EXPECT_EQ(r.page(n, kBlocks - 1, 0), UbootTable(bad, kBlocks, true));
  EXPECT_EQ(r.page(n, kBlocks - 2, 0), UbootTable(bad, kBlocks, false));
  written[kBlocks - 1] = written[kBlocks - 2] = true;
  for (u32 pg = 1; pg < 64; ++pg) {
    EXPECT_TRUE(r.pageErased(n, kBlocks - 1, pg)) << pg;
    EXPECT_TRUE(r.pageErased(n, kBlocks - 2, pg)) << pg;
  }
  bbt_model::ExpectRestErased(r, n, bad, written);
}

TEST(UbootJobs, SlotsSkippedAndEachSocketsTablesInTheLastTwoBlocks) {
  const std::vector<SlotSpec> slots = {{0, 29, 20}, {30, 59, 25}};
  for (u32 detection : {1u, 2u}) {
    SCOPED_TRACE("bad block detection " + std::to_string(detection));
    Job job = UbootJob(slots, detection);
    job.socket(1).factoryBad = {3};
    job.socket(2).factoryBad = {10, 31, 45, 47};
    job.socket(4).factoryBad = {1, 59};
    const Result r = scheme_job::run(job);
    ASSERT_TRUE(r.passed()) << r.summary();
    for (int n = 1; n <= 4; ++n) CheckUbootDevice(job, r, n, slots);
    // the sockets' pages differ where their lists do
    EXPECT_TRUE(r.failures.empty()) << r.summary();
    EXPECT_EQ(r.page(2, kBlocks - 1, 0)[2], 0xCF);
    EXPECT_EQ(r.page(4, kBlocks - 1, 0)[0], 0xF3);
    EXPECT_EQ(r.page(4, kBlocks - 1, 0)[14], 0x3F);
    // the table blocks enabled for programming after the slots, each committed
    const auto& calls = r.sectorEnableCalls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], (host::SectorEnableCall{1, kBlocks - 2, true}));
    EXPECT_EQ(calls.back(), (host::SectorEnableCall{1, kBlocks - 1, true}));
    EXPECT_GE(r.sectorTableUpdates, 2u);
  }
}

// Slots that share blocks, or a used slot with no End on the device, are
// refused at Initialize before anything is written; slots apart from each
// other pass in any order.
TEST(UbootJobs, SlotsThatCannotBePlacedAreRefusedAndDisjointOnesPassInAnyOrder) {
  constexpr u32 kNoEnd = 0xFFFFFFFF;
  struct Case {
    const char* what;
    std::vector<SlotSpec> slots;
    const char* message;
  } refused[] = {
      {"ranges meet, data apart", {{0, 29, 10}, {20, 39, 10}}, "Partition overlap."},
      {"data ranges meet", {{0, 29, 25}, {20, 49, 20}}, "Partition overlap."},
      {"one shared block, descending", {{30, 49, 10}, {0, 30, 10}}, "Partition overlap."},
      {"slot 1 used with End unset", {{0, kNoEnd, 20}}, "Partition End Address exceeds device size."},
      {"slot 2 used with End unset", {{0, 29, 20}, {30, kNoEnd, 10}}, "Partition End Address exceeds device size."},
      {"End on the device's block count", {{0, kBlocks, 20}}, "Partition End Address exceeds device size."},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    Job job = UbootJob(c.slots, 2);
    job.socket(2).factoryBad = {3};
    const Result r = scheme_job::run(job);
    ASSERT_EQ(r.errors.size(), 1u) << r.summary();
    EXPECT_EQ(r.errors[0].code, 553u);
    EXPECT_EQ(r.errors[0].file, "BBMgr_MPF_Uboot");
    EXPECT_EQ(r.errors[0].message, c.message);
    for (const auto& o : r.operations) EXPECT_FALSE(o.ran) << scheme_job::OpName(o.op);
    for (int n = 1; n <= 4; ++n)
      bbt_model::ExpectRestErased(r, n, job.sockets[size_t(n - 1)].factoryBad, std::vector<bool>(kBlocks, false));
  }

  const std::vector<SlotSpec> slots = {{30, 59, 25}, {0xFFFFFFFF, 0xFFFFFFFF, 0}, {0, 29, 20}};
  Job job = UbootJob(slots, 2);
  job.socket(1).factoryBad = {3};
  job.socket(2).factoryBad = {10, 31, 45, 47};
  job.socket(4).factoryBad = {1, 59};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  for (int n = 1; n <= 4; ++n) CheckUbootDevice(job, r, n, {slots[0], slots[2]});
}

// A bad block anywhere in the last four blocks, or an image block skipped
// onto a table block, fails that socket only; with no socket left the
// power-up ends the job before anything is written.
TEST(UbootJobs, TableAreaRulesFailTheSocket) {
  const std::vector<SlotSpec> slots = {{0, 19, 10}, {40, 63, 20}};
  Job job = UbootJob(slots, 2);
  job.socket(1).factoryBad = {41, 42, 43};  // image block 59 would land on block 62
  job.socket(2).factoryBad = {5, 61};        // D-3 carries no table, yet fails
  job.socket(3).factoryBad = {63};
  job.socket(4).factoryBad = {7, 44};
  const Result r = scheme_job::run(job);
  EXPECT_TRUE(r.logged("Device failed due to image block mapped into table area: skt:3 blkNum:59")) << r.summary();
  EXPECT_TRUE(r.logged("Device failed due to bad block in table area: skt:2 blkNum:61"));
  EXPECT_TRUE(r.logged("Device failed due to bad block in table area: skt:1 blkNum:63"));
  for (int n = 1; n <= 3; ++n) EXPECT_TRUE(r.failed(n)) << n;
  EXPECT_FALSE(r.failed(4));
  for (const host::MisCompareReport& m : r.failures) {
    EXPECT_EQ(m.op, AlgorithmTypes::BBDETECT);
    EXPECT_EQ(m.address, 0u);
    EXPECT_EQ(m.data, 0u);
  }
  EXPECT_EQ(r.failures.size(), 3u) << r.summary();
  CheckUbootDevice(job, r, 4, slots);

  Job none = UbootJob(slots, 2);
  for (int n = 1; n <= 4; ++n) none.socket(n).factoryBad = {u32(59 + n)};
  const Result all = scheme_job::run(none);
  EXPECT_EQ(all.failedSockets, 0xF) << all.summary();
  ASSERT_EQ(all.errors.size(), 1u);
  EXPECT_EQ(all.errors[0].code, 553u);
  EXPECT_TRUE(all.operations[0].fatal);
  EXPECT_FALSE(all.op(scheme_job::Op::Program)->ran);
}

}  // namespace
