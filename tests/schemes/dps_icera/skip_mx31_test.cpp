// Skip_MX31 whole jobs: four sockets with differing factory bad blocks; each
// dump is checked against the layout worked out by the test from the bad
// lists (two-part map, descriptor fields, Hamming codes by the reference
// encoders), and the set-up errors of the scheme.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/scheme_job.h"
#include "dps_model.h"
#include "schemes/codes/reference_codes.h"

namespace {

using dps_model::Bytes;
using dps_model::Entry;
using scheme_job::Job;
using scheme_job::Result;

constexpr u32 kScheme = 0x86;
constexpr u32 kBlocks = 32;
constexpr u32 kBadMax = 6;
constexpr u32 kGap = 16;
constexpr u32 kCopyPages = 8;
constexpr u32 kWorkSpace = 84480;

// Entries of every sort: translated bottom-up, empty (kind 255), in the
// unmapped range (26-27), top-down, past the 512-byte boundary, past the
// device end, in the room below the last four (22-25).
const std::vector<Entry> kEntries = {
    {1, 5},   {255, 9}, {2, 27}, {0, 30}, {255, 4}, {255, 8}, {255, 12}, {255, 1},
    {6, 0},   {3, 20},  {4, 200}, {255, 3}, {7, 23}, {255, 2}, {255, 6}, {5, 31},
};

const std::array<std::vector<u32>, 4> kBad = {{{}, {31}, {3, 10, 29}, {1, 2, 20, 30, 31}}};

Job DescriptorJob() {
  Job job;
  job.scheme = kScheme;
  job.geometry = scheme_job::DefaultGeometry(kBlocks);
  job.badBlockMax = kBadMax;
  job.workSpaceBytes = kWorkSpace;
  job.image = scheme_job::MakeImage(job.geometry, kBlocks, 3);
  dps_model::LayDescriptor(dps_model::ImagePage(job.image, job.geometry, kBlocks - 4, 0), kGap, 0x1234, 77, kEntries);
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = kBad[size_t(n - 1)];
  return job;
}

u32 Map(u32 l, const std::vector<u32>& bad) { return dps_model::TwoPartMap(l, bad, kBlocks, kBadMax); }

// The socket's copy of pages 0-7: the template patched, codes recomputed.
Bytes ExpectedCopy(const Job& job, const std::vector<u32>& bad) {
  const nand::Geometry& g = job.geometry;
  const u8* at = job.image.data() + size_t(g.pageRow(kBlocks - 4, 0)) * g.pageBytes();
  Bytes copy(at, at + size_t(kCopyPages) * g.pageBytes());
  dps_model::Put32(&copy[52], Map(kBlocks - kBadMax - 4, bad));
  dps_model::Put32(&copy[68], u32(bad.size()));
  for (u32 j = 0; j < 16; ++j) {
    const Entry& e = kEntries[j];
    if (e.kind != 255 && e.block < kBlocks) dps_model::Put32(&copy[dps_model::BlockAt(j, kGap)], Map(e.block, bad));
  }
  for (u32 n = 0; n < 12; ++n) {
    u8* s = &copy[n * 528];
    const unsigned long code = reference_codes::NaiveSector(Bytes(s, s + 512));
    const unsigned long spare = reference_codes::NaiveSpare(Bytes(s + 512, s + 515));
    for (int k = 0; k < 3; ++k) s[518 + k] = u8(code >> (8 * k));
    s[521] = u8(spare);
    s[522] = u8(spare >> 8);
  }
  return copy;
}

TEST(SkipMx31Job, EachSocketHoldsItsMappedImageAndItsPatchedDescriptor) {
  const Job job = DescriptorJob();
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  EXPECT_EQ(r.programCount, kBlocks);
  EXPECT_EQ(r.readCount, kBlocks);

  // Program enables: on below D - max - 4 and for the last four, once each.
  std::vector<host::SectorEnableCall> enables;
  for (u32 b = 0; b < kBlocks; ++b) enables.push_back({1, b, b < kBlocks - kBadMax - 4 || b >= kBlocks - 4});
  EXPECT_EQ(r.sectorEnableCalls, enables);
  EXPECT_EQ(r.sectorTableUpdates, 1u);

  const nand::Geometry& g = job.geometry;
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& bad = kBad[size_t(n - 1)];
    const Bytes copy = ExpectedCopy(job, bad);
    std::vector<long> holder(kBlocks, -1);
    for (u32 l = 0; l < kBlocks; ++l)
      if (l < kBlocks - kBadMax - 4 || l >= kBlocks - 4) holder[Map(l, bad)] = long(l);
    ASSERT_NO_FATAL_FAILURE(dps_model::ExpectDump(r, n, holder, bad, [&](u32 l, u32 pg) {
      if (l < kBlocks - 4 || pg >= kCopyPages) return dps_model::ImagePageOf(job, l, pg);
      return Bytes(copy.begin() + long(pg) * g.pageBytes(), copy.begin() + long(pg + 1) * g.pageBytes());
    }));
    // Read back: every programmed logical block as programmed.
    const Bytes& back = r.readBack[size_t(n - 1)];
    ASSERT_EQ(back.size(), size_t(kBlocks) * g.blockBytes());
    for (u32 l = 0; l < kBlocks; ++l) {
      if (!(l < kBlocks - kBadMax - 4 || l >= kBlocks - 4)) continue;
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
        const Bytes want = r.page(n, Map(l, bad), pg);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), back.begin() + long(g.pageRow(l, pg)) * g.pageBytes()))
            << "logical " << l << " page " << pg;
      }
    }
  }
  // The fields that the test's map fixes, spelt out for the sockets whose
  // cases the layout names: none bad, last block bad.
  const auto field = [&](int n, u32 blk, u32 at) { return dps_model::Get32(r.page(n, blk, 0).data() + at); };
  EXPECT_EQ(field(1, kBlocks - 1, 52), kBlocks - kBadMax - 4);
  EXPECT_EQ(field(1, kBlocks - 1, 68), 0u);
  EXPECT_EQ(field(1, kBlocks - 1, dps_model::BlockAt(3, kGap)), 30u);
  EXPECT_EQ(field(2, kBlocks - 2, dps_model::BlockAt(3, kGap)), 29u);  // logical 30 one down
  EXPECT_EQ(field(2, kBlocks - 2, dps_model::BlockAt(15, kGap)), 30u);
  EXPECT_EQ(field(3, 28, dps_model::BlockAt(2, kGap)), dps_model::kNone);  // unmapped range
  EXPECT_EQ(field(3, 28, dps_model::BlockAt(1, kGap)), 9u);                // kind 255 kept
  EXPECT_EQ(field(4, 29, dps_model::BlockAt(10, kGap)), 200u);             // past the device
}

