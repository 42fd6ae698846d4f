// Skip_MX51 whole jobs on a 4096 + 224-byte-page device record: four sockets
// with differing factory bad blocks, each dump checked against the map,
// descriptor fields, bad-block list page and BCH codes the test works out
// (the codes by the reference encoder); the refusals and failures of the
// scheme.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "common/scheme_job.h"
#include "dps_model.h"
#include "module/bb_fixture.h"
#include "schemes/controller_ecc/BBMgr_Skip_MX51.h"
#include "schemes/codes/reference_codes.h"

namespace {

using dps_model::Bytes;
using dps_model::Entry;
using scheme_job::Job;
using scheme_job::Op;
using scheme_job::Result;

constexpr u32 kBlocks = 32;
constexpr u32 kBadMax = 6;
constexpr u32 kGap = 26;
constexpr u32 kCopyPages = 4;
constexpr u32 kWorkSpace = 86400;
constexpr u32 kListBlock = 20;

// Block 20 (entry 9) is the last entry block followed by a block 0 (entry
// 10); entry 4's block 2 is followed by one too, earlier.
const std::vector<Entry> kEntries = {
    {1, 5},  {255, 9}, {2, 27}, {0, 30}, {6, 2},  {255, 0}, {255, 12}, {255, 1},
    {6, 7},  {3, 20},  {255, 0}, {4, 200}, {7, 23}, {255, 2}, {255, 6}, {5, 31},
};

const std::array<std::vector<u32>, 4> kBad = {{{}, {31}, {3, 10, 29}, {1, 2, 20, 30, 31}}};

Bytes Code14(const u8* sector) {
  Bytes code = reference_codes::NaiveMx51(Bytes(sector, sector + 524), reference_codes::kGen8, true);
  code.resize(14);
  return code;
}

Job Mx51Job() {
  Job job;
  job.scheme = 0xB1;
  job.geometry = scheme_job::Page4096(224, kBlocks);
  job.badBlockMax = kBadMax;
  job.workSpaceBytes = kWorkSpace;
  job.image = scheme_job::MakeImage(job.geometry, kBlocks, 4);
  // Fields the scheme overwrites hold other values in the image.
  u8* descriptor = dps_model::ImagePage(job.image, job.geometry, kBlocks - 4, 0);
  dps_model::LayDescriptor(descriptor, kGap, 0x55, 9, kEntries);
  dps_model::Put32(descriptor + 40, 0x11223344);
  dps_model::Put32(descriptor + 56, 7);
  std::copy_n("BADT", 4, dps_model::ImagePage(job.image, job.geometry, kListBlock, 0));
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = kBad[size_t(n - 1)];
  return job;
}

u32 Map(u32 l, const std::vector<u32>& bad) { return dps_model::TwoPartMap(l, bad, kBlocks, kBadMax); }

bool Programmed(u32 l) { return l <= kBlocks - kBadMax - 4 || l >= kBlocks - 4; }

Bytes ExpectedCopy(const Job& job, const std::vector<u32>& bad) {
  Bytes copy;
  for (u32 pg = 0; pg < kCopyPages; ++pg) {
    const Bytes page = dps_model::ImagePageOf(job, kBlocks - 4, pg);
    copy.insert(copy.end(), page.begin(), page.end());
  }
  dps_model::Put32(&copy[52], Map(kBlocks - kBadMax - 4, bad));
  dps_model::Put32(&copy[68], u32(bad.size()));
  const u8 fixed[4] = {0x02, 0x00, 0x00, 0xCB};
  std::copy(fixed, fixed + 4, &copy[40]);
  dps_model::Put32(&copy[56], 1);
  dps_model::Put32(&copy[60], 1);
  for (u32 j = 0; j < 16; ++j) {
    const Entry& e = kEntries[j];
    if (e.kind != 255 && e.block < kBlocks) dps_model::Put32(&copy[dps_model::BlockAt(j, kGap)], Map(e.block, bad));
  }
  for (u32 s = 0; s < 2; ++s) {
    const Bytes code = Code14(&copy[538 * s]);
    std::copy(code.begin(), code.end(), &copy[538 * s + 524]);
  }
  return copy;
}

Bytes ExpectedList(const Job& job, const std::vector<u32>& bad) {
  Bytes page = dps_model::ImagePageOf(job, kListBlock, 0);
  if (bad.empty()) return page;
  dps_model::Put32(&page[4], u32(bad.size()));
  for (u32 k = 0; k < bad.size() && 8 + 4 * (k + 1) <= 524; ++k) dps_model::Put32(&page[8 + 4 * k], bad[k]);
  const Bytes code = Code14(page.data());
  std::copy(code.begin(), code.end(), &page[524]);
  return page;
}

TEST(SkipMx51Job, EachSocketHoldsItsDescriptorCopyAndItsBadBlockList) {
  const Job job = Mx51Job();
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  EXPECT_EQ(r.programCount, kBlocks);

  // Off: D - max - 3 .. D - 5; on: the last three; D - max - 4 and D - 4 as
  // the host has them.
  std::vector<host::SectorEnableCall> enables;
  for (u32 b = kBlocks - kBadMax - 3; b <= kBlocks - 5; ++b) enables.push_back({1, b, false});
  for (u32 b = kBlocks - 3; b < kBlocks; ++b) enables.push_back({1, b, true});
  EXPECT_EQ(r.sectorEnableCalls, enables);

  const nand::Geometry& g = job.geometry;
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& bad = kBad[size_t(n - 1)];
    const Bytes copy = ExpectedCopy(job, bad);
    const Bytes list = ExpectedList(job, bad);
    std::vector<long> holder(kBlocks, -1);
    for (u32 l = 0; l < kBlocks; ++l)
      if (Programmed(l)) holder[Map(l, bad)] = long(l);
    ASSERT_NO_FATAL_FAILURE(dps_model::ExpectDump(r, n, holder, bad, [&](u32 l, u32 pg) {
      if (l >= kBlocks - 4 && pg < kCopyPages)
        return Bytes(copy.begin() + long(pg) * g.pageBytes(), copy.begin() + long(pg + 1) * g.pageBytes());
      return l == kListBlock && pg == 0 ? list : dps_model::ImagePageOf(job, l, pg);
    }));
  }
}

