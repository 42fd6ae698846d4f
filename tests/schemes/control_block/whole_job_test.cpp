// Whole jobs of the six control-block schemes on four sockets whose factory
// bad blocks differ (boot region, locked, unlocked, RBA and top blocks): each
// socket's dump is read by the test's own checker (checker.h), every page of
// every good block, and the image reads back from the data blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "checker.h"
#include "common/scheme_job.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;

nand::Geometry Geo(u32 mainBytes, u32 spareBytes, u32 ppb, u32 width) {
  nand::Geometry g = scheme_job::DefaultGeometry(64);
  g.mainBytes = mainBytes;
  g.spareBytes = spareBytes;
  g.pagesPerBlock = ppb;
  g.busWidth = width;
  return g;
}
const nand::Geometry kPage2k8 = Geo(2048, 64, 64, 8);
const nand::Geometry kPage512x8 = Geo(512, 16, 32, 8);
const nand::Geometry kPage2k16 = Geo(2048, 64, 64, 16);
const nand::Geometry kPage1k16 = Geo(1024, 32, 32, 16);  // 512 + 16 words

// 64 blocks: boot region 0-1 (0-7 with the boot area), locked .. 19,
// unlocked 20 .. 43, RBA 44 .. 63.
constexpr u32 kUba = 2, kUnlocked = 20, kRbaStart = 44, kRbaCount = 20;

// Sockets 1-4: boot region, top, RBA, locked and unlocked blocks bad.
const std::array<std::vector<u32>, 4> kBad = {{{1, 63}, {5, 30}, {12, 45, 62}, {33, 46, 61}}};
// The boot-area scheme: boot code blocks 0-2, so block 2 of socket 1 moves
// its code to block 3.
const std::array<std::vector<u32>, 4> kBootBad = {{{2, 63}, {1, 5, 30}, {9, 45, 62}, {33, 46, 61}}};

struct JobCase {
  const char* name;
  u32 id;
  nand::Geometry geometry;
  int option8;
  u32 location;  // "LPCB location in image file"
};

const JobCase kJobs[] = {
    {"VORN_2k8", 0x70, kPage2k8, 0, 0},
    {"VLK_2k8", 0x5F, kPage2k8, 0, 0},
    {"UPCB_2k8", 0x1C, kPage2k8, 0, 0},
    {"UPCB_2k8_last_block", 0x1C, kPage2k8, 0, 1},
    {"PIA_2k8", 0x4D, kPage2k8, 0, 0},
    {"ADI_2k8", 0xAC, kPage2k8, 0, 0},
    {"VORN_512x8", 0x70, kPage512x8, 0, 0},
    {"GBBM2_512x8", 0x21, kPage512x8, 0, 0},
    {"UPCB_512x8", 0x1C, kPage512x8, 0, 0},
    {"PIA_512x8", 0x4D, kPage512x8, 0, 0},
    {"ADI_512x8", 0xAC, kPage512x8, 0, 0},
    {"VORN_512w16_swapped", 0x70, kPage1k16, 0, 0},
    {"VORN_512w16", 0x70, kPage1k16, 1, 0},
    {"GBBM2_512w16_swapped", 0x21, kPage1k16, 0, 0},
    {"UPCB_512w16", 0x1C, kPage1k16, 1, 0},
    {"PIA_512w16_swapped", 0x4D, kPage1k16, 0, 0},
    {"ADI_512w16", 0xAC, kPage1k16, 1, 0},
    {"VORN_1024w16_swapped", 0x70, kPage2k16, 0, 0},
    {"VORN_1024w16", 0x70, kPage2k16, 1, 0},
    {"GBBM2_1024w16_swapped", 0x21, kPage2k16, 0, 0},
    {"GBBM2_1024w16", 0x21, kPage2k16, 1, 0},
    {"UPCB_1024w16_swapped", 0x1C, kPage2k16, 0, 2},
    {"PIA_1024w16_swapped", 0x4D, kPage2k16, 0, 0},
    {"PIA_1024w16", 0x4D, kPage2k16, 1, 0},
    {"ADI_1024w16_swapped", 0xAC, kPage2k16, 0, 0},
    {"ADI_1024w16", 0xAC, kPage2k16, 1, 0},
};

