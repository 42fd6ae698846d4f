// Whole four-socket jobs of the partition-slot and EFS schemes on a 64-block
// device whose sockets have different factory bad blocks: the test puts each
// data block of the image on its socket's good block by the layout's rules,
// and reads every page of every socket against it (data where it put data,
// factory marks on bad blocks, erased everywhere else).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/scheme_job.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;

constexpr u32 kUnused = 0xFFFFFFFF;
constexpr u32 kBlocks = 64;
constexpr u32 kBlockWords = (2048 + 64) * 64;

struct Slot {
  u32 start, end, length;
};

using Bad = std::array<std::vector<u32>, 4>;  // by socket number - 1

// The n-th good block from start on (0 = the first).
u32 NthGood(const std::vector<u32>& bad, u32 start, u32 n) {
  for (u32 p = start;; ++p) {
    if (std::find(bad.begin(), bad.end(), p) != bad.end()) continue;
    if (n-- == 0) return p;
  }
}

// Per socket: device block -> image block it must hold.
using Placement = std::map<u32, u32>;

struct DeviceCheck {
  std::vector<u32> markBytes;  // spare bytes of the factory mark; empty = the first
  bool zeroBadPages = false;   // bad blocks' pages 0 and 1 programmed with zeros
  // Image pages the scheme leaves unwritten: (image block, page).
  std::set<std::pair<u32, u32>> unwritten;
};

void ExpectDevice(const Result& r, const Job& job, int n, const Placement& place, const DeviceCheck& check) {
  SCOPED_TRACE("socket " + std::to_string(n));
  const nand::Geometry& g = job.geometry;
  const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
  std::vector<u32> marks = check.markBytes;
  if (marks.empty()) marks = {0};
  for (u32 blk = 0; blk < g.blocks; ++blk) {
    const bool isBad = std::find(bad.begin(), bad.end(), blk) != bad.end();
    const auto at = place.find(blk);
    ASSERT_FALSE(isBad && at != place.end()) << "data placed on bad block " << blk;
    for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
      std::vector<u8> want(g.pageBytes(), 0xFF);
      if (at != place.end() && !check.unwritten.count({at->second, pg})) {
        const u8* src = job.image.data() + (size_t(at->second) * g.pagesPerBlock + pg) * g.pageBytes();
        want.assign(src, src + g.pageBytes());
      } else if (isBad && check.zeroBadPages && pg < 2) {
        want.assign(g.pageBytes(), 0x00);
      } else if (isBad && pg == 0) {
        for (u32 m : marks) want[g.mainBytes + m] = 0x00;
      }
      ASSERT_EQ(r.page(n, blk, pg), want) << "block " << blk << " page " << pg
                                          << (at != place.end() ? " (image block " + std::to_string(at->second) + ")"
                                                                : std::string(isBad ? " (bad)" : ""));
    }
  }
}

// Each data image block read back from its socket.
void ExpectReadBack(const Result& r, const Job& job, int n, const Placement& place, const DeviceCheck& check) {
  const nand::Geometry& g = job.geometry;
  const std::vector<u8>& back = r.readBack[size_t(n - 1)];
  const size_t block = size_t(g.blockBytes());
  for (const auto& [dev, img] : place) {
    ASSERT_GE(back.size(), (img + 1) * block) << "socket " << n;
    for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
      if (check.unwritten.count({img, pg})) continue;
      const size_t at = img * block + pg * size_t(g.pageBytes());
      ASSERT_TRUE(std::equal(back.begin() + long(at), back.begin() + long(at + g.pageBytes()), job.image.begin() + long(at)))
          << "socket " << n << " image block " << img << " page " << pg << " from device block " << dev;
    }
  }
}

