// The shared Linux-style table pieces: the bitmap written from a list in
// both placements, and the read-back, where every code but 11 is bad and no
// block at or past the device's end is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "LinuxBbt.h"
#include "bbt_model.h"

namespace {

using bbt_model::Bytes;

TEST(LinuxBbt, ClearingPlacesEachBlockInItsByteAndBits) {
  struct Case {
    std::vector<u32> bad;
    u32 at;  // page offset of the byte
    u8 value;
  } cases[] = {
      {{0}, 0, 0xFC}, {{3}, 0, 0x3F}, {{0, 1, 2, 3}, 0, 0x00}, {{3, 3}, 0, 0x3F},  // twice: the same byte
      {{4095}, 1023, 0x3F}, {{5, 6, 7}, 1, 0x03},
  };
  for (const Case& c : cases) {
    Bytes page(2112, 0xFF);
    linux_bbt::Placement flat;
    flat.capacity = 1024;
    for (u32 b : c.bad) EXPECT_TRUE(linux_bbt::ClearBlock(page.data(), flat, b));
    EXPECT_EQ(page[c.at], c.value) << c.bad[0];
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 1024), bbt_model::Bitmap(c.bad, 1024));
  }
  // In 528-byte sectors bitmap byte 512 (block 2048) sits at page byte 528;
  // blocks past the area are not written anywhere.
  Bytes page(2112, 0xFF);
  linux_bbt::Placement sectors;
  sectors.kind = linux_bbt::Placement::SECTORS_528;
  sectors.capacity = 1024;
  EXPECT_TRUE(linux_bbt::ClearBlock(page.data(), sectors, 2049));
  EXPECT_FALSE(linux_bbt::ClearBlock(page.data(), sectors, 4096));
  EXPECT_EQ(page[528], 0xF3);
  EXPECT_EQ(std::count(page.begin(), page.end(), 0xFF), 2111);
  EXPECT_EQ(linux_bbt::AreaEnd(sectors), 1040u);
}

TEST(LinuxBbt, ReadBackTakesEveryCodeButElevenAsBadWithinTheDevice) {
  Bytes page(2112, 0xFF);
  page[0] = 0b11100100;  // blocks 0-3: codes 00, 01, 10, 11
  page[1] = 0x00;        // blocks 4-7, of which a 6-block device has 4 and 5
  linux_bbt::Placement flat;
  flat.capacity = 512;
  std::vector<u32> bad;
  linux_bbt::ForEachBad(page.data(), flat, 6, [&](u32 b) { bad.push_back(b); });
  EXPECT_EQ(bad, (std::vector<u32>{0, 1, 2, 4, 5}));
  std::vector<u8> masks(6, 0);
  linux_bbt::MarkBad(page.data(), flat, 6, 2, masks.data());
  EXPECT_EQ(masks, (std::vector<u8>{4, 4, 4, 0, 4, 4}));
  // A chunk of a later page starts at its own first block.
  linux_bbt::Placement chunk;
  chunk.kind = linux_bbt::Placement::SECTORS_528;
  chunk.capacity = 512;
  chunk.first_block = 2048;
  bad.clear();
  linux_bbt::ForEachBad(page.data(), chunk, 4096, [&](u32 b) { bad.push_back(b); });
  EXPECT_EQ(bad, (std::vector<u32>{2048, 2049, 2050, 2052, 2053, 2054, 2055}));
}

}  // namespace
