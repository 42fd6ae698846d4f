// Skip with DPS: a whole four-socket job whose image carries a descriptor in
// page 0 of each of its last four program blocks (runs of entries of every
// length), checked against the patch the test works out from each socket's
// bad list; set-up errors on records of their own.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "schemes/controller_ecc/BBMgr_Skip_DPS.h"
#include "common/scheme_job.h"
#include "dps_model.h"
#include "module/bb_fixture.h"
#include "schemes/codes/reference_codes.h"

namespace {

using dps_model::Bytes;
using dps_model::Entry;
using scheme_job::Job;
using scheme_job::Result;

constexpr u32 kBlocks = 32;
constexpr u32 kBadMax = 6;
constexpr u32 kN = kBlocks - kBadMax;  // program count: the image fills the device
constexpr u32 kGap = 16;

const std::array<std::vector<u32>, 4> kBad = {{{}, {31}, {3, 10, 29}, {1, 2, 20, 30, 31}}};

std::vector<Entry> Blocks(std::vector<u32> blocks) {
  std::vector<Entry> out;
  for (u32 b : blocks) out.push_back({1, b});
  return out;
}

// Page 0 of logical n - 4 .. n - 1: field 52 and the entry blocks.
struct Descriptor {
  const char* what;
  u32 field52;
  std::vector<Entry> entries;
  u32 run;  // entries the rule translates bottom-up
};
const Descriptor kDescriptors[4] = {
    {"entries 0-14 ascending", 2, Blocks({0, 2, 3, 4, 6, 9, 10, 11, 12, 14, 15, 17, 18, 19, 21, 20}), 14},
    {"e1 <= e0", 10, Blocks({9, 9, 12, 14, 16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 31}), 1},
    {"a run of five", 0, Blocks({1, 2, 5, 8, 11, 3, 4, 12, 13, 14, 15, 16, 17, 18, 19, 29}), 5},
    {"run cut before entry 14", 21, Blocks({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 2, 0}), 14},
};

Job DpsJob() {
  Job job;
  job.scheme = 0x54;
  job.geometry = scheme_job::DefaultGeometry(kBlocks);
  job.badBlockMax = kBadMax;
  job.image = scheme_job::MakeImage(job.geometry, kBlocks, 5);
  for (u32 k = 0; k < 4; ++k) {
    const Descriptor& d = kDescriptors[k];
    dps_model::LayDescriptor(dps_model::ImagePage(job.image, job.geometry, kN - 4 + k, 0), kGap, d.field52, 99,
                             d.entries);
  }
  for (int n = 1; n <= 4; ++n) {
    job.socket(n).factoryBad = kBad[size_t(n - 1)];
    job.socket(n).markBytes = {2048, 2048 + 53};
  }
  return job;
}

u32 Map(u32 l, const std::vector<u32>& bad) {
  return l < kN - 4 ? dps_model::BottomUp(l, bad) : dps_model::FromTop(kN - l, bad, kBlocks);
}

Bytes ExpectedPage0(const Job& job, u32 l, const std::vector<u32>& bad) {
  const nand::Geometry& g = job.geometry;
  const u8* at = job.image.data() + size_t(g.pageRow(l, 0)) * g.pageBytes();
  Bytes page(at, at + g.pageBytes());
  const Descriptor& d = kDescriptors[l - (kN - 4)];
  dps_model::Put32(&page[52], dps_model::BottomUp(d.field52, bad));
  dps_model::Put32(&page[68], u32(bad.size()));
  for (u32 j = 0; j < d.run; ++j) dps_model::Put32(&page[dps_model::BlockAt(j, kGap)], dps_model::BottomUp(d.entries[j].block, bad));
  u32 e15 = d.entries[15].block;
  for (auto b = bad.rbegin(); b != bad.rend(); ++b)
    if (*b >= e15) --e15;
  dps_model::Put32(&page[dps_model::BlockAt(15, kGap)], e15);
  for (u32 s = 0; s < 4; ++s) {
    u8* sector = &page[s * 528];
    const unsigned long code = reference_codes::NaiveSector(Bytes(sector, sector + 512));
    for (int k = 0; k < 3; ++k) sector[518 + k] = u8(code >> (8 * k));
  }
  return page;
}

TEST(SkipDpsJob, EachSocketHoldsTheImageAndItsPatchedDescriptorPages) {
  const Job job = DpsJob();
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  EXPECT_EQ(r.programCount, kN);
  EXPECT_EQ(r.readCount, kN - 4);

  const nand::Geometry& g = job.geometry;
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& bad = kBad[size_t(n - 1)];
    std::vector<long> holder(kBlocks, -1);
    for (u32 l = 0; l < kN; ++l) holder[Map(l, bad)] = long(l);
    ASSERT_NO_FATAL_FAILURE(dps_model::ExpectDump(
        r, n, holder, bad,
        [&](u32 l, u32 pg) { return l >= kN - 4 && pg == 0 ? ExpectedPage0(job, l, bad) : dps_model::ImagePageOf(job, l, pg); },
        {0, 53}));
    // The read covers n - 4 logical blocks, unpatched image data.
    const Bytes& back = r.readBack[size_t(n - 1)];
    const size_t readBytes = size_t(kN - 4) * g.blockBytes();
    ASSERT_EQ(back.size(), size_t(kBlocks) * g.blockBytes());
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + long(readBytes), job.image.begin()));
    EXPECT_TRUE(std::all_of(back.begin() + long(readBytes), back.end(), [](u8 v) { return v == 0xFF; }));
  }
  // Without bad blocks only the count and the codes differ from the image.
  for (u32 l = kN - 4; l < kN; ++l) {
    const Bytes got = r.page(1, Map(l, {}), 0);
    const u8* src = job.image.data() + size_t(g.pageRow(l, 0)) * g.pageBytes();
    for (u32 i = 0; i < g.pageBytes(); ++i) {
      const bool count = i >= 68 && i < 72, code = i % 528 >= 518 && i % 528 < 521;
      if (count || code) continue;
      ASSERT_EQ(got[i], src[i]) << "logical " << l << " byte " << i;
    }
    EXPECT_EQ(dps_model::Get32(&got[68]), 0u);
  }
}

