// The test's reading of a socket after a whole job: every page of every
// block against where the test put the image's blocks, the pages the scheme
// writes of its own, and the factory marks of bad blocks; and the read-back
// of the image's blocks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/scheme_job.h"
#include "schemes/multipartition/slots_fixture.h"

namespace job_check {

// The sixteen "QMP Partition N ..." slots of a job, those past `slots`
// unused; with a fourth field when `extra` is given (its value N - 1).
inline void SetSlots(scheme_job::Job& job, const std::vector<slotstest::Slot>& slots, const char* extra = nullptr) {
  for (u32 j = 0; j < 16; ++j) {
    const slotstest::Slot s = j < slots.size() ? slots[j] : slotstest::Slot{slotstest::kUnused, slotstest::kUnused, 0};
    const std::string name = "QMP Partition " + std::to_string(j + 1);
    job.settings[name + " Start"] = s.start;
    job.settings[name + " End"] = s.end;
    job.settings[name + " Length"] = s.length;
    if (extra != nullptr) job.settings[name + extra] = j;
  }
}

// Per socket: slot by slot, the slot's image blocks on its good blocks from Start on.
inline std::map<u32, u32> SkipPlacement(const scheme_job::Job& job, int n, const std::vector<slotstest::Slot>& slots) {
  std::map<u32, u32> place;
  const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
  for (const slotstest::Slot& s : slots)
    for (u32 j = 0; j < s.length; ++j) place[slotstest::NthGood(bad, s.start, j)] = s.start + j;
  return place;
}

struct Expect {
  std::map<u32, u32> place;  // device block -> image block it holds
  // The factory mark of a bad block: these page bytes are 0x00 on the pages
  // of markPages (empty = spare byte 0).
  std::vector<u32> markBytes;
  u32 markPages = 0x1;
  // A page of an image block that the scheme writes instead of the image's
  // (nullptr = the image's page).
  std::function<const std::vector<u8>*(u32 image_block, u32 page)> own;
};

inline void ExpectDevice(const scheme_job::Result& r, const scheme_job::Job& job, int n, const Expect& e) {
  SCOPED_TRACE("socket " + std::to_string(n));
  const nand::Geometry& g = job.geometry;
  const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
  std::vector<u32> marks = e.markBytes;
  if (marks.empty()) marks = {g.mainBytes};
  for (u32 blk = 0; blk < g.blocks; ++blk) {
    const bool isBad = std::find(bad.begin(), bad.end(), blk) != bad.end();
    const auto at = e.place.find(blk);
    ASSERT_FALSE(isBad && at != e.place.end()) << "data on bad block " << blk;
    for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
      std::vector<u8> want(g.pageBytes(), 0xFF);
      const std::vector<u8>* own = at != e.place.end() && e.own ? e.own(at->second, pg) : nullptr;
      if (own != nullptr) {
        want = *own;
      } else if (at != e.place.end()) {
        const u8* src = job.image.data() + (size_t(at->second) * g.pagesPerBlock + pg) * g.pageBytes();
        want.assign(src, src + g.pageBytes());
      } else if (isBad && pg < 32 && (e.markPages >> pg & 1)) {
        for (u32 m : marks) want[m] = 0x00;
      }
      ASSERT_EQ(r.page(n, blk, pg), want)
          << "block " << blk << " page " << pg
          << (at != e.place.end() ? " (image block " + std::to_string(at->second) + ")" : std::string(isBad ? " (bad)" : ""));
    }
  }
}

// The image's pages of each placed block, read back from the socket.
inline void ExpectReadBack(const scheme_job::Result& r, const scheme_job::Job& job, int n, const Expect& e) {
  const nand::Geometry& g = job.geometry;
  const std::vector<u8>& back = r.readBack[size_t(n - 1)];
  const size_t page = g.pageBytes();
  for (const auto& [dev, img] : e.place) {
    for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
      if (e.own && e.own(img, pg) != nullptr) continue;
      const size_t off = (size_t(img) * g.pagesPerBlock + pg) * page;
      ASSERT_GE(back.size(), off + page) << "socket " << n;
      ASSERT_TRUE(std::equal(back.begin() + long(off), back.begin() + long(off + page), job.image.begin() + long(off)))
          << "socket " << n << " image block " << img << " page " << pg << " from device block " << dev;
    }
  }
}

// A job every operation of which passed, no socket failed, with the scheme's
// commits and no FPGA violation.
inline void ExpectCleanRun(const scheme_job::Result& r, u32 commits) {
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  EXPECT_EQ(r.sectorTableUpdates, commits);
  EXPECT_TRUE(r.fpgaViolations.empty()) << r.fpgaViolations.front();
}

// Every socket's pages and read-back against the placement the test gives.
inline void ExpectSockets(const scheme_job::Result& r, const scheme_job::Job& job,
                          const std::function<Expect(int socket)>& expect) {
  for (int n = 1; n <= 4; ++n) {
    const Expect e = expect(n);
    ExpectDevice(r, job, n, e);
    ExpectReadBack(r, job, n, e);
  }
}

}  // namespace job_check