void SetSlots(Job& job, const std::vector<Slot>& slots, const char* prefix, u32 first, u32 count) {
  for (u32 j = 0; j < count; ++j) {
    const Slot s = j < slots.size() ? slots[j] : Slot{kUnused, kUnused, 0};
    const std::string name = prefix + std::to_string(first + j);
    job.settings[name + " Start"] = s.start;
    job.settings[name + " End"] = s.end;
    job.settings[name + " Length"] = s.length;
  }
}

Job MakeJob(u32 id, const Bad& bad, const std::vector<u32>& markBytes) {
  Job job;
  job.scheme = id;
  job.badBlockMax = 6;
  job.image = scheme_job::MakeImage(job.geometry, kBlocks, id);
  for (int n = 1; n <= 4; ++n) {
    job.socket(n).factoryBad = bad[size_t(n - 1)];
    for (u32 m : markBytes) job.socket(n).markBytes.push_back(job.geometry.mainBytes + m);
  }
  return job;
}

// Socket 4 has five bad blocks in slot 2, one more than its spare blocks.
const Bad kBad = {{{5}, {3, 21}, {}, {22, 23, 24, 25, 26}}};
const std::vector<Slot> kTwoSlots = {{0, 19, 16}, {20, 39, 16}};

struct FamilyCase {
  u32 id;
  const char* prefix;
  std::vector<u32> markBytes;
  const char* shortLine;
  u32 commits;
  bool zeroBadPages;
  const char* file;  // the unit named in error reports
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << "scheme " << c.id; }

class PartitionJob : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(PartitionJob, SlotsLandOnEachSocketsGoodBlocksAndAShortSocketFails) {
  const FamilyCase& c = GetParam();
  Job job = MakeJob(c.id, kBad, c.markBytes);
  SetSlots(job, kTwoSlots, c.prefix, 1, 16);
  const Result r = scheme_job::run(job);

  ASSERT_TRUE(r.errors.empty()) << r.summary();
  for (const auto& o : r.operations) EXPECT_EQ(o.result, 0) << scheme_job::OpName(o.op) << "\n" << r.summary();
  EXPECT_TRUE(r.logged(c.shortLine)) << r.summary();
  ASSERT_EQ(r.failures.size(), 1u) << r.summary();
  EXPECT_EQ(r.failures[0].mask, 0x1);
  EXPECT_EQ(r.failedSockets, 0x1);
  EXPECT_EQ(r.sectorTableUpdates, c.commits);
  EXPECT_TRUE(r.fpgaViolations.empty()) << r.fpgaViolations.front();
  const DeviceCheck check{c.markBytes, c.zeroBadPages, {}};
  for (int n = 1; n <= 3; ++n) {
    Placement place;
    for (const Slot& s : kTwoSlots)
      for (u32 j = 0; j < s.length; ++j) place[NthGood(kBad[size_t(n - 1)], s.start, j)] = s.start + j;
    ExpectDevice(r, job, n, place, check);
    ExpectReadBack(r, job, n, place, check);
  }
  // The short socket left the job at power-up: only its marks are on it.
  ExpectDevice(r, job, 4, {}, {c.markBytes, false, {}});
}

// Refused at Initialize: nothing ran, nothing but the factory marks on any
// socket.
void ExpectRefused(const Result& r, const Job& job, const char* file, const char* message, const DeviceCheck& marks) {
  ASSERT_EQ(r.errors.size(), 1u) << r.summary();
  EXPECT_EQ(r.errors[0].code, 553u);
  EXPECT_EQ(r.errors[0].file, file);
  EXPECT_EQ(r.errors[0].message, message);
  for (const auto& o : r.operations) EXPECT_FALSE(o.ran) << scheme_job::OpName(o.op);
  for (int n = 1; n <= 4; ++n) ExpectDevice(r, job, n, {}, {marks.markBytes, false, {}});
}

