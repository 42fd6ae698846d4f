// "Multi-Partition w NFC an BBT" (0xA0): whole four-socket jobs on 8- and
// 16-bit devices whose dumps are read back against the test's own slot walk
// and table page (bitmap, pattern, NFC parity recomputed by the reference
// encoder), the sockets it fails, and the set-ups it refuses.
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

constexpr u32 kLinBbt = 0xA0;

// The table page of a socket: bitmap at 0-511, pattern at 512, the parity of
// bytes 0-518 at 519-527, 0xFF after.
Bytes LinBbtTable(const std::vector<u32>& bad, const nand::Geometry& g) {
  Bytes page(g.pageBytes(), 0xFF);
  const Bytes bitmap = bbt_model::Bitmap(bad, g.blocks / 4);
  std::copy(bitmap.begin(), bitmap.end(), page.begin());
  const Bytes pattern = g.busWidth == 16 ? Hex("62 42 30 74 FF 01 ") : bbt_model::MainPattern(7);
  std::copy(pattern.begin(), pattern.end(), page.begin() + 512);
  const Bytes sector = bbt_model::NfcSector(Bytes(page.begin(), page.begin() + 512), Bytes(page.begin() + 512, page.begin() + 519));
  std::copy(sector.begin(), sector.end(), page.begin());
  return page;
}

struct SlotSpec {
  u32 start, end, length;
};

Job LinBbtJob(const nand::Geometry& g, const std::vector<SlotSpec>& slots) {
  Job job;
  job.scheme = kLinBbt;
  job.geometry = g;
  job.badBlockMax = 8;
  for (u32 n = 1; n <= 16; ++n) {
    const SlotSpec s = n <= slots.size() ? slots[n - 1] : SlotSpec{0xFFFFFFFF, 0xFFFFFFFF, 0};
    const std::string p = "QMP Partition " + std::to_string(n);
    job.settings[p + " Start"] = s.start;
    job.settings[p + " End"] = s.end;
    job.settings[p + " Length"] = s.length;
  }
  job.image = scheme_job::MakeImage(g, g.blocks, 5);
  // a factory bad block carries its mark at both positions of the mark list
  const std::vector<u32> marks = g.busWidth == 16 ? std::vector<u32>{g.mainBytes, g.mainBytes + 1, g.mainBytes + 10, g.mainBytes + 11}
                                                  : std::vector<u32>{g.mainBytes, g.mainBytes + 53};
  for (scheme_job::Socket& s : job.sockets) s.markBytes = marks;
  // the table page's pattern and parity lie on the mark positions of a
  // 528-byte page: the host does not reject them as marks in the data
  if (g.pageBytes() == 528) job.settings["Check BB Marker In DataFile"] = 0u;
  return job;
}

// Each slot's image blocks on its good blocks from Start; from the table
// block on, page 0 of each of them the socket's table; nothing else written
// but the zero-filled bad blocks. Pages from `pages` on are not compared.
void CheckLinBbtDevice(const Job& job, const Result& r, int n, const std::vector<SlotSpec>& slots, u32 tableFrom,
                       u32 pages = 0xFFFFFFFF) {
  SCOPED_TRACE("socket " + std::to_string(n));
  const nand::Geometry& g = job.geometry;
  const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
  std::vector<bool> written(g.blocks, false);
  for (const SlotSpec& s : slots)
    for (u32 j = 0; j < s.length; ++j) {
      const u32 l = s.start + j, phys = bbt_model::NthGoodUp(bad, s.start, j, g.blocks);
      written[phys] = true;
      if (l >= tableFrom)
        EXPECT_EQ(r.page(n, phys, 0), LinBbtTable(bad, g)) << "block " << l;
      else
        EXPECT_EQ(r.page(n, phys, 0), bbt_model::ImagePage(job, l, 0)) << "block " << l;
      if (pages > 1) bbt_model::ExpectImageBlock(job, r, n, l, phys, 1);
    }
  for (u32 b = 0; b < g.blocks && pages > 1; ++b) {
    if (!written[b] && !bbt_model::Has(bad, b)) {
      EXPECT_TRUE(r.blockErased(n, b)) << b;
    }
  }
}

