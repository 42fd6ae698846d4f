// Whole jobs of the paired table scheme (0xB7) on four sockets whose factory
// bad blocks differ, on 4096 blocks of 128 pages of 4096 + 128 bytes with
// the table partition at block 8: the test places every pair, patches the
// table pages and recomputes their sector codes on its own (table_model.h)
// and reads the devices back. The program range ends at dev - F: a free
// area of 4072 blocks keeps it to the table and eight data blocks (and
// fills the free-pair list to its 256 entries).
#include <gtest/gtest.h>

#include <algorithm>

#include "common/scheme_job.h"
#include "table_model.h"

namespace partition_test {
namespace {

using scheme_job::Job;
using scheme_job::Result;

bool IsBad(const std::vector<u32>& bad, u32 b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); }

TEST(TableJob, TablePagesCarryEachSocketsPairs) {
  TableSettings s;
  s.t = 8;
  s.f = 4072;
  constexpr u32 kImageBlocks = 24;  // the table (8-15) and eight data blocks
  Job job;
  job.scheme = 0xB7;
  job.geometry.mainBytes = 4096;
  job.geometry.spareBytes = 128;
  job.geometry.pagesPerBlock = s.ppb;
  job.geometry.blocks = s.dev;
  job.settings["SPWT:Table Partition Start Block"] = s.t;
  job.settings["SPWT:Table Partition Block Number"] = u32(16);
  job.settings["SPWT:Free Block Numer"] = s.f;
  job.image = scheme_job::MakeImage(job.geometry, kImageBlocks);
  job.socket(2).factoryBad = {9};                // the table's first pair
  job.socket(3).factoryBad = {100, 101, 3000};   // one pair both bad
  job.socket(4).factoryBad = {5, 13, 300};       // below T, in the table, in the free area
  job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::Erase, scheme_job::Op::Program,
                    scheme_job::Op::Verify, scheme_job::Op::PowerDown};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  EXPECT_EQ(r.programCount, kImageBlocks);

  const u32 pageBytes = job.geometry.pageBytes();
  for (int socket = 1; socket <= 4; ++socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    const std::vector<u32>& bad = job.sockets[socket - 1].factoryBad;
    const SocketTable table = TableOf(s, bad);
    std::vector<bool> holds(s.dev, false);
    for (u32 log = s.t; log < kImageBlocks; ++log) {
      const u32 phys = table.map[log];
      holds[phys] = true;
      for (u32 pg = 0; pg < s.ppb; ++pg) {
        const size_t at = (size_t(log) * s.ppb + pg) * pageBytes;
        std::vector<u8> want(job.image.begin() + at, job.image.begin() + at + pageBytes);
        if (log < s.t + 8) want = PatchedPage(s, want, TableFields(s, log, pg, table));
        if (r.page(socket, phys, pg) != want) {
          ADD_FAILURE() << "logical " << log << " page " << pg << " on block " << phys;
          break;
        }
      }
    }
    // Partition 0 and everything past the image stay erased.
    for (u32 b = 0; b < s.dev; ++b)
      if (!holds[b] && !IsBad(bad, b)) {
        ASSERT_TRUE(r.blockErased(socket, b)) << "block " << b;
      }
  }
  // Two spot checks of the model: socket 2's table moved one pair on,
  // socket 4 has one bad pair in the table partition and one in the free area.
  EXPECT_EQ(TableOf(s, job.sockets[1].factoryBad).map[8], 10u);
  EXPECT_EQ(PairPlaced(8, job.sockets[1].factoryBad, s.t), 10u);
  EXPECT_EQ(TableOf(s, job.sockets[3].factoryBad).badPairBlocks, 4u);
  EXPECT_EQ(TableOf(s, job.sockets[3].factoryBad).freePairs, 2034u);
}

TEST(TableJob, ThisBuildsPageEndsTheJob) {
  Job job;
  job.scheme = 0xB7;
  job.image = scheme_job::MakeImage(job.geometry, 4);
  const Result r = scheme_job::run(job);
  ASSERT_EQ(r.errors.size(), 1u) << r.summary();
  EXPECT_EQ(r.errors[0].code, 553u);
  EXPECT_EQ(r.errors[0].message, "Main area below 4096 bytes: the table pages do not fit.");
  EXPECT_EQ(r.errors[0].file, "BBMgr_Skip_Partition_Table");
}

}  // namespace
}  // namespace partition_test
