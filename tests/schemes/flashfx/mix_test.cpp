// "Monahans_FX41_MIX" (0xEC): the Monahans front and the FlashFX 4.1 rear
// built through the registry, the split of the device, forwarding by block
// range, the marker on the rear's BMP pages, the refused set-ups and the
// order in which the three pool elements go; whole four-socket jobs against
// the test's own front table, NR page, rear map and BMP pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device_check.h"
#include "ffx_fixture.h"
#include "ose.h"
#include "reference.h"

namespace {

using namespace ffxtest;

constexpr const char* kFront = "MONFX41_MIX: Monahans blocks";
constexpr const char* kReserved = "MON: Number of Reserved blocks";
const Bytes kMarker = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};

struct MixFixture : Fixture {
  void Set(std::initializer_list<std::pair<const char*, u32>> settings) {
    Fresh({kFront, kReserved});
    for (const auto& [name, v] : settings) api.setSetting(name, v);
  }
};

TEST_F(MixFixture, SplitOfA4096BlockDevice) {
  Set({{kReserved, 5}});
  Init(0xEC);
  EXPECT_TRUE(Logged("Monahans Managed Area takes #6 blocks(in the front of the chip) and reserved #5 blocks for BB(at the end of the chip)\n"));
  EXPECT_TRUE(Logged("Bad blocking scheme = Monahans BBM"));
  EXPECT_TRUE(Logged("Bad blocking scheme = Datalight FlashFX Pro 4.1"));
  // The rear: 4085 blocks, R 95, K + 2 = 3992.
  EXPECT_EQ(scheme->NumBlocksProgGet(), 3998u);
  EXPECT_EQ(scheme->NumBlocksReadGet(), 3998u);
  const auto& calls = api.sectorEnableCalls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2].block, 3996u);
  EXPECT_EQ(calls.back().block, 3997u);
  EXPECT_TRUE(calls.back().enable);
  for (int blk : {0, 5}) EXPECT_EQ(scheme->QueryExpOnChipECCState(blk), 0);
  for (int blk : {6, 3997}) EXPECT_EQ(scheme->QueryExpOnChipECCState(blk), 15);

  ASSERT_FALSE(PowerUp({{{10, 4093}, {}, {}, {}}}));
  // Rear block 4 on the rear's first free reserved block from its top
  // (4082; its pair is 4083/4084), plus 6.
  EXPECT_EQ(Translate(10), (Phys{4088, 10, 10, 10}));
  EXPECT_EQ(Translate(3), (Phys{3, 3, 3, 3}));
  EXPECT_EQ(Translate(100), (Phys{100, 100, 100, 100}));
  EXPECT_EQ(Translate(3996), (Phys{4089, 4089, 4089, 4089}));
  EXPECT_EQ(Translate(3997), (Phys{4090, 4090, 4090, 4090}));
  EXPECT_EQ(ErrorOf([&] { Translate(4091); }).message, "BlockNumTranslate() blk over range!");
  EXPECT_EQ(ErrorOf([&] { Get(3998, 0); }).code, 40u);

  // The front saw both bad blocks (the NR page lists 10 and 4093), the rear
  // only its own.
  const Bytes nr = Get(0, 63).data[0];
  EXPECT_EQ(Slice(nr, 0, 12), (Bytes{0x4E, 0x52, 0x02, 0x00, 0x0A, 0x00, 0xFF, 0x0F, 0xFD, 0x0F, 0xFF, 0xFF}));

  const Page bmp = Get(3996, 0);
  ASSERT_EQ(bmp.mode, BadBlockMgr::DATA_PER_SOCKET);
  for (int s = 0; s < 4; ++s) {
    const Bytes& p = bmp.data[s];
    EXPECT_EQ(Slice(p, 8, 4), (Bytes{0x96, 0x0F, 0x00, 0x80}));
    EXPECT_EQ(Slice(p, 26, 2), (Bytes{0x5F, 0x80}));
    EXPECT_EQ(Slice(p, 2048, 8), kMarker);
    // Sockets without bad blocks: the derived code of the first sector.
    const auto code = ffxref::Dcl3(p.data());
    EXPECT_EQ(Slice(p, 2056, 3), Bytes(code.begin(), code.end()));
    EXPECT_EQ(Slice(p, 2060, 3), Bytes(code.begin(), code.end()));
    if (s > 0) {
      EXPECT_EQ(Slice(p, 2056, 3), (Bytes{0xFC, 0xFF, 0xF3}));
    }
  }
  EXPECT_EQ(Le32(bmp.data[0], 32 + 4 * 2), 0x80000004u);
  ImagePageInfo w = Window(3996);
  EXPECT_EQ(Get(3996, 1, w).data[0], WindowPage(1));
}

