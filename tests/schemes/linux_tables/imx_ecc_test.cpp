// "Generic MPF NFC_IMX_ECC & BBT" (0xAD): whole four-socket jobs whose dumps
// are read back against the test's own slot walk and table page (the
// image's template with the bitmap, pattern and NFC Hamming codes
// recomputed by the reference encoders): fresh devices, kept devices whose
// table marks a block worn, an image without the template, and a socket
// short of blocks in the last slot.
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

constexpr u32 kImxEcc = 0xAD;
constexpr u32 kBlocks = 64;
const std::vector<slotstest::Slot> kSlots = {{0, 29, 24}, {30, 47, 12}, {48, 63, 16}};

// The table page: the template with the bitmap at 0-511, the pattern at
// 512-517 and the two Hamming codes, least significant byte first.
Bytes ImxEccTable(const Bytes& templ, const std::vector<u32>& bad) {
  Bytes page = templ;
  const Bytes bitmap = bbt_model::Bitmap(bad, 512);
  std::copy(bitmap.begin(), bitmap.end(), page.begin());
  const Bytes pattern = bbt_model::MainPattern(6);
  std::copy(pattern.begin(), pattern.end(), page.begin() + 512);
  const unsigned long sector = reference_codes::NaiveSector(bitmap);
  const unsigned long spare = reference_codes::NaiveSpare(Bytes(pattern.begin(), pattern.begin() + 3));
  for (int k = 0; k < 3; ++k) page[518 + k] = u8(sector >> (8 * k));
  for (int k = 0; k < 2; ++k) page[521 + k] = u8(spare >> (8 * k));
  return page;
}

Job ImxEccJob(bool withTemplate = true) {
  Job job;
  job.scheme = kImxEcc;
  job.badBlockMax = 8;
  job.settings["bad block detection"] = 2u;
  job.settings["Debug Messages in Eventlog"] = 1u;
  for (u32 n = 1; n <= 16; ++n) {
    const slotstest::Slot s = n <= kSlots.size() ? kSlots[n - 1] : slotstest::Slot{slotstest::kUnused, slotstest::kUnused, 0};
    const std::string p = "QMP Partition " + std::to_string(n);
    job.settings[p + " Start"] = s.start;
    job.settings[p + " End"] = s.end;
    job.settings[p + " Length"] = s.length;
  }
  job.image = scheme_job::MakeImage(job.geometry, kBlocks, 8);
  if (withTemplate) {
    const Bytes t = bbt_model::MainPattern(6);
    std::copy(t.begin(), t.end(), job.image.begin() + long(size_t(kBlocks - 1) * 64 * 2112));
  }
  return job;
}

// Slots 1 and 2 skipped from Start, the last slot in place (its listed
// blocks get nothing), its last block the table on the template page.
void CheckImxEccDevice(const Job& job, const Result& r, int n, const std::vector<u32>& bad) {
  SCOPED_TRACE("socket " + std::to_string(n));
  std::vector<bool> written(kBlocks, false);
  for (size_t k = 0; k + 1 < kSlots.size(); ++k)
    for (u32 j = 0; j < kSlots[k].length; ++j) {
      const u32 phys = bbt_model::NthGoodUp(bad, kSlots[k].start, j, kBlocks);
      written[phys] = true;
      bbt_model::ExpectImageBlock(job, r, n, kSlots[k].start + j, phys);
    }
  for (u32 l = kSlots[2].start; l + 1 < kBlocks; ++l) {
    if (bbt_model::Has(bad, l)) continue;
    written[l] = true;
    bbt_model::ExpectImageBlock(job, r, n, l, l);
  }
  EXPECT_EQ(r.page(n, kBlocks - 1, 0), ImxEccTable(bbt_model::ImagePage(job, kBlocks - 1, 0), bad));
  bbt_model::ExpectImageBlock(job, r, n, kBlocks - 1, kBlocks - 1, 1);
  written[kBlocks - 1] = true;
  bbt_model::ExpectRestErased(r, n, bad, written);
}

TEST(ImxEccJobs, FreshThenKeptDevices) {
  Job job = ImxEccJob();
  const std::array<std::vector<u32>, 4> bad = {{{3}, {5, 6, 7}, {}, {20, 33, 35}}};
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(bbt_model::RanWithPreProgram(r)) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  for (int n = 1; n <= 4; ++n) CheckImxEccDevice(job, r, n, bad[size_t(n - 1)]);
  EXPECT_EQ(r.page(2, kBlocks - 1, 0)[1], 0x03);

  // Kept devices: socket 3's table marks block 10 worn (code 10).
  Job again = ImxEccJob();
  for (int n = 1; n <= 4; ++n) {
    again.socket(n).factoryBad = bad[size_t(n - 1)];
    again.socket(n).contents = r.raw(n);
  }
  std::vector<u8>& kept = again.socket(3).contents;
  const size_t at = size_t(kBlocks - 1) * 64 * 2112 + 10 / 4;
  kept[at] = u8((kept[at] & ~(3u << 4)) | 2u << 4);
  const Result k = scheme_job::run(again);
  ASSERT_TRUE(bbt_model::RanWithPreProgram(k)) << k.summary();
  EXPECT_TRUE(k.failures.empty()) << k.summary();
  std::array<std::vector<u32>, 4> now = bad;
  now[2].push_back(10);
  for (int n = 1; n <= 4; ++n) CheckImxEccDevice(again, k, n, now[size_t(n - 1)]);
}

TEST(ImxEccJobs, MissingTemplateAndATableOnAnImageBlock) {
  const Result r = scheme_job::run(ImxEccJob(false));
  ASSERT_EQ(r.errors.size(), 1u) << r.summary();
  EXPECT_EQ(r.errors[0].code, 552u);
  EXPECT_EQ(r.errors[0].message, "Bbt0 Signature not found in image.bin");
  EXPECT_TRUE(r.logged("BB-TABLE not found in image.bin - 0"));

  // Block 63 bad on socket 1: the last slot has no spare block for it (the
  // table would also move onto block 62, which holds image block 62); that
  // socket is failed, the others are written.
  Job job = ImxEccJob();
  job.socket(1).factoryBad = {63};
  job.socket(2).factoryBad = {12};
  const Result m = scheme_job::run(job);
  EXPECT_TRUE(m.failed(1)) << m.summary();
  EXPECT_TRUE(m.logged("Not enough blocks in partition 2 on DUT1 \n")) << m.summary();
  EXPECT_TRUE(m.logged("Bad block table block holds image block 62 on DUT1")) << m.summary();
  for (int n = 2; n <= 4; ++n) {
    EXPECT_FALSE(m.failed(n));
    CheckImxEccDevice(job, m, n, job.sockets[size_t(n - 1)].factoryBad);
  }
}

}  // namespace