// The settings of a case, as the checker takes them and as the host holds
// them.
cbcheck::Setup SetupOf(const JobCase& c) {
  cbcheck::Setup s;
  s.id = c.id;
  s.uba = c.id == 0xAC ? 0 : kUba;
  s.unlocked = kUnlocked;
  s.rbaStart = kRbaStart;
  s.rbaCount = kRbaCount;
  s.bootCode = 3;
  s.location = c.location;
  s.option8 = c.option8 != 0;
  const u32 blockBytes = c.geometry.pagesPerBlock * c.geometry.mainBytes;
  if (c.id == 0x70 || c.id == 0x5F) {
    s.partitions = {{0x10, 0x1, 0, 20}, {0x20, 0x2, 20, 24}};
    s.epiaId = 0x12345678;
    s.epiaSize = 0x0400;
    s.epia1 = "first text";
    s.epia2 = std::string(260, 'e');
  } else if (c.id == 0x4D || c.id == 0xAC) {
    // Bytes of main area: blocks 0, 8 and 20 on.
    s.partitionFormat = 1;
    s.partitions = {{0x1, 0x10, 0, 8 * blockBytes},
                    {0x2, 0x20, 8 * blockBytes, 12 * blockBytes + 100},
                    {0x3, 0x30, 20 * blockBytes, 24 * blockBytes}};
  }
  return s;
}

Job JobOf(const JobCase& c, const cbcheck::Setup& s) {
  Job job;
  job.scheme = c.id;
  job.geometry = c.geometry;
  auto& set = job.settings;
  set["Unlocked area: Start block"] = s.unlocked;
  set["RBA area: Start block"] = s.rbaStart;
  set["RBA area: Number of blocks"] = s.rbaCount;
  if (c.id != 0xAC) set["UBA area: Start block"] = s.uba;
  if (c.id == 0x70 || c.id == 0x5F) {
    set["EPIAID"] = s.epiaId;
    set["EPIASize"] = s.epiaSize;
    set["EPIAInf1"] = s.epia1;
    set["EPIAInf2"] = s.epia2;
    set["NumOfPartEntry"] = u32(s.partitions.size());
    job.workSpaceBytes = 28 * c.geometry.pageBytes();
  }
  if (c.id == 0x21 || c.id == 0x1C) {
    set["OS: Start block"] = u32{0};
    set["OS: Number of blocks"] = u32{10};
  }
  if (c.id == 0x1C) set["LPCB location in image file"] = s.location;
  if (c.id == 0xAC) set["BootCode SizeBlock"] = s.bootCode;
  // Small pages carry the structures' page address in the first spare bytes.
  if (c.geometry.mainBytes / c.geometry.busBytes() == 512) set["Check BB Marker In DataFile"] = u32{0};
  if (c.id == 0x4D || c.id == 0xAC) set["Partition Table Format start size"] = s.partitionFormat;
  const char* fields[] = {"ID", "Attribute", "Start", "Length"};
  for (size_t j = 0; j < s.partitions.size(); ++j)
    for (int f = 0; f < 4; ++f)
      set["Partition " + std::to_string(j + 1) + " " + fields[f]] = s.partitions[j][f];
  if (c.id == 0x4D || c.id == 0xAC) set["Partition 4 ID"] = u32{0x4};  // incomplete: ends the list
  const int option8 = c.option8;
  job.host = [option8](host::Host& h) { h.setOption(8, option8); };
  // Image blocks up to the third control slot; the LPCB taken from the
  // image's last block needs the whole device.
  const u32 k = c.id == 0xAC ? 64 - kRbaCount : 64 - kUba - kRbaCount;
  const u32 blocks = c.id == 0x1C && c.location != 0 ? 64 : k + 3;
  job.image = scheme_job::MakeImage(c.geometry, blocks, c.id);
  const auto& bad = c.id == 0xAC ? kBootBad : kBad;
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];
  return job;
}

