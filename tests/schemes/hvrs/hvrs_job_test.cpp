// Whole four-socket jobs of "Skip MPF HVRS" on a 64-block device whose
// sockets have different factory bad blocks: the test places each data block
// on its socket's good block, puts its own list and status pages (its own CRC
// and BCH) in pages 0-3 of block 0, and reads every page of every socket
// against that.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/scheme_job.h"
#include "hvrs_model.h"
#include "job_check.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;

using slotstest::Slot;

using Bad = std::array<std::vector<u32>, 4>;  // by socket number - 1

Job HvrsJob(const std::vector<Slot>& slots, const Bad& bad) {
  Job job;
  job.scheme = 0xED;
  job.badBlockMax = 6;
  job.workSpaceBytes = 16896;
  job.image = scheme_job::MakeImage(job.geometry, 48, 0xED);
  job_check::SetSlots(job, slots, " Attribute");
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];
  return job;
}

void ExpectSocket(const Result& r, const Job& job, const std::vector<Slot>& slots, int n) {
  const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
  job_check::Expect e;
  e.place = job_check::SkipPlacement(job, n, slots);
  e.place[0] = 0;  // block 0 holds image block 0 whether or not a slot starts there
  const std::vector<u8> list = hvrs_model::ListPage(bad);
  const std::vector<u8> status = hvrs_model::StatusPage(u32(bad.size()));
  e.own = [&](u32 img, u32 pg) -> const std::vector<u8>* {
    if (img != 0 || pg >= 4) return nullptr;
    return pg < 3 ? &list : &status;
  };
  job_check::ExpectDevice(r, job, n, e);
  job_check::ExpectReadBack(r, job, n, e);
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
  job_check::ExpectCleanRun(r, 1);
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