// The mark table the scan reads: a block is bad when spare bytes 0 and 53
// both carry a mark.
TEST(SkipDpsJob, AFactoryMarkIsSpareBytes0And53) {
  Job job = DpsJob();
  const std::vector<u32> marks[4] = {{2048, 2048 + 53}, {2048}, {2048 + 53}, {2048 + 52, 2048 + 53}};
  for (int n = 1; n <= 4; ++n) {
    job.socket(n).factoryBad = {7};
    job.socket(n).markBytes = marks[n - 1];
  }
  job.operations = {scheme_job::Op::PowerUp};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.logged("Skt1 bad blocks= < 1> 7,"));
  EXPECT_TRUE(r.logged("Skt2 bad blocks= < 0>"));
  EXPECT_TRUE(r.logged("Skt3 bad blocks= < 0>"));
  EXPECT_TRUE(r.logged("Skt4 bad blocks= < 0>"));
}

struct SkipDpsSetUp : bbtest::Fixture {};

TEST_F(SkipDpsSetUp, InitializeErrors) {
  struct Case {
    const char* what;
    std::function<void(BadBlockMgr::BB_SCHEME_PARAMS&, host::Host&)> change;
    const char* message;
  } cases[] = {
      {"16-bit bus", [](auto& p, auto&) { p.data_width = 16; p.main_words = 1024; p.spare_words = 32; },
       "Only 8-bit devices supported by this BBM"},
      {"512 + 16 pages", [](auto& p, auto&) { p.main_words = 512; p.spare_words = 16; },
       "Only 2048 + 64 bytes page devices supported by this BBM"},
      // Allocations: four bad-block lists, the mark table, four page buffers.
      {"no memory for the mark table", [](auto&, auto& h) { h.failMallocAt(5); }, "No Enough Memory!"},
      {"no memory for a page buffer", [](auto&, auto& h) { h.failMallocAt(8); }, "Allocation of DPS Failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = bbtest::Params(&api);
    c.change(p, api);
    BadBlockMgr* obj = BBMgr_Skip_DPS::Construct(&p);
    const host::ErrorReport e = ErrorOf([&] { obj->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.file, "BBMgr_Skip_DPS");
    EXPECT_EQ(e.message, c.message);
    api.failMallocAt(0);
    obj->DeleteObj();
    EXPECT_EQ(PoolLive(), 0u);
  }
  EXPECT_EQ(api.liveAllocations(), 0u);
}

}  // namespace