TEST(LinBbtJobs, TablesInPageZeroOfTheLastSlotsBlocks) {
  struct Case {
    const char* what;
    nand::Geometry g;
  } cases[] = {{"2048 + 64, 8-bit", scheme_job::DefaultGeometry(64)}, {"512 + 16, 16-bit", scheme_job::SmallPage16(64)}};
  const std::vector<SlotSpec> slots = {{0, 19, 16}, {20, 39, 16}, {40, 55, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = LinBbtJob(c.g, slots);
    job.socket(1).factoryBad = {5, 6, 7};
    job.socket(2).factoryBad = {21, 41};
    job.socket(4).factoryBad = {2, 30, 40, 45};
    const Result r = scheme_job::run(job);
    ASSERT_TRUE(r.passed()) << r.summary();
    EXPECT_TRUE(r.failures.empty()) << r.summary();
    for (int n = 1; n <= 4; ++n) CheckLinBbtDevice(job, r, n, slots, 40, 0xFFFFFFFF);
    if (c.g.busWidth == 8) {
      // blocks 5-7: byte 1 = 03 and the sector's parity
      const Bytes t = r.page(1, 40, 0);
      EXPECT_EQ(t[1], 0x03);
      EXPECT_EQ(Bytes(t.begin() + 512, t.begin() + 528), Hex("42 62 74 30 01 FF FF 5F 6A 65 7F 45 15 3A 51 B3 "));
    }
  }
}

// A socket with more bad blocks than the maximum is failed at power-up and
// gets no table; with one slot in use no table is written anywhere.
TEST(LinBbtJobs, FailedSocketAndSingleSlot) {
  const std::vector<SlotSpec> slots = {{0, 19, 8}, {20, 49, 10}};
  Job job = LinBbtJob(scheme_job::DefaultGeometry(64), slots);
  job.socket(3).factoryBad = {1, 3, 5, 7, 9, 11, 13, 15, 17};  // nine, the maximum is eight
  job.socket(2).factoryBad = {22};
  const Result r = scheme_job::run(job);
  EXPECT_TRUE(r.failed(3)) << r.summary();
  EXPECT_TRUE(r.logged("Found too many bad blocks: 9, on DUT3, max allowed is 8 \n")) << r.summary();
  for (int n : {1, 2, 4}) {
    EXPECT_FALSE(r.failed(n));
    CheckLinBbtDevice(job, r, n, slots, 20);
  }
  for (u32 b = 0; b < 64; ++b) EXPECT_TRUE(r.pageErased(3, b, 1)) << b;

  const std::vector<SlotSpec> one = {{0, 40, 30}};
  Job single = LinBbtJob(scheme_job::DefaultGeometry(64), one);
  single.socket(4).factoryBad = {4};
  const Result s = scheme_job::run(single);
  ASSERT_TRUE(s.passed()) << s.summary();
  for (int n = 1; n <= 4; ++n) CheckLinBbtDevice(single, s, n, one, 64);
}

// The table takes page 0 of every block from the last used slot's Start on:
// a slot whose data lies there (slots not ascending), or slots sharing
// blocks, are refused before anything is written; a slot there with no data
// is placed with the others.
TEST(LinBbtJobs, SlotsWhoseDataTheTableOrAnotherSlotWouldTakeAreRefused) {
  const std::vector<std::vector<SlotSpec>> refused = {
      {{20, 39, 16}, {0, 19, 16}},               // the table from block 0 over slot 1's data
      {{40, 55, 4}, {0, 19, 16}, {20, 39, 16}},  // from block 20 over slot 1's data
      {{0, 29, 10}, {20, 39, 10}},               // ranges meet
  };
  for (const std::vector<SlotSpec>& slots : refused) {
    SCOPED_TRACE(std::to_string(slots.back().start) + " last");
    Job job = LinBbtJob(scheme_job::DefaultGeometry(64), slots);
    job.socket(2).factoryBad = {3};
    scheme_job::ExpectRefused(job, scheme_job::run(job), "BBMgr_NFC_GMPF_LinBBT", "Partition overlap.");
  }

  // a slot above the table's block that holds no data loses nothing there
  const std::vector<SlotSpec> empty_above = {{40, 55, 0}, {0, 19, 16}, {20, 39, 16}};
  Job job = LinBbtJob(scheme_job::DefaultGeometry(64), empty_above);
  job.socket(2).factoryBad = {3, 22};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  for (int n = 1; n <= 4; ++n) CheckLinBbtDevice(job, r, n, empty_above, 20);
}

struct LinBbtRefusals : slotstest::Fixture {};

TEST_F(LinBbtRefusals, DevicesAndSlotsItCannotServe) {
  struct Case {
    const char* what;
    u32 blocks;
    SlotSpec slot;
    const char* message;
  } cases[] = {
      {"4096 blocks", 4096, {0, 99, 10}, "Bad block manager does not support tables of more than 2048 blocks."},
      {"End on the device's block count", 1024, {0, 1024, 10}, "Partition End Address exceeds device size."},
      {"Start on the device's block count", 1024, {1024, 1023, 0}, "Partition Start Address is invalid value."},
      {"Start + Length past the device", 1024, {1000, 1023, 30}, "Partition Length is invalid value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    params.dev_blocks = params.img_blocks = c.blocks;
    SetSlots({{c.slot.start, c.slot.end, c.slot.length}});
    Make(kLinBbt);
    const host::ErrorReport e = ErrorOf([&] { scheme->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.file, "BBMgr_NFC_GMPF_LinBBT");
  }
}

}  // namespace
