// Whole four-socket jobs of "Skip MPF HVRS" on a 64-block device whose
// sockets have different factory bad blocks: the test places each data block
// on its socket's good block, puts its own list and status pages (its own CRC
// and BCH) in pages 0-3 of block 0, and reads every page of every socket
// against that.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/scheme_job.h"
#include "hvrs_model.h"
#include "schemes/multipartition/slots_fixture.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;

using slotstest::kUnused;
using slotstest::NthGood;
using slotstest::Slot;

using Bad = std::array<std::vector<u32>, 4>;  // by socket number - 1

Job HvrsJob(const std::vector<Slot>& slots, const Bad& bad) {
  Job job;
  job.scheme = 0xED;
  job.badBlockMax = 6;
  job.workSpaceBytes = 16896;
  job.image = scheme_job::MakeImage(job.geometry, 48, 0xED);
  for (u32 j = 0; j < 16; ++j) {
    const Slot s = j < slots.size() ? slots[j] : Slot{kUnused, kUnused, 0};
    const std::string name = "QMP Partition " + std::to_string(j + 1);
    job.settings[name + " Start"] = s.start;
    job.settings[name + " End"] = s.end;
    job.settings[name + " Length"] = s.length;
    job.settings[name + " Attribute"] = j;
  }
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];
  return job;
}

void ExpectSocket(const Result& r, const Job& job, const std::vector<Slot>& slots, int n) {
  SCOPED_TRACE("socket " + std::to_string(n));
  const nand::Geometry& g = job.geometry;
  const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
  std::map<u32, u32> place;  // device block -> image block
  place[0] = 0;              // block 0 holds image block 0 whether or not a slot starts there
  for (const Slot& s : slots)
    for (u32 j = 0; j < s.length; ++j) place[NthGood(bad, s.start, j)] = s.start + j;
  const std::vector<u8> list = hvrs_model::ListPage(bad);
  const std::vector<u8> status = hvrs_model::StatusPage(u32(bad.size()));
  for (u32 blk = 0; blk < g.blocks; ++blk) {
    const bool isBad = std::find(bad.begin(), bad.end(), blk) != bad.end();
    const auto at = place.find(blk);
    ASSERT_FALSE(isBad && at != place.end()) << "data on bad block " << blk;
    for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
      std::vector<u8> want(g.pageBytes(), 0xFF);
      if (at != place.end() && at->second == 0 && pg < 4) {
        want = pg < 3 ? list : status;
      } else if (at != place.end()) {
        const u8* src = job.image.data() + (size_t(at->second) * g.pagesPerBlock + pg) * g.pageBytes();
        want.assign(src, src + g.pageBytes());
      } else if (isBad && pg == 0) {
        want[g.mainBytes] = 0x00;
      }
      ASSERT_EQ(r.page(n, blk, pg), want) << "block " << blk << " page " << pg;
    }
  }
  // Read back: the data blocks' image pages (block 0's first four pages are
  // the socket's own).
  const std::vector<u8>& back = r.readBack[size_t(n - 1)];
  const size_t page = g.pageBytes();
  for (const auto& [dev, img] : place) {
    for (u32 pg = img == 0 ? 4 : 0; pg < g.pagesPerBlock; ++pg) {
      const size_t off = (size_t(img) * g.pagesPerBlock + pg) * page;
      ASSERT_GE(back.size(), off + page);
      ASSERT_TRUE(std::equal(back.begin() + long(off), back.begin() + long(off + page), job.image.begin() + long(off)))
          << "image block " << img << " page " << pg << " from device block " << dev;
    }
  }
}

struct HvrsCase {
  const char* what;
  std::vector<Slot> slots;
};

class HvrsJobs : public ::testing::TestWithParam<HvrsCase> {};

TEST_P(HvrsJobs, PagesAndDataLandPerSocket) {
  const HvrsCase& c = GetParam();
  const Bad bad = {{{5}, {3, 21, 22}, {}, {1, 30, 33, 40, 41, 42}}};
  const Job job = HvrsJob(c.slots, bad);
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  EXPECT_EQ(r.sectorTableUpdates, 1u);
  EXPECT_TRUE(r.fpgaViolations.empty()) << r.fpgaViolations.front();
  for (int n = 1; n <= 4; ++n) {
    EXPECT_TRUE(r.deviceViolations[size_t(n - 1)].empty()) << r.deviceViolations[size_t(n - 1)].front();
    ExpectSocket(r, job, c.slots, n);
  }
}

INSTANTIATE_TEST_SUITE_P(Slots, HvrsJobs,
                         ::testing::Values(HvrsCase{"slot 1 from block 0", {{0, 19, 16}, {20, 47, 20}}},
                                           HvrsCase{"slot 1 from block 1", {{1, 20, 16}, {24, 47, 16}}}),
                         [](const ::testing::TestParamInfo<HvrsCase>& i) { return i.index == 0 ? "FromBlock0" : "FromBlock1"; });

TEST(HvrsJob, TooSmallAWorkSpaceEndsTheJob) {
  Job job = HvrsJob({{0, 19, 16}}, {});
  job.workSpaceBytes = 16895;
  const Result r = scheme_job::run(job);
  ASSERT_FALSE(r.errors.empty());
  EXPECT_EQ(r.errors[0].code, 545u);
  EXPECT_EQ(r.errors[0].message, "Work Space not large enough, check Database !!!");
}

}  // namespace