// On a 16-bit bus the rear's BMP page is in device order (byte pairs
// exchanged, its spare codes made in 8-bit order) and the marker sits on top
// as the bus words FFFF 8A0C 130F BBBB, high byte first.
TEST_F(MixFixture, BmpPagesOn16BitDevicesCarryTheMarkerAsBusWords) {
  Set({{kReserved, 5}});
  Init(0xEC, Bus16());
  EXPECT_EQ(scheme->NumBlocksProgGet(), 3998u);
  ASSERT_FALSE(PowerUp({}));
  const ffxref::Map m = ffxref::PairSearch(4085, 95, 504, {});
  for (int copy = 0; copy < 2; ++copy) {
    SCOPED_TRACE(copy);
    Bytes want = ffxref::BmpPage(2048, 64, 2048 * 64, 4085 - 95, 95, m, copy);
    want[2048 + 7] = 0x0F;
    const auto code = ffxref::Dcl3(want.data());
    for (u32 at : {8u, 12u}) std::copy(code.begin(), code.end(), want.begin() + 2048 + at);
    want = ffxref::Swapped(want);
    std::copy(kMarker.begin(), kMarker.end(), want.begin() + 2048);
    const Page bmp = Get(3996 + u32(copy), 0);
    ASSERT_EQ(bmp.mode, BadBlockMgr::DATA_PER_SOCKET);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(bmp.data[s], want) << "socket " << s;
  }
}

struct RefuseCase {
  const char* name;
  Geometry geo;
  std::initializer_list<std::pair<const char*, u32>> settings;
  const char* log;  // a line before the error, or null
  const char* message;
};

