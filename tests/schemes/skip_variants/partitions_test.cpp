// The packed-partition scheme with physical starts and the boot, tokens and
// OS image scheme.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ose.h"
#include "scheme_fixture.h"

namespace {

using namespace skipvar;


// Checks how two schemes, built by ID 0xD5 and 0x5D, turn image blocks into device blocks from
// partition settings. A test puts its settings into the fixture's api, then builds and initialises
// the scheme and reports bad blocks per socket, and at the end compares translations, sector
// enables, errors or log lines. Settings must be in place before Initialize runs. Under 0xD5 a bad
// block shifts all later partitions too, while under 0x5D its effect ends where the next partition
// starts.
constexpr u32 kBlockBytes = 2048 * 64;  // 128 KiB


struct Packed : SchemeFixture {
  // Start and size are in bytes. A missing optional leaves its setting untouched, which is how a
  // slot with only a size is described.
  void Partition(u32 n, std::optional<u32> start, std::optional<u32> size) {
    if (start) api.setSetting("Partition " + std::to_string(n) + " Physical Start", *start);
    if (size) api.setSetting("Partition " + std::to_string(n) + " Data Size", *size);
  }
};

TEST_F(Packed, ImageBlocksGoToTheirPartitionsStartPlusOffsetOverBadBlocksFromBlockZero) {
  Partition(0, 0, 1 << 20);
  Partition(1, 16 << 20, 256 << 10);
  Geometry g;
  g.img_blocks = 20;
  // Bad block 3 on socket index 1 also moves partition 1 there: image block 8 has offset 0 from
  // start block 128, plus one bad block below, which gives 129. Block 130 on index 2 lies above
  // the two blocks used, 128 and 129, and changes nothing.
  Ready(0xD5, {std::vector<u32>{}, {3}, {130}, {}}, g);
  struct Case {
    u32 log;
    Phys phys;
  } cases[] = {
      {0, {0, 0, 0, 0}}, {3, {3, 4, 3, 3}}, {7, {7, 8, 7, 7}}, {8, {128, 129, 128, 128}}, {9, {129, 130, 129, 129}},
  };
  for (const auto& c : cases) EXPECT_EQ(Translate(c.log), c.phys) << c.log;
  EXPECT_TRUE(Logged("Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#8\n"));
  EXPECT_TRUE(Logged("Partition #1: PhyStartBlock#128, DataStartBlock#8, DataBlocks#2\n"));
  EXPECT_TRUE(Logged("Please note FW >= 5.35.00 required!!!!\n"));
  EXPECT_EQ(obj->NumBlocksProgGet(), 20u);
  for (u32 b = 0; b < 20; ++b) EXPECT_EQ(api.sectorEnabled(1, b), b < 10) << b;
}

TEST_F(Packed, BlocksOfNoPartitionHaveNoDeviceBlock) {
  struct Case {
    const char* what;
    // A size of 2 blocks and 100 bytes counts as 2 blocks, so the next slot begins at image block
    // 2. A size without a start still uses up image blocks: 3 blocks in slot 0 put slot 1 at image
    // block 3, although blocks 0-2 are disabled.
    std::vector<std::tuple<u32, std::optional<u32>, std::optional<u32>>> parts;
    std::vector<u32> enabled;  // of image blocks 0-11
    std::map<u32, u32> place;  // image block -> device block, ~0u none
  } cases[] = {
      {"no settings", {}, {}, {{0, ~0u}, {11, ~0u}}},
      {"partial block lost", {{0, 10 * kBlockBytes, 2 * kBlockBytes + 100}, {1, 40 * kBlockBytes, kBlockBytes}},
       {0, 1, 2}, {{0, 10}, {1, 11}, {2, 40}, {3, ~0u}}},
      {"size without start moves later slots", {{0, {}, 3 * kBlockBytes}, {1, 20 * kBlockBytes, 2 * kBlockBytes}},
       {3, 4}, {{0, ~0u}, {3, 20}, {4, 21}, {5, ~0u}}},
      {"slot 31", {{31, 50 * kBlockBytes, kBlockBytes}}, {0}, {{0, 50}, {1, ~0u}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (u32 n = 0; n < 32; ++n) {
      api.removeSetting("Partition " + std::to_string(n) + " Physical Start");
      api.removeSetting("Partition " + std::to_string(n) + " Data Size");
    }
    // Sectors disabled by the case before have to start enabled again, or the check below could
    // not tell what this case turned off.
    for (u32 b = 0; b < 12; ++b) api.setSectorEnabled(1, b, true);
    for (const auto& [n, start, size] : c.parts) Partition(n, start, size);
    Geometry g;
    g.img_blocks = 12;
    Ready(0xD5, {}, g);
    for (u32 b = 0; b < 12; ++b)
      EXPECT_EQ(api.sectorEnabled(1, b), std::find(c.enabled.begin(), c.enabled.end(), b) != c.enabled.end()) << b;
    for (const auto& [log, phys] : c.place) EXPECT_EQ(Translate(log), (Phys{phys, phys, phys, phys})) << log;
  }
}

TEST_F(Packed, PastTheDeviceEndIsErrorForty) {
  // Block 4095 is the last of 4096, so the partition's second block falls on 4096 even without bad
  // blocks. On socket index 1 block 4095 is bad, which already pushes image block 0 to 4096.
  Partition(0, 4095 * kBlockBytes, 2 * kBlockBytes);
  Geometry g;
  g.img_blocks = 4;
  Ready(0xD5, {std::vector<u32>{}, {4095}, {}, {}}, g);
  struct Case {
    u32 log;
    const char* debug;  // the line before the error
  } cases[] = {
      {0, "blk = #0, dut = #1, translated_block_nums#4096 OVER RANGE as >= #4096 blcks\n"},
      {1, "blk = #1, dut = #0, translated_block_nums#4096 OVER RANGE as >= #4096 blcks\n"},
  };
  for (const auto& c : cases) {
    ose::debug_take();
    const auto e = ErrorOf([&] { Translate(c.log); });
    EXPECT_EQ(e.code, 40u);
    EXPECT_EQ(e.file, "BBMgr_MTK_MTD_MP");
    EXPECT_FALSE(e.hasMessage);
    EXPECT_EQ(ose::debug_take(), c.debug);
  }
  // Mask 0xD takes socket index 1 out of the job. Its 4096 is still returned but no longer raises
  // the error.
  api.setJobSockets(0xD);
  EXPECT_EQ(Translate(0), (Phys{4095, 4096, 4095, 4095}));
}

// ---- Boot, tokens and OS image ----

struct Celmo : SchemeFixture {
  // The maxima are block counts held in reserve at the end of boot code and tokens; the starts are
  // device block numbers. With 4, 6, 20 and 100 the reserves are blocks 16-19 and 94-99.
  void Settings(u32 boot_max, u32 tokens_max, u32 tokens_start, u32 os_start) {
    api.setSetting("QLX: BootCode Parition MaxBB", boot_max);
    api.setSetting("QLX: Tokens Parition MaxBB", tokens_max);
    api.setSetting("QLX: Tokens Parition Physical Block starts", tokens_start);
    api.setSetting("QLX: OS Image Parition Physical Block starts", os_start);
  }
};

TEST_F(Celmo, WorkedExample) {
  Settings(4, 6, 20, 100);
  Ready(0x5D, {std::vector<u32>{}, {5}, {25, 110}, {}});
  // The OS image gets what the other two leave of the 80 allowed bad blocks: 80 - 4 - 6 = 70, and
  // 4096 - 70 = 4026.
  EXPECT_EQ(obj->NumBlocksProgGet(), 4026u);
  for (u32 b = 0; b < 120; ++b) {
    const bool reserve = (b >= 16 && b < 20) || (b >= 94 && b < 100);
    EXPECT_EQ(api.sectorEnabled(1, b), !reserve) << b;
  }
  // Bad block 5 moves 15 to 16 on index 1, into the boot reserve, but leaves 20 alone because
  // counting restarts at the tokens start. In the same way bad block 25 on index 2 moves 93 but
  // not 100.
  struct Case {
    u32 log;
    Phys phys;
  } cases[] = {
      {4, {4, 4, 4, 4}},         {5, {5, 6, 5, 5}},         {15, {15, 16, 15, 15}},     {20, {20, 20, 20, 20}},
      {25, {25, 25, 26, 25}},    {93, {93, 93, 94, 93}},    {100, {100, 100, 100, 100}}, {110, {110, 110, 111, 110}},
      {16, {4095, 4095, 4095, 4095}}, {99, {4095, 4095, 4095, 4095}},
  };
  for (const auto& c : cases) EXPECT_EQ(Translate(c.log), c.phys) << c.log;
  EXPECT_TRUE(api.misCompares().empty());
}

TEST_F(Celmo, ReserveBlocksReadTheHighestBlockGoodOnEverySocket) {
  Settings(4, 6, 20, 100);
  Geometry g;
  g.img_blocks = 200;
  Ready(0x5D, {std::vector<u32>{4095}, {4094}, {}, {4093}}, g);
  EXPECT_EQ(Translate(17), (Phys{4092, 4092, 4092, 4092}));
  // With the program range reaching it, no block is left for them.
  g.img_blocks = 4096;
  // The three runs of 25, 25 and 20 blocks cover 4026-4095 without a gap, so each block there is
  // bad on some socket. No socket passes its own limit of 70, so the error comes from translating
  // a reserve block and not from the report.
  Ready(0x5D, {Blocks(4026, 25), Blocks(4051, 25), {}, Blocks(4076, 20)}, g);
  const auto e = ErrorOf([&] { Translate(17); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.message, "Too many BadBlocks ERROR: Please use another chip to load!");
}

// Several cases sit on either side of a limit. A boot maximum of 20 fits before tokens start 20,
// and 21 does not; a tokens maximum of 79 is below 100 - 20 = 80, and 80 is refused. An OS image
// start equal to the device size, 4096, is still accepted.
TEST_F(Celmo, SettingErrors) {
  struct Case {
    std::vector<std::pair<const char*, u32>> settings;
    std::string message;  // empty: accepted
  } cases[] = {
      {{{"QLX: Tokens Parition MaxBB", 6}, {"QLX: Tokens Parition Physical Block starts", 20}, {"QLX: OS Image Parition Physical Block starts", 100}},
       "Missed Special Feature 'QLX: BootCode Parition MaxBB'"},
      {{{"QLX: BootCode Parition MaxBB", 4}, {"QLX: Tokens Parition Physical Block starts", 20}, {"QLX: OS Image Parition Physical Block starts", 100}},
       "Missed Special Feature 'QLX: Tokens Parition MaxBB'"},
      {{{"QLX: BootCode Parition MaxBB", 4}, {"QLX: Tokens Parition MaxBB", 6}, {"QLX: OS Image Parition Physical Block starts", 100}},
       "Missed QLX: Tokens Parition Physical Block starts'"},
      {{{"QLX: BootCode Parition MaxBB", 4}, {"QLX: Tokens Parition MaxBB", 6}, {"QLX: Tokens Parition Physical Block starts", 20}},
       "Missed QLX: OS Image Parition Physical Block starts'"},
      {{{"QLX: BootCode Parition MaxBB", 21}, {"QLX: Tokens Parition MaxBB", 6}, {"QLX: Tokens Parition Physical Block starts", 20}, {"QLX: OS Image Parition Physical Block starts", 100}},
       "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock"},
      {{{"QLX: BootCode Parition MaxBB", 20}, {"QLX: Tokens Parition MaxBB", 79}, {"QLX: Tokens Parition Physical Block starts", 20}, {"QLX: OS Image Parition Physical Block starts", 100}},
       ""},
      {{{"QLX: BootCode Parition MaxBB", 4}, {"QLX: Tokens Parition MaxBB", 80}, {"QLX: Tokens Parition Physical Block starts", 20}, {"QLX: OS Image Parition Physical Block starts", 100}},
       "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
      {{{"QLX: BootCode Parition MaxBB", 4}, {"QLX: Tokens Parition MaxBB", 6}, {"QLX: Tokens Parition Physical Block starts", 200}, {"QLX: OS Image Parition Physical Block starts", 100}},
       "ERROR: partitions out of order or past the device end"},
      {{{"QLX: BootCode Parition MaxBB", 4}, {"QLX: Tokens Parition MaxBB", 6}, {"QLX: Tokens Parition Physical Block starts", 20}, {"QLX: OS Image Parition Physical Block starts", 5000}},
       "ERROR: partitions out of order or past the device end"},
      {{{"QLX: BootCode Parition MaxBB", 4}, {"QLX: Tokens Parition MaxBB", 6}, {"QLX: Tokens Parition Physical Block starts", 20}, {"QLX: OS Image Parition Physical Block starts", 4096}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    for (const char* n : {"QLX: BootCode Parition MaxBB", "QLX: Tokens Parition MaxBB",
                          "QLX: Tokens Parition Physical Block starts", "QLX: OS Image Parition Physical Block starts"})
      api.removeSetting(n);
    for (const auto& [n, v] : c.settings) api.setSetting(n, v);
    Build(0x5D);
    if (c.message.empty()) {
      obj->Initialize();
      continue;
    }
    const auto e = ErrorOf([&] { obj->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, c.message);
  }
}

// Reserve blocks count towards their partition: block 19 is the fifth bad one in boot code, where
// 4 are allowed, while block 20 belongs to tokens.
TEST_F(Celmo, SocketsOverAPartitionsLimitAreFailed) {
  struct Case {
    const char* what;
    std::vector<u32> bad;  // socket index 1 (socket 3)
    std::string line;      // empty: accepted
  } cases[] = {
      {"4 in boot code", {1, 2, 3, 4}, ""},
      {"5 in boot code", {1, 2, 3, 4, 19}, "There are too many bad blocks#5 in bootcode partition on DUT3 \n"},
      {"bad block at the tokens start counts for tokens", {1, 2, 3, 4, 20}, ""},
      {"7 in tokens", Blocks(30, 7), "There are too many bad blocks#7 in tokens partition on DUT3 \n"},
      {"70 in the OS image", Blocks(200, 70), ""},
      {"71 in the OS image", Blocks(200, 71), "There are too many bad blocks#71 in OS image partition on DUT3 \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Settings(4, 6, 20, 100);
    api.setJobSockets(0xF);
    // Reports pile up over the cases, so the count is taken before Ready and compared as a
    // difference.
    const size_t reports = api.misCompares().size();
    Ready(0x5D, {std::vector<u32>{}, c.bad, {}, {}});
    if (c.line.empty()) {
      EXPECT_EQ(api.misCompares().size(), reports);
      // With 70 bad blocks from 200 on, the last program block, 4025, lands on 4025 + 70 = 4095,
      // still inside the device.
      EXPECT_LT(Translate(obj->NumBlocksProgGet() - 1)[1], 4096u);
      continue;
    }
    ASSERT_EQ(api.misCompares().size(), reports + 1);
    EXPECT_EQ(api.misCompares().back().mask, 0x2);
    EXPECT_EQ(api.misCompares().back().data, 1);
    EXPECT_EQ(api.eventLog().back(), c.line);
  }
}

TEST_F(Celmo, ABootReserveOfZeroExcludesNothingAndFailsOnAnyBadBlock) {
  // The boot reserve would run from 20 - 0 = 20 to 19, so it is empty, and a single bad block
  // already exceeds the limit of 0.
  Settings(0, 6, 20, 100);
  Ready(0x5D, {std::vector<u32>{}, {7}, {}, {}});
  for (u32 b = 0; b < 20; ++b) EXPECT_TRUE(api.sectorEnabled(1, b)) << b;
  ASSERT_EQ(api.misCompares().size(), 1u);
  EXPECT_EQ(api.eventLog().back(), "There are too many bad blocks#1 in bootcode partition on DUT3 \n");
}

}  // namespace
