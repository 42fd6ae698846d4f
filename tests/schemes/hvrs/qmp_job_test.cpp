// Whole four-socket jobs of the two Qualcomm partition subclasses on a
// 64-block device whose sockets have different factory bad blocks: with "bad
// block detection" set, "QMP with Special BB Mark" finds bad blocks by main
// bytes that are not 0xFF on the checked pages and leaves spare marks unread;
// "QMP with BRCM ECC" lays the image out as the Qualcomm scheme. The test
// places each data block on its socket's good block and reads every page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/scheme_job.h"
#include "job_check.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;
using slotstest::Slot;

const std::vector<Slot> kSlots = {{0, 19, 16}, {20, 39, 16}};

Job QmpJob(u32 id) {
  Job job;
  job.scheme = id;
  job.badBlockMax = 6;
  job.image = scheme_job::MakeImage(job.geometry, 40, id);
  job_check::SetSlots(job, kSlots);
  return job;
}

job_check::Expect Placement(const Job& job, int n) {
  job_check::Expect e;
  e.place = job_check::SkipPlacement(job, n, kSlots);
  return e;
}

struct MarkCase {
  const char* what;
  std::vector<std::pair<const char*, u32>> settings;
  std::array<u32, 4> markByte;   // main-area byte of the marks, by socket number - 1
  std::array<u32, 4> markPages;  // by socket number - 1
  // The checked run: its bytes are 0xFF in every image page checked, as on
  // good blocks of the target, so that the rescan at power down finds the
  // same bad blocks.
  u32 runFirst, runBytes, firstPage, pages;
  u32 busWidth = 8;  // 16: words high byte first in the dump
};

class SpecialMarkJob : public ::testing::TestWithParam<MarkCase> {};

TEST_P(SpecialMarkJob, MainAreaMarksMakeBlocksBadAndSpareMarksAreNotRead) {
  const MarkCase& c = GetParam();
  Job job = QmpJob(0xDB);
  if (c.busWidth == 16) {
    job.geometry.busWidth = 16;
    job.fpgaVersion = fpga::kind::kStandard;  // 16-bit jobs run on the standard FPGA
    job.image = scheme_job::MakeImage(job.geometry, 40, 0xDB);
  }
  job.settings["bad block detection"] = 1u;
  for (const auto& [name, v] : c.settings) job.settings[name] = v;
  const nand::Geometry& g = job.geometry;
  for (u32 blk = 0; blk < 40; ++blk)
    for (u32 pg = c.firstPage; pg < c.firstPage + c.pages; ++pg)
      std::fill_n(job.image.begin() + long((size_t(blk) * g.pagesPerBlock + pg) * g.pageBytes() + c.runFirst),
                  c.runBytes, 0xFF);
  const std::array<std::vector<u32>, 4> bad = {{{5}, {3, 21}, {}, {22, 30, 31}}};
  for (int n = 1; n <= 4; ++n) {
    job.socket(n).factoryBad = bad[size_t(n - 1)];
    job.socket(n).markBytes = {c.markByte[size_t(n - 1)]};
    job.socket(n).markPages = c.markPages[size_t(n - 1)];
  }
  // Socket 3's block 7 carries a mark in the spare area only: programmed as a
  // good block.
  job.socket(3).contents.assign(size_t(g.deviceBytes()), 0xFF);
  job.socket(3).contents[size_t(g.pageRow(7, 0)) * g.pageBytes() + g.mainBytes] = 0x00;

  const Result r = scheme_job::run(job);
  job_check::ExpectCleanRun(r, 16);
  EXPECT_TRUE(r.logged("BBM Use BBMARK_PAGECHECK BB mark style\n")) << r.summary();
  job_check::ExpectSockets(r, job, [&](int n) {
    job_check::Expect e = Placement(job, n);
    e.markBytes = {c.markByte[size_t(n - 1)]};
    e.markPages = c.markPages[size_t(n - 1)];
    return e;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Marks, SpecialMarkJob,
    ::testing::Values(MarkCase{"defaults: byte 0 of pages 0 and 1", {}, {0, 0, 0, 0}, {0x1, 0x2, 0x1, 0x3}, 0, 1, 0, 2},
                      MarkCase{"bytes 100-103 of pages 2-4",
                               {{"BBM location Page within Block", 2},
                                {"BBM location Pages", 3},
                                {"BBM location in Main Area", 100},
                                {"BBM bytes in Main Area", 4}},
                               {103, 103, 103, 103},
                               {0x4, 0x8, 0x10, 0x10},
                               100,
                               4,
                               2,
                               3},
                      // Words 10 and 11 (bytes 20-23); of word 11 only its low
                      // byte, byte 23, belongs to the run.
                      MarkCase{"16-bit: 3 bytes from word 10",
                               {{"BBM location in Main Area", 10}, {"BBM bytes in Main Area", 3}},
                               {20, 21, 23, 23},
                               {0x1, 0x2, 0x1, 0x3},
                               20,
                               4,
                               0,
                               2,
                               16}),
    [](const ::testing::TestParamInfo<MarkCase>& i) {
      return std::string(i.index == 0 ? "Defaults" : i.index == 1 ? "Moved" : "Wide");
    });

TEST(BrcmEccJob, LaysTheImageOutAsTheQualcommScheme) {
  Job job = QmpJob(0xE7);
  const std::array<std::vector<u32>, 4> bad = {{{}, {2, 3, 4}, {19, 20}, {39}}};
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];
  const Result r = scheme_job::run(job);
  job_check::ExpectCleanRun(r, 16);
  job_check::ExpectSockets(r, job, [&](int n) { return Placement(job, n); });
}

}  // namespace
