// "BroadCom XOR Remapping" through its slots: logical blocks numbered in the
// XOR window (for 128 KiB blocks, window number = device block XOR 0x3E0,
// 0x7E0 or 0xFE0 for 128, 256 and 512 MiB), the skip over window numbers of
// bad blocks, the cut program map, and the device sizes it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schemes/multipartition/slots_fixture.h"

namespace {

using slotstest::kUnused;
using slotstest::Slot;

// Scheme number that the tests below hand to Make or MakeInitialized.
constexpr u32 kId = 0x56;

struct XorRemap : slotstest::Fixture {
  // Keeps device and image block counts equal; called ahead of Make or MakeInitialized, so the
  // scheme is built with the new size.
  void Blocks(u32 n) { params.dev_blocks = params.img_blocks = n; }
};

// The XOR is its own inverse, so a bad device block is turned into its window number the same way.
// In the second case device block 4065 XOR 0xFE0 is window 1: on that socket logical 1 moves to
// window 2 (4066) and logical 31 to window 32 (4032), while the other sockets keep 4065 and 4095.
// Device block 5 is window 4069, outside slot 0-31, so it shifts nothing.
TEST_F(XorRemap, LogicalBlocksTakeWindowNumbersAndSkipBadOnes) {
  // A slot reads start, end, length, all in window numbers. Logical blocks outside every slot
  // translate to kUnused.
  struct Case {
    const char* what;
    u32 blocks;
    Slot slot;
    slotstest::BadLists bad;
    std::vector<std::pair<u32, std::array<u32, 4>>> maps;  // logical -> per socket index
  } cases[] = {
      {"512 MiB, no bad block", 4096, {0, 31, 32}, {},
       {{0, {4064, 4064, 4064, 4064}}, {31, {4095, 4095, 4095, 4095}}}},
      {"512 MiB, window 1 bad on one socket",
       4096,
       {0, 31, 31},
       {{{4065}, {}, {}, {}}},
       {{0, {4064, 4064, 4064, 4064}}, {1, {4066, 4065, 4065, 4065}}, {30, {4095, 4094, 4094, 4094}},
        {31, {4032, 4095, 4095, 4095}}}},
      {"512 MiB, a bad block outside every slot counts for none",
       4096,
       {0, 31, 32},
       {{{5}, {}, {}, {}}},
       {{0, {4064, 4064, 4064, 4064}}, {31, {4095, 4095, 4095, 4095}}}},
      {"512 MiB, a second slot", 4096, {32, 63, 30}, {{{4033}, {}, {}, {}}},
       {{32, {4032, 4032, 4032, 4032}}, {33, {4034, 4033, 4033, 4033}}, {0, {kUnused, kUnused, kUnused, kUnused}}}},
      {"128 MiB", 1024, {0, 63, 64}, {}, {{0, {992, 992, 992, 992}}, {32, {960, 960, 960, 960}}}},
      {"256 MiB", 2048, {0, 63, 64}, {}, {{0, {2016, 2016, 2016, 2016}}, {63, {2015, 2015, 2015, 2015}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Blocks(c.blocks);
    SetSlots({c.slot});
    MakeInitialized(kId);
    ASSERT_FALSE(PowerUp(c.bad));
    // An empty list means that no socket was failed; the PowerUp result alone does not show it, as
    // the next test gets false with one socket failed.
    EXPECT_TRUE(api.misCompares().empty());
    for (const auto& [log, phys] : c.maps) EXPECT_EQ(Translate(log), phys) << "logical " << log;
  }
}

// The slot has 32 window numbers for 32 blocks, so a single bad one leaves the socket one short.
// Socket index 2 gives both the DUT2 in the text and the mask 1 << 2 = 0x4.
TEST_F(XorRemap, ASocketShortOfWindowNumbersFailsAlone) {
  Blocks(4096);
  SetSlots({{0, 31, 32}});
  MakeInitialized(kId);
  ASSERT_FALSE(PowerUp({{{}, {}, {4065}, {}}}));
  EXPECT_EQ(api.eventLog().back(), "Not enough blocks in partition 0 on DUT2 \n");
  ASSERT_EQ(api.misCompares().size(), 1u);
  EXPECT_EQ(api.misCompares()[0].mask, 0x4);
  // Socket index 0 still gets its normal mapping.
  EXPECT_EQ(Translate(0)[0], 4064u);
}

// The last End that fits a 4096-block device is 4095. Initialize accepts the larger ones; the
// assertion comes only at power-up, hence ErrorOf around PowerUp alone.
TEST_F(XorRemap, SlotEndingAtOrPastTheDeviceStopsThePowerUp) {
  for (u32 end : {4096u, kUnused}) {
    SCOPED_TRACE("end " + std::to_string(end));
    Blocks(4096);
    SetSlots({{0, end, 32}});
    MakeInitialized(kId);
    const host::ErrorReport e = ErrorOf([&] { PowerUp({{{4065}, {}, {}, {}}}); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.message, "assert failed: endPart<m_dev_blocks");
  }
}

TEST_F(XorRemap, ProgramMapIsCutByWindowNumbers) {
  Blocks(4096);
  SetSlots({{0, 31, 32}, {64, 99, 20}});
  // Taken before the scheme exists, so the difference below covers construction and Initialize
  // together.
  const u32 commits = api.sectorTableUpdates();
  MakeInitialized(kId);
  // The expected list is built from the slots as set, with no XOR applied.
  EXPECT_EQ(Disabled(), slotstest::OutsideData({{0, 31, 32}, {64, 99, 20}}, 4096));
  EXPECT_EQ(api.sectorTableUpdates() - commits, 16u);
  EXPECT_EQ(scheme->NumBlocksProgGet(), 4096u);
  EXPECT_EQ(scheme->HasSpecialBBmark(), 0);
}

// Main area size decides, not the block count: 512 blocks of 64 pages of 4096 bytes make 128 MiB
// and pass, while 1000 blocks of 64 x 2048 make 125 MiB and are refused. The offset in the debug
// line is 512 MiB less the device size, so 128 MiB gives 0x18000000 and 512 MiB gives 0.
TEST_F(XorRemap, DeviceSizesOutsideTheWindowAreRefused) {
  struct Case {
    u32 blocks, mainWords, pages;
    const char* debug;            // nullptr: refused
    const char* missing = nullptr;  // a slot setting left out
  } cases[] = {
      {1024, 2048, 64, "m_dev_blocks = 1024, m_dwStartOffset = 0x18000000\n"},
      {2048, 2048, 64, "m_dev_blocks = 2048, m_dwStartOffset = 0x10000000\n"},
      {4096, 2048, 64, "m_dev_blocks = 4096, m_dwStartOffset = 0x   0\n"},
      {512, 4096, 64, "m_dev_blocks = 512, m_dwStartOffset = 0x18000000\n"},
      {512, 2048, 64, nullptr},   // 64 MiB
      {3072, 2048, 64, nullptr},  // 384 MiB
      {8192, 2048, 64, nullptr},  // 1 GiB
      {4096, 4096, 64, nullptr},  // 1 GiB
      {1000, 2048, 64, nullptr},
      // The offset line follows the slot settings: none without them.
      {4096, 2048, 64, nullptr, "QMP Partition 3 End"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.blocks) + " blocks of " + std::to_string(c.mainWords) + " x " + std::to_string(c.pages));
    Blocks(c.blocks);
    params.main_words = c.mainWords;
    params.spare_words = c.mainWords / 32;
    params.pages_per_blk = c.pages;
    SetSlots({{0, 31, 32}});
    // Has to follow SetSlots, which writes the slot settings, and precede Make.
    if (c.missing != nullptr) api.removeSetting(c.missing);
    Make(kId);
    // Empties the captured text, so the searches below see only what Initialize prints.
    ose::debug_take();
    if (c.missing != nullptr) {
      const host::ErrorReport e = ErrorOf([&] { scheme->Initialize(); });
      EXPECT_EQ(e.message, std::string("Missing parameter: ") + c.missing);
      EXPECT_EQ(ose::debug_take().find("m_dev_blocks"), std::string::npos);
      continue;
    }
    if (c.debug != nullptr) {
      scheme->Initialize();
      EXPECT_NE(ose::debug_take().find(c.debug), std::string::npos);
      continue;
    }
    // Counted after Make, to show that a refused Initialize stops before it enables or disables
    // any block.
    const size_t calls = api.sectorEnableCalls().size();
    const host::ErrorReport e = ErrorOf([&] { scheme->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, "Device size not supported by the XOR window: 128, 256 or 512 MiB of main area needed.");
    EXPECT_EQ(e.file, "..\\BBMgr_RQ410_Broadcom.cpp");
    EXPECT_EQ(api.sectorEnableCalls().size(), calls);
  }
}

TEST_F(XorRemap, DestructorLineAndNoLeftovers) {
  SetSlots({{0, 31, 32}});
  MakeInitialized(kId);
  scheme->Initialize();  // nothing allocated twice
  // Drops the output of both Initialize calls; the exact comparison below then holds the
  // destructor lines alone, printed from the most derived class down to the base.
  ose::debug_take();
  Drop();
  EXPECT_EQ(ose::debug_take(), "BBMgr_RQ410_Broadcom: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
  EXPECT_EQ(api.liveAllocations(), 0u);
}

}  // namespace