// Two used slots whose [Start, End] share a block would put two image blocks
// on one device block; slots apart from each other pass in any order, with
// unused ones between them.
TEST_P(PartitionJob, OverlappingSlotsAreRefusedAndDisjointOnesPassInAnyOrder) {
  const FamilyCase& c = GetParam();
  const std::vector<Slot> unused = {{kUnused, kUnused, 0}};
  struct Layout {
    const char* what;
    std::vector<Slot> slots;
  } refused[] = {
      {"ranges meet, data apart", {{0, 29, 10}, {20, 39, 10}}},
      {"data ranges meet", {{0, 29, 25}, {20, 49, 20}}},
      {"one shared block, descending", {{30, 49, 10}, {0, 30, 10}}},
      {"a slot inside another", {{0, 49, 10}, {20, 29, 5}}},
      {"across an unused slot", {{0, 19, 10}, {kUnused, kUnused, 0}, {19, 29, 5}}},
  };
  for (const Layout& l : refused) {
    SCOPED_TRACE(l.what);
    Job job = MakeJob(c.id, kBad, c.markBytes);
    SetSlots(job, l.slots, c.prefix, 1, 16);
    ExpectRefused(scheme_job::run(job), job, c.file, "Partition overlap.", {c.markBytes, false, {}});
  }

  const Bad bad = {{{5}, {3, 21}, {}, {22, 41}}};
  const std::vector<Slot> accepted = {{40, 59, 16}, {kUnused, kUnused, 0}, {0, 19, 16}, {20, 39, 16}};
  Job job = MakeJob(c.id, bad, c.markBytes);
  SetSlots(job, accepted, c.prefix, 1, 16);
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  for (int n = 1; n <= 4; ++n) {
    Placement place;
    for (const Slot& s : accepted)
      for (u32 j = 0; j < s.length; ++j) place[NthGood(bad[size_t(n - 1)], s.start, j)] = s.start + j;
    ExpectDevice(r, job, n, place, {c.markBytes, c.zeroBadPages, {}});
    ExpectReadBack(r, job, n, place, {});
  }
}

const FamilyCase kFamily[] = {
    {0x1A, "QMP Partition ", {}, "Not enough blocks in partition 1 on SKT 4 \n", 16, false, "..\\BBMgr_QualcommMPF.cpp"},
    {0x74, "QMP Partition ", {}, "Not enough blocks in partition 1 on DUT4 \n", 0, false, "..\\BBMgr_GenericMPF.cpp"},
    {0x72, "QMP Partition ", {}, "Not enough blocks in partition 1 on DUT4 \n", 0, false, "..\\BBMgr_GenericMPF.cpp"},
    {0x69, "QMP Partition ", {0, 5}, "Not enough blocks in partition 1 on DUT4 \n", 0, false, "..\\BBMgr_Marvell.cpp"},
    {0x88, "IMP Partition ", {0, 52, 53}, "Not enough blocks in partition 1 on DUT4 \n", 16, false,
     "..\\BBMgr_InfinionMPF.cpp"},
    {0xBE, "QMP Partition ", {}, "Not enough blocks in partition 1 on DUT4 \n", 16, false, "..\\BBMgr_PentrelMPF.cpp"},
    {0xD9, "QMP Partition ", {}, "Not enough blocks in partition 1 on SKT 4 \n", 16, false, "..\\BBMgr_Skip_MPF_OMAP.cpp"},
    {0x81, "QMP Partition ", {0, 53}, "Not enough blocks in partition 1 on DUT4 \n", 0, true,
     "..\\BBMgr_GenericMPF.cpp"},
};

INSTANTIATE_TEST_SUITE_P(Schemes, PartitionJob, ::testing::ValuesIn(kFamily),
                         [](const ::testing::TestParamInfo<FamilyCase>& i) {
                           char name[16];
                           std::snprintf(name, sizeof name, "ID_0x%02X", unsigned(i.param.id));
                           return std::string(name);
                         });

