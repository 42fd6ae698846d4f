// "TI X-Loader and FFX3.0" (0x8D): the two boot images on the good blocks of
// their partitions, the FlashFX area with its top-walk map and header from
// FS on, the program disables of the paddings, the refused partitions;
// through the slots on a 4096-block device and in whole four-socket jobs
// checked against the test's own placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "device_check.h"
#include "ffx_fixture.h"
#include "reference.h"

namespace {

using namespace ffxtest;

// These strings are lookup keys for host settings, so each has to match the scheme's own spelling
// to the letter. With none of them set, the tests expect image 1 at 0 (52 blocks), image 2 at 53
// (56 blocks) and the file system area at 165.
constexpr const char* kS1 = "TI Parition: 1st Image Start Block";
constexpr const char* kC1 = "TI Partition: 1st Image Code Size (blocks)";
constexpr const char* kS2 = "TI Partition: 2nd Image Start Block";
constexpr const char* kC2 = "TI Partition: 2nd Image Code Size (blocks)";
constexpr const char* kFs = "TI Partition: FS Image Start Block";

struct TiFixture : Fixture {
  // Clears all five keys before applying the given ones, so a case in a loop never inherits the
  // partitions of the case before it. The log position moves too, and Logged() then sees only
  // lines of the current case.
  void Set(std::initializer_list<std::pair<const char*, u32>> settings) {
    Fresh({kS1, kC1, kS2, kC2, kFs});
    for (const auto& [name, v] : settings) api.setSetting(name, v);
  }
};

TEST_F(TiFixture, DefaultsOnA4096BlockDevice) {
  Init(0x8D);  // m_blk_bad_max 80
  EXPECT_TRUE(Logged("1st ptn, start at blk #0, total #52 blks\n"));
  EXPECT_TRUE(Logged("2nd ptn, start at blk #53, total #56 blks\n"));
  EXPECT_TRUE(Logged("FFX ptn, start at blk #165\n"));
  // The paddings (52, 109-164) are never programmed; K = 4016 and K + 1 are.
  std::vector<u32> disabled;
  for (const auto& c : api.sectorEnableCalls())
    if (c.op == 1 && !c.enable) disabled.push_back(c.block);
  // Image 1 ends at block 51 and image 2 starts at 53, which leaves 52; image 2 covers 53 to 53 +
  // 56 - 1 = 108, which leaves 109 to 164. The vectors are compared whole, so the order of the
  // calls counts and a repeated disable would fail.
  std::vector<u32> pads = {52};
  for (u32 b = 109; b <= 164; ++b) pads.push_back(b);
  EXPECT_EQ(disabled, pads);
  ASSERT_GE(api.sectorEnableCalls().size(), 2u);
  const auto& calls = api.sectorEnableCalls();
  EXPECT_EQ(calls[calls.size() - 2].block, 4016u);
  EXPECT_EQ(calls.back().block, 4017u);
  EXPECT_TRUE(calls.back().enable);
  EXPECT_EQ(api.sectorTableUpdates(), 1u);
  EXPECT_EQ(scheme->NumBlocksProgGet(), 4018u);

  ASSERT_FALSE(PowerUp({}));
  // With no bad blocks the BMP pair takes the two top blocks, the lower one for logical K.
  EXPECT_EQ(Translate(4016), (Phys{4094, 4094, 4094, 4094}));
  EXPECT_EQ(Translate(4017), (Phys{4095, 4095, 4095, 4095}));
  const Bytes p = Get(4016, 0).data[0];
  // The area has F = 4096 - 165 = 3931 blocks and Rt = 3931 * 24 / 1024 = 92. The difference 3839
  // is 0x0EFF with eleven one bits, already odd, so bit 31 stays clear.
  EXPECT_EQ(Slice(p, 8, 4), (Bytes{0xFF, 0x0E, 0x00, 0x00}));  // F - Rt = 3931 - 92
  // 92 is 0x5C with four one bits, so parity bit 15 is set and both copies read 0x805C.
  EXPECT_EQ(Slice(p, 26, 4), (Bytes{0x5C, 0x80, 0x5C, 0x80}));
  // A block holds 64 * 2048 = 2^17 main bytes; code 17 is 0x11 with two one bits, hence 0x8011.
  EXPECT_EQ(Slice(p, 12, 2), (Bytes{0x11, 0x80}));
  // The paddings read back from block 0.
  EXPECT_EQ(Translate(52), (Phys{0, 0, 0, 0}));
  EXPECT_EQ(Translate(120), (Phys{0, 0, 0, 0}));
}

struct PlaceCase {
  const char* name;
  std::vector<u32> bad;
  std::vector<std::pair<u32, u32>> placed;  // logical -> physical on DUT index 0
};

TEST_F(TiFixture, ImagesSkipInTheirPartitionsAndTheAreaFromTheTop) {
  // A bad block inside an image shifts the rest of that image up by one into its padding, and the
  // other image stays put. From 165 on, a bad block is replaced from below the BMP pair instead.
  // With 4094 bad, the good 4095 above it is given up too, so the pair drops to 4092/4093 and the
  // first replacement to 4091.
  const PlaceCase cases[] = {
      {"Image1Shifts", {10}, {{9, 9}, {10, 11}, {51, 52}, {53, 53}}},
      {"BadAtS2CountsForImage2", {53}, {{51, 51}, {53, 54}, {108, 109}}},
      {"BadAtFsIsReplaced", {165}, {{164, 0}, {165, 4093}, {166, 166}}},
      {"TopBad", {170, 4095}, {{170, 4092}, {4016, 4093}, {4017, 4094}}},
      {"GoodTopAboveBad", {172, 4094}, {{172, 4091}, {4016, 4092}, {4017, 4093}}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Init(0x8D);
    ASSERT_FALSE(PowerUp({{c.bad, {}, {}, {}}}));
    for (const auto& [l, p] : c.placed) EXPECT_EQ(Translate(l)[0], p) << l;
    // The walk may use all 80 blocks from 4016 up, although the page header states Rt = 92.
    // Entries hold block numbers relative to 165, and 504 of them fill the page: (2048 - 32) / 4.
    const ffxref::Map m = ffxref::TopWalk(4096, 80, 504, c.bad, 165, true);
    ASSERT_TRUE(m.ok);
    const Bytes p = Get(4016, 0).data[0];
    for (u32 e = 0; e < 504; ++e) ASSERT_EQ(Le32(p, 32 + 4 * e), m.entries[e]) << "entry " << e;
  }
  // FS + 5 (two one bits) and FS + 7 (three) with their parity bits.
  Init(0x8D);
  ASSERT_FALSE(PowerUp({{{170, 172, 4095}, {}, {}, {}}}));
  const Bytes p = Get(4016, 0).data[0];
  EXPECT_EQ(Le32(p, 32 + 0), 0x7FFFFFFEu);
  EXPECT_EQ(Le32(p, 32 + 4), 0x7FFFFFFFu);
  EXPECT_EQ(Le32(p, 32 + 8), 0x7FFFFFFFu);
  EXPECT_EQ(Le32(p, 32 + 12), 0x80000005u);
  EXPECT_EQ(Le32(p, 32 + 16), 0x00000007u);
}

struct SocketCase {
  const char* name;
  std::initializer_list<std::pair<const char*, u32>> settings;
  std::vector<u32> bad;
  const char* line;
};

TEST_F(TiFixture, SocketsShortOfPaddingOrReserveFail) {
  // Image 1 has one block of padding for two bad blocks, and image 2 has 165 - 53 - 110 = 2 for
  // three. In the last case 78 bad blocks plus the pair would just fit in 80, but giving up 4094
  // and 4092 puts the pair at 4089/4090. The 75 replacements would then run from 4088 down to
  // 4014, below the floor of 4016.
  const SocketCase cases[] = {
      {"Image1", {}, {3, 10}, "There are too many bad blocks in Image 1 on the device need:1 blocks of padding on DUT4 \n"},
      {"Image2", {{kC2, 110}}, {53, 60, 100}, "There are too many bad blocks in Image 2 on the device need:2 blocks of padding on DUT4 \n"},
      {"BeforeImage1", {{kS1, 3}, {kC1, 40}}, {1}, "Bad blocks before Image 1 run into Image 1 on DUT4 \n"},
      // 4095, 4093, 4091 bad: the walk gives up 4094 and 4092 as well.
      {"ReserveRunsOut", {}, {200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217,
                              218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235,
                              236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253,
                              254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268, 269, 270, 271,
                              272, 273, 274, 4091, 4093, 4095},
       "Reserved block array too small, need:78 blocks on DUT1 \n"},
  };
  for (const SocketCase& c : cases) {
    SCOPED_TRACE(c.name);
    Set(c.settings);
    Init(0x8D);
    const size_t before = api.misCompares().size();
    // PowerUp returns false here just as it does for good sockets; a failing socket shows only in
    // the miscompare mask and in its translation, while the others keep working.
    ASSERT_FALSE(PowerUp({{c.bad, {}, {}, {}}}));
    EXPECT_TRUE(Logged(c.line));
    ASSERT_EQ(api.misCompares().size(), before + 1);
    EXPECT_EQ(api.misCompares().back().mask, 0x1);
    EXPECT_EQ(Translate(5)[0], 0xFFFFFFFFu);
    EXPECT_EQ(Translate(5)[1], 5u);
  }
}

struct RefuseCase {
  const char* name;
  std::initializer_list<std::pair<const char*, u32>> settings;
  const char* message;
};

TEST_F(TiFixture, RefusedPartitions) {
  // The sizes sit one past their limits: 54 against 53 - 0 and 113 against 165 - 53 = 112. FS may
  // equal K = 4016 but not exceed it, and it must lie above the start of image 2, so 53 is
  // refused.
  const RefuseCase cases[] = {
      {"S2BeforeS1", {{kS1, 60}}, "Image 1 followed by 2 then File System"},
      {"FsBeforeS2", {{kFs, 53}}, "Image 1 followed by 2 then File System"},
      {"Image1TooLarge", {{kC1, 54}}, "Image 1 larger than its partition"},
      {"Image2TooLarge", {{kC2, 113}}, "Image 2 larger than its partition"},
      {"FsPastTheArea", {{kFs, 4017}}, "FS Image Start Block beyond the FFX area"},
      // Refused before the paddings up to FS are switched off.
      {"FsPastTheDevice", {{kFs, 0xFFFFFFF0u}}, "FS Image Start Block beyond the FFX area"},
      {"PartitionsPastTheDevice", {{kS2, 0x80000000u}, {kFs, 0xFFFFFFF0u}}, "FS Image Start Block beyond the FFX area"},
  };
  for (const RefuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Set(c.settings);
    Make(0x8D);
    const host::ErrorReport e = ErrorOf([&] { scheme->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.file, "BBMgr_TI_XL_FFX3");
    // A loop disabling paddings up to an FS near 2^32 would show up here as calls for blocks the
    // device does not have.
    for (const auto& call : api.sectorEnableCalls()) ASSERT_LT(call.block, 4096u);
  }
  // The accepted edge: image 1 fills its partition with no padding left, and FS equals K.
  Set({{kC1, 53}, {kC2, 112}, {kFs, 4016}});
  Init(0x8D);
  EXPECT_FALSE(PowerUp({}));
}

// ---- whole jobs -------------------------------------------------------------

using ffxjob::Geo;
using scheme_job::Job;
using scheme_job::Result;

// Returns the good block that has n good ones before it, counting from start. The && order
// matters: n drops only on good blocks. With block 1 bad, n = 1 from 0 passes 0, skips 1 and
// returns 2. The search has no upper bound, so callers must know that enough good blocks exist.
u32 GoodUp(const std::vector<u32>& bad, u32 n, u32 start) {
  for (u32 b = start;; ++b)
    if (std::find(bad.begin(), bad.end(), b) == bad.end() && n-- == 0) return b;
}

// 256 blocks of small pages, m_blk_bad_max 12: image 1 blocks 0-3 (pad 4-5),
// image 2 blocks 6-10 (pad 11-15), the FlashFX area from 16, K = 244.
TEST(TiJob, ImagesAreaAndBmpPagesOnEachSocket) {
  // Socket 4 of the first row and socket 1 of the second must fail, with three bad blocks against
  // two of padding and six against five. The other sockets put bad blocks at FS, in a padding, at
  // the top and inside the reserve.
  const std::array<std::array<std::vector<u32>, 4>, 2> rows = {{
      {{{}, {1, 20, 255}, {7, 16, 254}, {1, 2, 3}}},
      {{{8, 9, 10, 12, 13, 14}, {5, 250, 251}, {100, 101, 102, 252, 253}, {30}}},
  }};
  for (const auto& bad : rows) {
    Job job;
    job.scheme = 0x8D;
    job.geometry = Geo(256);
    job.badBlockMax = 12;
    job.image = scheme_job::MakeImage(job.geometry, 20, 0x8D);
    job.settings = {{kC1, 4u}, {kS2, 6u}, {kC2, 5u}, {kFs, 16u}};
    for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];
    const Result r = scheme_job::run(job);
    EXPECT_TRUE(r.errors.empty()) << r.summary();
    EXPECT_EQ(r.programCount, 246u);
    EXPECT_EQ(r.readCount, 244u);
    const nand::Geometry& g = job.geometry;
    for (int n = 1; n <= 4; ++n) {
      const std::vector<u32>& b = bad[size_t(n - 1)];
      auto count = [&](u32 from, u32 to) {
        return u32(std::count_if(b.begin(), b.end(), [&](u32 x) { return x >= from && x < to; }));
      };
      ffxref::Map m = ffxref::TopWalk(256, 12, 120, b, 16, true);
      // Bad blocks in the padding count as well, since the image needs 4 good blocks out of 6, or
      // 5 out of 10.
      if (count(0, 6) > 2 || count(6, 16) > 5) m.ok = false;
      EXPECT_EQ(r.failed(n), !m.ok) << "socket " << n << "\n" << r.summary();
      ffxjob::Layout want;
      if (m.ok) {
        for (u32 i = 0; i < 4; ++i) want.image[i] = GoodUp(b, i, 0);
        for (u32 i = 0; i < 5; ++i) want.image[6 + i] = GoodUp(b, i, 6);
        for (u32 l = 16; l < 244; ++l) want.image[l] = m.repl.count(l) ? m.repl.at(l) : l;
        // The header values come from the area alone: F = 256 - 16 = 240 and 240 * 24 / 1024 = 5,
        // not the 12 blocks the walk may use.
        for (int copy = 0; copy < 2; ++copy)
          want.built[m.pairLow + u32(copy)] =
              ffxref::BmpPage(g.mainBytes, g.spareBytes, g.mainBytes * g.pagesPerBlock, 240 - 5, 5, m, copy);
      }
      ffxjob::CheckDevice(job, r, n, want);
      if (m.ok) ffxjob::CheckReadBack(job, r, n, 20, {4, 5, 11, 12, 13, 14, 15});
    }
  }
}

}  // namespace