class ControlBlockJob : public ::testing::TestWithParam<JobCase> {};

TEST_P(ControlBlockJob, EverySocketHoldsTheLayout) {
  const JobCase& c = GetParam();
  const cbcheck::Setup s = SetupOf(c);
  const Job job = JobOf(c, s);
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  EXPECT_TRUE(r.fpgaViolations.empty()) << r.fpgaViolations.front();

  const nand::Geometry& g = c.geometry;
  const cbcheck::Device d{g.blocks, g.pagesPerBlock, g.mainBytes, g.spareBytes, g.busBytes()};
  const auto& bad = c.id == 0xAC ? kBootBad : kBad;
  const u32 imageBlocks = g.blocks;  // the record's image blocks
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& b = bad[size_t(n - 1)];
    const std::vector<std::string> wrong = cbcheck::Check(s, d, job.image, imageBlocks, b, r.raw(n));
    std::string all;
    for (const auto& w : wrong) all += "\n  " + w;
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " pages differ:" << all;
    // What the read gives back: the image at its data blocks.
    const cbcheck::Placement pl = cbcheck::Place(s, d, imageBlocks, b);
    const std::vector<u8>& back = r.readBack[size_t(n - 1)];
    const size_t blockBytes = size_t(g.blockBytes());
    for (u32 j = 0; j < pl.image.size(); ++j) {
      if (pl.image[j] == 0xFFFFFFFFu || (j + 1) * blockBytes > back.size()) continue;
      const size_t at = j * blockBytes;
      const bool same = std::equal(job.image.begin() + at, job.image.begin() + at + blockBytes, back.begin() + at);
      EXPECT_TRUE(same) << "image block " << j << " read back differs";
    }
  }
}

// The engine looks the control blocks up by their logical numbers K ..: the
// schemes enable them there (here K = 42 is not the RBA start 44), the
// fixed-slot scheme nothing, and the boot-area scheme sets its program map.
TEST(ControlBlockJobs, SectorEnablesOfInitialize) {
  struct Case {
    u32 id;
    std::vector<host::SectorEnableCall> calls;
  };
  std::vector<Case> cases;
  for (u32 id : {0x70u, 0x5Fu, 0x4Du, 0x21u}) {
    Case c{id, {}};
    const u32 k = 64 - kUba - kRbaCount;
    for (u32 d = 0; d < (id == 0x21 ? 3u : 6u); ++d) {
      c.calls.push_back({1, k + d, true});
      c.calls.push_back({0, k + d, true});
    }
    cases.push_back(c);
  }
  cases.push_back({0x1C, {}});
  Case boot{0xAC, {}};
  for (u32 b = 3; b < 8; ++b) boot.calls.push_back({1, b, false});
  for (u32 b = kRbaStart; b < 64; ++b) boot.calls.push_back({1, b, b < kRbaStart + 6});
  cases.push_back(boot);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    JobCase jc{"", c.id, c.id == 0x21 ? kPage2k16 : kPage2k8, 1, 0};
    Job job = JobOf(jc, SetupOf(jc));
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::PowerDown};
    const Result r = scheme_job::run(job);
    ASSERT_TRUE(r.passed()) << r.summary();
    EXPECT_EQ(r.sectorEnableCalls, c.calls);
    EXPECT_GE(r.sectorTableUpdates, 1u);
  }
}