// On a 160-block device: with socket 2 bad at 10-24, {0, 99, 40} would skip
// image blocks 35-39 onto blocks 50-54 of {50, 150, 40}; the data ranges
// [0, 90) and [50, 110) would AND image blocks 49 and 50 on block 50 of
// socket 2 (bad at 3). Both are refused before anything is written.
TEST(PartitionJobOverlap, SlotsSharingDeviceBlocksAreRefusedBeforeAnythingIsWritten) {
  std::vector<u32> run;
  for (u32 b = 10; b <= 24; ++b) run.push_back(b);
  struct Case {
    u32 id;
    const char* file;
    std::vector<Slot> slots;
    std::vector<u32> bad2;
  } cases[] = {
      {0x1A, "..\\BBMgr_QualcommMPF.cpp", {{0, 99, 40}, {50, 150, 40}}, run},
      {0x74, "..\\BBMgr_GenericMPF.cpp", {{0, 99, 40}, {50, 150, 40}}, run},
      {0x1A, "..\\BBMgr_QualcommMPF.cpp", {{0, 99, 90}, {50, 159, 60}}, {3}},
      {0x74, "..\\BBMgr_GenericMPF.cpp", {{0, 99, 90}, {50, 159, 60}}, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " slot 2 Start " + std::to_string(c.slots[1].start) + " Length " +
                 std::to_string(c.slots[1].length));
    Job job;
    job.scheme = c.id;
    job.geometry = scheme_job::DefaultGeometry(160);
    job.badBlockMax = 16;
    job.image = scheme_job::MakeImage(job.geometry, 160, c.id);
    job.socket(2).factoryBad = c.bad2;
    SetSlots(job, c.slots, "QMP Partition ", 1, 16);
    ExpectRefused(scheme_job::run(job), job, c.file, "Partition overlap.", {});
  }
}

// The order in which the program map is cut: the gap rule from the device
// end down, one commit per slot; or every block off and the data on again.
TEST(PartitionJobCut, GapRuleDescendsAndGenericRangesComeBackOn) {
  const Bad none = {};
  std::vector<host::SectorEnableCall> gap, ranges;
  for (u32 b = kBlocks; b-- > 36;) gap.push_back({1, b, false});
  for (u32 b = 20; b-- > 16;) gap.push_back({1, b, false});
  for (u32 b = 0; b < kBlocks; ++b) ranges.push_back({1, b, false});
  for (const Slot& s : kTwoSlots)
    for (u32 b = s.start; b < s.start + s.length; ++b) ranges.push_back({1, b, true});
  for (auto [id, want] : {std::pair{0x1Au, gap}, std::pair{0x74u, ranges}}) {
    SCOPED_TRACE(id);
    Job job = MakeJob(id, none, {});
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::PowerDown};
    SetSlots(job, kTwoSlots, "QMP Partition ", 1, 16);
    const Result r = scheme_job::run(job);
    ASSERT_TRUE(r.passed()) << r.summary();
    EXPECT_EQ(r.sectorEnableCalls, want);
  }
}

TEST(SchemeJob, QualcommStyleSkipsFromBlockZero) {
  Job job = MakeJob(0x06, kBad, {});
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  ASSERT_EQ(r.programCount, kBlocks - 6);
  for (int n = 1; n <= 4; ++n) {
    Placement place;
    for (u32 l = 0; l < r.programCount; ++l) place[NthGood(kBad[size_t(n - 1)], 0, l)] = l;
    ExpectDevice(r, job, n, place, {});
  }
}