TEST_F(MixFixture, RefusedSetUps) {
  Geometry small;
  small.mainWords = 512;
  small.spareWords = 16;
  small.ppb = 32;
  const RefuseCase cases[] = {
      {"ReserveMissing", Geometry{}, {}, "Monahans Managed Area takes #6 blocks(in the front of the chip) and reserved #5 blocks for BB(at the end of the chip)\n",
       "Missed Special Feature 'MON: Number of Reserved blocks'"},
      {"ReserveFollowsTheFront", Geometry{}, {{kFront, 10}}, "Monahans Managed Area takes #10 blocks(in the front of the chip) and reserved #9 blocks for BB(at the end of the chip)\n",
       "Missed Special Feature 'MON: Number of Reserved blocks'"},
      {"SmallPages", small, {{kReserved, 5}}, nullptr, "Only 2048 page devices supportted by this BBM now"},
      {"NoRearLeft", Geometry{}, {{kFront, 4000}, {kReserved, 96}}, nullptr, "Monahans blocks and reserve leave no FX41 area"},
  };
  for (const RefuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Set(c.settings);
    Make(0xEC, c.geo);
    const host::ErrorReport e = ErrorOf([&] { scheme->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, c.message);
    if (c.log) {
      EXPECT_TRUE(Logged(c.log));
    }
  }
}

// The rear was built last and goes first.
TEST_F(MixFixture, InnerSchemesLeaveThePoolInOrder) {
  const u32 before = PoolLive();
  Set({{kReserved, 5}});
  Init(0xEC);
  EXPECT_EQ(PoolLive(), before + 3);
  ose::debug_take();
  scheme->DeleteObj();
  scheme = nullptr;
  EXPECT_EQ(PoolLive(), before);
  const std::string dbg = ose::debug_take();
  const size_t mix = dbg.find("BBMgr_Monahans_FX41_MIX: dtor\n"), rear = dbg.find("BBMgrDatalight_v41 Destruct()\n"),
               front = dbg.find("BBMgr_Monahans: dtor\n");
  ASSERT_NE(mix, std::string::npos);
  ASSERT_NE(rear, std::string::npos);
  ASSERT_NE(front, std::string::npos);
  EXPECT_LT(mix, rear);
  EXPECT_LT(rear, front);
}

// ---- whole jobs -------------------------------------------------------------

using scheme_job::Job;
using scheme_job::Result;

// 256 blocks of 2048 + 64 bytes, 32 pages: the front 0-5 with its reserve
// 251-255, the rear 6-250 (245 blocks, R 5, K 240): BMP logical 246, 247.
TEST(MixJob, FrontRearAndBmpPagesOnEachSocket) {
  constexpr u32 kD = 256, kM = 6, kR2 = 5, kRearD = kD - kM - kR2, kRearR = kRearD * 24 / 1024, kK = kRearD - kRearR;
  const std::array<std::array<std::vector<u32>, 4>, 2> rows = {{
      {{{}, {3, 10}, {200, 252}, {1, 2, 3, 4, 5, 6}}},
      {{{250}, {251, 255}, {4}, {7, 8, 9, 11}}},
  }};
  for (const auto& bad : rows) {
    Job job;
    job.scheme = 0xEC;
    job.geometry = ffxjob::Geo(kD, 2048, 64);
    job.badBlockMax = 12;
    job.settings[kReserved] = kR2;
    job.image = scheme_job::MakeImage(job.geometry, 12, 0xEC);
    for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];
    const Result r = scheme_job::run(job);
    EXPECT_TRUE(r.errors.empty()) << r.summary();
    EXPECT_EQ(r.programCount, kK + 2 + kM);
    const nand::Geometry& g = job.geometry;
    for (int n = 1; n <= 4; ++n) {
      SCOPED_TRACE("socket " + std::to_string(n));
      std::vector<u32> b = bad[size_t(n - 1)];
      std::sort(b.begin(), b.end());
      const std::set<u32> isBad(b.begin(), b.end());
      // Front: the rank-th good block from the top for every bad block.
      std::map<u32, u32> front;
      for (u32 c : b) {
        u32 rank = u32(std::count_if(b.begin(), b.end(), [&](u32 x) { return x <= c; }));
        u32 t = kD;
        while (rank > 0) {
          --t;
          if (!isBad.count(t)) --rank;
        }
        front[c] = t;
      }
      std::vector<u32> rearBad;
      for (u32 c : b)
        if (c >= kM && c < kD - kR2) rearBad.push_back(c - kM);
      const ffxref::Map m = ffxref::PairSearch(kRearD, kRearR, 504, rearBad);
      const bool ok = b.size() <= kR2 && m.ok;
      EXPECT_EQ(r.failed(n), !ok) << r.summary();
      ffxjob::Layout want;
      if (ok) {
        for (u32 l = 0; l < kM; ++l) want.image[l] = isBad.count(l) ? front[l] : l;
        for (u32 k = 0; k < kK; ++k) want.image[k + kM] = (m.repl.count(k) ? m.repl.at(k) : k) + kM;
        // The NR page in the last page of block 0.
        Bytes nr = ffxjob::ImagePage(job, 0, g.pagesPerBlock - 1);
        std::fill(nr.begin(), nr.begin() + 4 * kR2 + 4, 0xFF);
        nr[0] = 'N';
        nr[1] = 'R';
        ffxref::Le16(nr, 2, u32(b.size()));
        for (size_t j = 0; j < b.size(); ++j) {
          ffxref::Le16(nr, 4 + 4 * j, b[j]);
          ffxref::Le16(nr, 6 + 4 * j, b[j] >= kD - kR2 ? 0xFFFF : front[b[j]]);
        }
        want.pages[{want.image[0], g.pagesPerBlock - 1}] = nr;
        for (int copy = 0; copy < 2; ++copy) {
          Bytes p = ffxref::BmpPage(2048, 64, 2048 * g.pagesPerBlock, kRearD - kRearR, kRearR, m, copy);
          const auto code = ffxref::Dcl3(p.data());
          for (u32 at : {8u, 12u}) std::copy(code.begin(), code.end(), p.begin() + 2048 + at);
          std::copy(kMarker.begin(), kMarker.end(), p.begin() + 2048);
          want.built[m.pairLow + u32(copy) + kM] = p;
        }
      }
      ffxjob::CheckDevice(job, r, n, want);
      if (ok) ffxjob::CheckReadBack(job, r, n, 12, {0});
    }
  }
}

}  // namespace