// Built only at power-up: two program passes write the same control blocks
// and report no socket failure.
TEST(ControlBlockJobs, FixedImageFormatTwoPassesAfterOnePowerUp) {
  using scheme_job::Op;
  JobCase jc{"", 0x5F, kPage2k8, 0, 0};
  const cbcheck::Setup s = SetupOf(jc);
  Job job = JobOf(jc, s);
  job.operations = {Op::PowerUp, Op::Erase, Op::Program, Op::Verify, Op::Erase, Op::Program, Op::Verify, Op::PowerDown};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  const cbcheck::Device d{64, 64, 2048, 64, 1};
  for (int n = 1; n <= 4; ++n) {
    const auto wrong = cbcheck::Check(s, d, job.image, 64, kBad[size_t(n - 1)], r.raw(n));
    EXPECT_TRUE(wrong.empty()) << "socket " << n << ": " << wrong.front();
  }
}

// No layout for 2048-word pages: the three-block scheme refuses the device
// before anything is written.
TEST(ControlBlockJobs, ThreeBlockSchemeRefuses2048WordPages) {
  JobCase jc{"", 0x21, kPage2k8, 0, 0};
  const Result r = scheme_job::run(JobOf(jc, SetupOf(jc)));
  ASSERT_FALSE(r.errors.empty()) << r.summary();
  EXPECT_EQ(r.errors.front().code, 552u);
  EXPECT_EQ(r.errors.front().message, "Under development.");
  for (int n = 1; n <= 4; ++n) {
    for (u32 b = 0; b < 64; ++b) {
      if (std::find(kBad[size_t(n - 1)].begin(), kBad[size_t(n - 1)].end(), b) != kBad[size_t(n - 1)].end()) continue;
      EXPECT_TRUE(r.blockErased(n, b)) << "socket " << n << " block " << b;
    }
  }
}

// "LPCB location in image file" 1 reads the LPCB into the image's last
// block: the read hands back the device's LPCB there when the host's window
// holds that block, and ends with error 40 when it does not (the window
// would keep 0xFF where the LPCB belongs).
TEST(ControlBlockJobs, LpcbReadIntoTheImagesLastBlock) {
  JobCase jc{"", 0x1C, kPage2k8, 0, 1};
  const cbcheck::Setup s = SetupOf(jc);
  const cbcheck::Device d{64, 64, 2048, 64, 1};
  const u32 k = 64 - kUba - kRbaCount;
  struct Case {
    const char* what;
    u32 readBlocks;
    bool lastBlockRead;
  } cases[] = {{"window up to the last block", 64, true}, {"window up to the LPCB", k + 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = JobOf(jc, s);
    job.readBlocks = c.readBlocks;
    const Result r = scheme_job::run(job);
    const scheme_job::OpResult* read = r.op(scheme_job::Op::Read);
    ASSERT_NE(read, nullptr);
    if (!c.lastBlockRead) {
      EXPECT_TRUE(read->fatal) << r.summary();
      ASSERT_EQ(r.errors.size(), 1u) << r.summary();
      EXPECT_EQ(r.errors[0].code, 40u);
      EXPECT_EQ(r.errors[0].line, 1773u);
      continue;
    }
    ASSERT_TRUE(r.passed()) << r.summary();
    const size_t blockBytes = size_t(jc.geometry.blockBytes()), pageBytes = jc.geometry.pageBytes();
    for (int n = 1; n <= 4; ++n) {
      SCOPED_TRACE("socket " + std::to_string(n));
      const cbcheck::Placement pl = cbcheck::Place(s, d, 64, kBad[size_t(n - 1)]);
      const std::vector<u8>& back = r.readBack[size_t(n - 1)];
      ASSERT_EQ(back.size(), 64 * blockBytes);
      for (u32 pg = 0; pg < 64; ++pg) {
        const std::vector<u8> lpcb = r.page(n, pl.lpcb1, pg);
        ASSERT_TRUE(std::equal(lpcb.begin(), lpcb.end(), back.begin() + 63 * blockBytes + pg * pageBytes)) << pg;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, ControlBlockJob, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<JobCase>& i) { return std::string(i.param.name); });

}  // namespace