TEST(SchemeJob, MlcSkipLeavesBlankPagesAndWritesAPageWithOneSpareByte) {
  const Bad bad = {{{5}, {3}, {}, {9, 10}}};
  Job job = MakeJob(0x99, bad, {});
  SetSlots(job, {{0, 19, 16}}, "QMP Partition ", 1, 16);
  const nand::Geometry& g = job.geometry;
  auto page = [&](u32 blk, u32 pg) { return job.image.data() + (size_t(blk) * g.pagesPerBlock + pg) * g.pageBytes(); };
  std::fill(page(4, 0), page(4, 0) + g.pageBytes(), 0xFF);    // blank
  std::fill(page(4, 1), page(4, 1) + g.pageBytes(), 0xFF);    // blank but for
  page(4, 1)[g.mainBytes + 10] = 0x5A;                         // one spare byte
  std::fill(page(7, 63), page(7, 63) + g.pageBytes(), 0xFF);  // blank
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  for (int n = 1; n <= 4; ++n) {
    Placement place;
    for (u32 j = 0; j < 16; ++j) place[NthGood(bad[size_t(n - 1)], 0, j)] = j;
    ExpectDevice(r, job, n, place, {});
    const u32 holds4 = NthGood(bad[size_t(n - 1)], 0, 4);
    EXPECT_EQ(r.spare(n, holds4, 1, 10, 1), std::vector<u8>{0x5A});
  }
}

TEST(SchemeJob, PentrelV2EndsTheFifthSlotAtItsValidPages) {
  const std::vector<Slot> five = {{0, 7, 4}, {8, 15, 4}, {16, 23, 4}, {24, 31, 4}, {32, 47, 3}};
  const Bad bad = {{{5}, {33}, {}, {17, 40}}};
  Job job = MakeJob(0xDD, bad, {});
  SetSlots(job, five, "QMP Partition ", 1, 16);
  job.settings["QMP Partition 5 validpagecnt"] = 150u;
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  DeviceCheck check;
  for (u32 pg = 23; pg < 64; ++pg) check.unwritten.insert({34, pg});  // 150 - 2 x 64 = 22
  for (int n = 1; n <= 4; ++n) {
    Placement place;
    for (const Slot& s : five)
      for (u32 j = 0; j < s.length; ++j) place[NthGood(bad[size_t(n - 1)], s.start, j)] = s.start + j;
    ExpectDevice(r, job, n, place, check);
  }
}

// O = 2: slot 0 {4, 19, 10} holds image blocks 6-15, slot 1 {20, 39, 16}
// image blocks 22-37, each from its Start on past the socket's bad blocks.
TEST(SchemeJob, DataOffsetSlotsTakeTheirImageBehindTheOffset) {
  const std::vector<Slot> slots = {{4, 19, 10}, {20, 39, 16}};
  Job job = MakeJob(0x73, kBad, {});
  job.settings["QMP Max Partitions"] = 2u;
  job.settings["QMP Data Offset"] = 2 * kBlockWords;
  SetSlots(job, slots, "QMP Partition ", 0, 2);
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_TRUE(r.logged("Not enough blocks in partition 1 on DUT4 \n")) << r.summary();
  EXPECT_EQ(r.failedSockets, 0x1);
  EXPECT_EQ(r.sectorTableUpdates, 1u);
  for (int n = 1; n <= 3; ++n) {
    Placement place;
    for (const Slot& s : slots)
      for (u32 j = 0; j < s.length; ++j) place[NthGood(kBad[size_t(n - 1)], s.start, j)] = s.start + 2 + j;
    ExpectDevice(r, job, n, place, {});
  }
}

// Slots numbered from 0 behind a data offset: two whose [Start, End] share
// a block are refused as in the fixed-slot schemes, in any order.
TEST(SchemeJob, DataOffsetSlotsSharingBlocksAreRefused) {
  for (u32 id : {0x73u, 0xB6u}) {
    for (const std::vector<Slot>& slots : {std::vector<Slot>{{4, 19, 10}, {19, 39, 16}},
                                           std::vector<Slot>{{20, 39, 16}, {4, 20, 10}}}) {
      SCOPED_TRACE(std::to_string(id) + " slot 1 Start " + std::to_string(slots[1].start));
      Job job = MakeJob(id, kBad, {});
      job.settings["QMP Max Partitions"] = 2u;
      job.settings["QMP Data Offset"] = 2 * kBlockWords;
      SetSlots(job, slots, "QMP Partition ", 0, 2);
      scheme_job::ExpectRefused(job, scheme_job::run(job),
                                id == 0x73 ? "..\\BBMgr_QualcommMPF_21.cpp" : "..\\BBMgr_XKT_Q740_04.cpp",
                                "Partition overlap.");
    }
  }
}