TEST(SkipMx51Job, SetUpErrors) {
  struct Case {
    const char* what;
    std::function<void(Job&)> change;
    u32 code;
    const char* message;  // nullptr: no text
    const char* logLine;  // nullptr: none expected
  } cases[] = {
      {"this build's 2048 + 64 pages", [](Job& j) {
         j.geometry = scheme_job::DefaultGeometry(kBlocks);
         j.image = scheme_job::MakeImage(j.geometry, kBlocks);
       },
       40, nullptr, nullptr},
      {"signature byte 0 wrong", [](Job& j) { dps_model::ImagePage(j.image, j.geometry, kBlocks - 4, 0)[0] = 0; }, 40,
       nullptr, "Wrong DPS Signature in data file"},
      {"work space one byte short", [](Job& j) { j.workSpaceBytes = kWorkSpace - 1; }, 545,
       "Work Space not large enough, check Database !!!", nullptr},
      {"marker offset 2 on 2048-byte main areas", [](Job& j) {
         j.geometry = scheme_job::DefaultGeometry(kBlocks);
         j.image = scheme_job::MakeImage(j.geometry, kBlocks);
         j.settings["Bad Block Marker Offset"] = u32{2};
       },
       553, "Invalid setting for \"BB Marker Offset\"", nullptr},
      {"a valid special mark on the end code", [](Job& j) {
         j.settings["Bad Block Marker Offset"] = u32{199};
         j.settings["Special BB Mark Valid"] = u32{1};
       },
       553, "Invalid setting for \"Bad Block Marker Offset\"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = Mx51Job();
    job.operations = {Op::PowerUp};
    c.change(job);
    const Result r = scheme_job::run(job);
    ASSERT_EQ(r.errors.size(), 1u) << r.summary();
    EXPECT_EQ(r.errors[0].code, c.code);
    EXPECT_EQ(r.errors[0].file, "BBMgr_Skip_MX51");
    EXPECT_EQ(r.errors[0].hasMessage, c.message != nullptr);
    if (c.message) {
      EXPECT_EQ(r.errors[0].message, c.message);
    }
    if (c.logLine) {
      EXPECT_TRUE(r.logged(c.logLine));
    }
  }
}

// The mark table the scan reads: spare byte 0, ANDed with the byte at
// "Bad Block Marker Offset" when "Special BB Mark Valid" is set.
TEST(SkipMx51Job, MarkTable) {
  struct Case {
    const char* what;
    std::map<std::string, scheme_job::Value> settings;
    std::vector<u32> markAt;  // spare bytes of socket 2's mark on block 7
    const char* line;
  } cases[] = {
      {"byte 0", {}, {0}, "Skt2 bad blocks= < 1> 7,"},
      {"byte 0, offset 2 not valid", {{"Bad Block Marker Offset", 2u}}, {0}, "Skt2 bad blocks= < 1> 7,"},
      {"valid offset 5: byte 0 alone", {{"Bad Block Marker Offset", 5u}, {"Special BB Mark Valid", 1u}}, {0},
       "Skt2 bad blocks= < 0>"},
      {"valid offset 5: bytes 0 and 5", {{"Bad Block Marker Offset", 5u}, {"Special BB Mark Valid", 1u}}, {0, 5},
       "Skt2 bad blocks= < 1> 7,"},
      {"valid offset 198, the last before the end code",
       {{"Bad Block Marker Offset", 198u}, {"Special BB Mark Valid", 1u}}, {0, 198}, "Skt2 bad blocks= < 1> 7,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = Mx51Job();
    for (auto& s : job.sockets) s.factoryBad.clear();
    job.socket(2).factoryBad = {7};
    job.socket(2).markBytes.clear();
    for (u32 at : c.markAt) job.socket(2).markBytes.push_back(4096 + at);
    job.settings = c.settings;
    job.operations = {Op::PowerUp};
    const Result r = scheme_job::run(job);
    ASSERT_TRUE(r.passed()) << r.summary();
    EXPECT_TRUE(r.logged(c.line)) << r.summary();
  }
}

// "Bad Block Marker Offset" 0 / 2 / 3 is the engine's mark offset 0 / 96 /
// 183 on 4096-byte main areas; other values leave the constructed 0.
struct SkipMx51Marker : bbtest::Fixture {};

TEST_F(SkipMx51Marker, MarkerOffsetSettingGivesTheEnginesMarkOffset) {
  const struct {
    long setting;  // -1: absent
    u32 offset;
  } cases[] = {{-1, 0}, {0, 0}, {1, 0}, {2, 96}, {3, 183}, {4, 0}, {183, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    if (c.setting >= 0) api.setSetting("Bad Block Marker Offset", u32(c.setting));
    auto p = bbtest::Params(&api);
    p.main_words = 4096;
    p.spare_words = 224;
    BadBlockMgr* obj = BBMgr_Skip_MX51::Construct(&p);
    EXPECT_EQ(obj->GetBadBlockMarkOffset(), c.offset);
    obj->DeleteObj();
    api.removeSetting("Bad Block Marker Offset");
  }
  EXPECT_EQ(PoolLive(), 0u);
}

// A socket with bad blocks needs "BADT" in the image's list page: without
// it the socket fails and the others are programmed.
TEST(SkipMx51Job, ListPageWithoutItsSignatureFailsTheSocketsWithBadBlocks) {
  Job job = Mx51Job();
  dps_model::ImagePage(job.image, job.geometry, kListBlock, 0)[3] = 'X';
  job.operations = {Op::PowerUp, Op::Erase, Op::Program};
  const Result r = scheme_job::run(job);
  for (int n = 2; n <= 4; ++n) EXPECT_TRUE(r.logged("BBT Signature is not correct in SKT" + std::to_string(n)));
  EXPECT_FALSE(r.logged("BBT Signature is not correct in SKT1"));
  ASSERT_EQ(r.failures.size(), 3u) << r.summary();
  for (const auto& f : r.failures) {
    EXPECT_EQ(f.op, AlgorithmTypes::READ);
    EXPECT_EQ(f.address, 0u);
    EXPECT_EQ(f.data, 1u);
  }
  EXPECT_EQ(r.failedSockets, 0x7);
  // Socket 1 (no bad blocks) holds the image's list page.
  EXPECT_EQ(r.page(1, kListBlock, 0), dps_model::ImagePageOf(job, kListBlock, 0));
}

// 130 bad blocks: the list page holds the first 129, its count all 130.
TEST(SkipMx51Job, ListPageHoldsAt129Blocks) {
  Job job = Mx51Job();
  job.geometry = scheme_job::Page4096(224, 168);
  job.geometry.pagesPerBlock = 32;
  job.badBlockMax = 135;
  job.image = scheme_job::MakeImage(job.geometry, 168, 6);
  dps_model::LayDescriptor(dps_model::ImagePage(job.image, job.geometry, 164, 0), kGap, 0, 0,
                           {{1, 3}, {255, 0}, {255, 0}, {255, 0}, {255, 0}, {255, 0}, {255, 0}, {255, 0},
                            {255, 0}, {255, 0}, {255, 0}, {255, 0}, {255, 0}, {255, 0}, {255, 0}, {255, 0}});
  std::copy_n("BADT", 4, dps_model::ImagePage(job.image, job.geometry, 3, 0));
  std::vector<u32> bad;
  for (u32 b = 10; b < 140; ++b) bad.push_back(b);
  for (auto& s : job.sockets) s.factoryBad.clear();
  job.socket(3).factoryBad = bad;
  job.operations = {Op::PowerUp, Op::Program};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  const Bytes page = r.page(3, 3, 0);
  EXPECT_EQ(dps_model::Get32(&page[4]), 130u);
  for (u32 k = 0; k < 129; ++k) ASSERT_EQ(dps_model::Get32(&page[8 + 4 * k]), bad[k]) << k;
  const Bytes code = Code14(page.data());
  EXPECT_TRUE(std::equal(code.begin(), code.end(), page.begin() + 524));
}

}  // namespace
