// A whole four-socket job of "BroadCom XOR Remapping" on a 128 MiB device
// (1024 blocks of 64 pages of 2048 + 64 bytes), whose window number of
// device block b is b XOR 0x3E0: the test walks each slot over the window
// numbers of its socket's bad blocks and puts each image block on the device
// block of its number, then reads every page of every socket against that.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "common/scheme_job.h"
#include "job_check.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;
using slotstest::Slot;

constexpr u32 kWindowXor = 0x3E0;
const std::vector<Slot> kSlots = {{0, 19, 16}, {20, 39, 16}};

std::map<u32, u32> WindowPlacement(const std::vector<u32>& bad) {
  std::set<u32> windowBad;
  for (u32 b : bad) windowBad.insert(b ^ kWindowXor);
  std::map<u32, u32> place;
  for (const Slot& s : kSlots) {
    u32 c = s.start;
    for (u32 l = s.start; l < s.start + s.length; ++l, ++c) {
      while (windowBad.count(c)) ++c;
      place[c ^ kWindowXor] = l;
    }
  }
  return place;
}

TEST(XorRemapJob, ImageBlocksLandOnTheDeviceBlocksOfTheirWindowNumbers) {
  Job job;
  job.scheme = 0x56;
  job.geometry = scheme_job::DefaultGeometry(1024);
  job.badBlockMax = 6;
  job.image = scheme_job::MakeImage(job.geometry, 40, 0x56);
  // Fresh devices: no erase needed.
  job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::Program, scheme_job::Op::Verify, scheme_job::Op::Read,
                    scheme_job::Op::PowerDown};
  job_check::SetSlots(job, kSlots);
  // Windows 5; 3 and 21; none; 22, 23 and one outside every slot (device block 5).
  const std::array<std::vector<u32>, 4> bad = {{{997}, {995, 1013}, {}, {5, 1014, 1015}}};
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];

  const Result r = scheme_job::run(job);
  job_check::ExpectCleanRun(r, 16);
  job_check::ExpectSockets(r, job, [&](int n) {
    job_check::Expect e;
    e.place = WindowPlacement(bad[size_t(n - 1)]);
    return e;
  });
}

}  // namespace