// O = 2: slot 0 {0, 9, 8} puts image block l on device block l - 2 (none on
// a bad one); slot 1 {10, 29, 16} holds image blocks 12-27 on the good
// blocks from 8 on, the first two of them for image blocks 10 and 11.
TEST(SchemeJob, FirstSlotAsIsAndBlockSevenFailsItsSocket) {
  const Bad bad = {{{5}, {3, 21}, {7}, {9}}};
  Job job = MakeJob(0xB6, bad, {});
  job.settings["QMP Max Partitions"] = 2u;
  job.settings["QMP Data Offset"] = 2 * kBlockWords;
  SetSlots(job, {{0, 9, 8}, {10, 29, 16}}, "QMP Partition ", 0, 2);
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_TRUE(r.logged("Block#7 is bad on DUT3 \n")) << r.summary();
  EXPECT_EQ(r.failedSockets, 0x2);
  for (int n : {1, 2, 4}) {
    const std::vector<u32>& b = bad[size_t(n - 1)];
    Placement place;
    for (u32 l = 2; l <= 9; ++l)
      if (std::find(b.begin(), b.end(), l - 2) == b.end()) place[l - 2] = l;
    for (u32 j = 0; j < 16; ++j) place[NthGood(b, 8, 2 + j)] = 12 + j;
    ExpectDevice(r, job, n, place, {});
  }
  ExpectDevice(r, job, 3, {}, {});
}

struct EfsCase {
  u32 id;
  bool thirdFails;
};

void PrintTo(const EfsCase& c, std::ostream* os) { *os << "scheme " << c.id; }

class EfsJob : public ::testing::TestWithParam<EfsCase> {};

// F 40, image FS start 36, C 30: image blocks 0-29 from block 0 on, 36 to
// the program count from block 40 on, past each socket's bad blocks.
TEST_P(EfsJob, CodeAndFileSystemPartsLandOnTheirGoodBlocks) {
  const EfsCase& c = GetParam();
  const Bad bad = {{{3}, {3, 41}, {40}, {}}};
  Job job = MakeJob(c.id, bad, {});
  job.settings["EFS: Device Start block"] = 40u;
  job.settings["EFS: Image Start block"] = 36u;
  job.settings["EFS: Boot/Code Partition Size"] = 30u;
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_EQ(r.logged("Device FS Start block is bad on DUT 3."), c.thirdFails) << r.summary();
  EXPECT_EQ(r.failedSockets, c.thirdFails ? 0x2 : 0x0);
  EXPECT_EQ(r.sectorTableUpdates, 0u);
  ASSERT_EQ(r.programCount, kBlocks - 6);
  for (int n = 1; n <= 4; ++n) {
    if (n == 3 && c.thirdFails) {
      ExpectDevice(r, job, n, {}, {});
      continue;
    }
    const std::vector<u32>& b = bad[size_t(n - 1)];
    Placement place;
    for (u32 l = 0; l < 30; ++l) place[NthGood(b, 0, l)] = l;
    for (u32 l = 36; l < r.programCount; ++l) place[NthGood(b, 40, l - 36)] = l;
    ExpectDevice(r, job, n, place, {});
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, EfsJob, ::testing::Values(EfsCase{0x09, true}, EfsCase{0x2B, false}),
                         [](const ::testing::TestParamInfo<EfsCase>& i) {
                           return i.param.id == 0x09 ? std::string("ID_0x09") : std::string("ID_0x2B");
                         });

}  // namespace
