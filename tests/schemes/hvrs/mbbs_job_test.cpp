// A whole four-socket job of "Multi bad block scheme multi partition style"
// on a 64-block device whose sockets have different factory bad blocks, with
// one slot in each zone: the test puts identity-zone blocks on their own
// number where good, pair-zone blocks on their own number where the pair is
// good, skip-zone blocks on the slot's good blocks, and reads every page of
// every socket against that (after a blank check that looks only at the
// sockets that get data).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/scheme_job.h"
#include "job_check.h"

namespace {

using scheme_job::Job;
using scheme_job::Op;
using scheme_job::Result;

struct MbbsSlot {
  u32 start, length, size;
};

// Identity slot 0 (blocks 0-7, data 0-3), pair slot 1 (8-15, data 8-13), skip
// slot 2 (16-39, data 16-31).
const std::vector<MbbsSlot> kSlots = {{0, 4, 8}, {8, 6, 8}, {16, 16, 24}};

std::map<u32, u32> ZonePlacement(const std::vector<u32>& bad) {
  auto isBad = [&](u32 b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); };
  std::map<u32, u32> place;
  const MbbsSlot& id = kSlots[0];
  for (u32 b = id.start; b < id.start + id.length; ++b)
    if (!isBad(b)) place[b] = b;
  const MbbsSlot& pair = kSlots[1];
  for (u32 b = pair.start; b < pair.start + pair.length; ++b)
    if (!isBad(b & ~1u) && !isBad(b | 1u)) place[b] = b;
  const MbbsSlot& skip = kSlots[2];
  for (u32 j = 0; j < skip.length; ++j) place[slotstest::NthGood(bad, skip.start, j)] = skip.start + j;
  return place;
}

TEST(MbbsJob, ThreeZonesLandPerSocket) {
  Job job;
  job.scheme = 0xF3;
  job.badBlockMax = 6;
  job.image = scheme_job::MakeImage(job.geometry, 40, 0xF3);
  job.operations = {Op::PowerUp, Op::BlankCheck, Op::Erase, Op::Program, Op::Verify, Op::Read, Op::PowerDown};
  for (u32 j = 0; j < kSlots.size(); ++j) {
    const std::string n = "ALG_MBBS: Partition " + std::to_string(j);
    job.settings[n + " Start"] = kSlots[j].start;
    job.settings[n + " Length"] = kSlots[j].length;
    job.settings[n + " Size"] = kSlots[j].size;
  }
  // Identity block 2; pair block 11 (its partner 10 stays empty); skip blocks
  // 18 and 21; all three zones on socket 4.
  const std::array<std::vector<u32>, 4> bad = {{{2}, {11}, {18, 21}, {3, 12, 30, 31}}};
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];

  const Result r = scheme_job::run(job);
  job_check::ExpectCleanRun(r, 16);
  job_check::ExpectSockets(r, job, [&](int n) {
    job_check::Expect e;
    e.place = ZonePlacement(bad[size_t(n - 1)]);
    return e;
  });
}

}  // namespace