// Set-up errors: the job stops at Initialize with the scheme's report.
TEST(SkipMx31Job, SetUpErrors) {
  struct Case {
    const char* what;
    std::function<void(Job&)> change;
    u32 code;
    const char* message;  // nullptr: no text
  } cases[] = {
      {"signature byte 3 wrong", [](Job& j) { dps_model::ImagePage(j.image, j.geometry, kBlocks - 4, 0)[3] = 0x41; }, 40,
       nullptr},
      {"work space one byte short", [](Job& j) { j.workSpaceBytes = kWorkSpace - 1; }, 545,
       "Work Space not large enough, check Database !!!"},
      {"no work space", [](Job& j) { j.workSpaceBytes = 0; }, 545, "Work Space not large enough, check Database !!!"},
      {"image ends inside the template",
       [](Job& j) { j.image.resize(size_t(j.geometry.pageRow(kBlocks - 4, 7)) * j.geometry.pageBytes() + 100); }, 40,
       nullptr},
      {"4096 + 224 pages", [](Job& j) {
         j.geometry = scheme_job::Page4096(224, kBlocks);
         j.image = scheme_job::MakeImage(j.geometry, kBlocks);
       },
       553, "Only 2048 + 64 bytes page devices supported by this BBM"},
      {"marker offset 1 on 4096-byte main areas", [](Job& j) {
         j.geometry = scheme_job::Page4096(224, kBlocks);
         j.image = scheme_job::MakeImage(j.geometry, kBlocks);
         j.settings["Bad Block Marker Offset"] = u32{1};
       },
       553, "Invalid setting for \"BB Marker Offset\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = DescriptorJob();
    job.operations = {scheme_job::Op::PowerUp};
    c.change(job);
    const Result r = scheme_job::run(job);
    ASSERT_EQ(r.errors.size(), 1u) << r.summary();
    EXPECT_EQ(r.errors[0].code, c.code);
    EXPECT_EQ(r.errors[0].file, "BBMgr_Skip_MX31");
    EXPECT_EQ(r.errors[0].hasMessage, c.message != nullptr);
    if (c.message) {
      EXPECT_EQ(r.errors[0].message, c.message);
    }
  }
}

// "Bad Block Marker Offset" 1 moves the mark the scan reads to spare byte 48.
TEST(SkipMx31Job, MarkerOffsetOneReadsTheMarkAtSpareByte48) {
  struct Case {
    const char* what;
    std::optional<u32> setting;
    const char* line;  // socket 2's bad-block line after power-up
  } cases[] = {
      {"offset 1", 1u, "Skt2 bad blocks= < 1> 7,"},
      {"absent", std::nullopt, "Skt2 bad blocks= < 0>"},
      {"offset 2 changes nothing", 2u, "Skt2 bad blocks= < 0>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = DescriptorJob();
    for (auto& s : job.sockets) s.factoryBad.clear();
    job.socket(2).factoryBad = {7};
    job.socket(2).markBytes = {2048 + 48};
    if (c.setting) job.settings["Bad Block Marker Offset"] = *c.setting;
    job.operations = {scheme_job::Op::PowerUp};
    const Result r = scheme_job::run(job);
    ASSERT_TRUE(r.passed()) << r.summary();
    EXPECT_TRUE(r.logged(c.line)) << r.summary();
  }
}

}  // namespace
