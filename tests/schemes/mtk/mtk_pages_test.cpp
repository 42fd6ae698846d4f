// The MTK FTL engine's space and list pages: counts, records, the kept-apart
// U- and B-image partitions, tags and the space page's sum, on a random
// image page whose other bytes must stay.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "MtkFtlPages.h"

namespace {

using mtk_ftl::CodeTable;
using mtk_ftl::Partition;

// The top byte is widened to u32 before the shift, since shifting an int left by 24 could reach
// its sign bit. There is no bounds check: p must hold at least at + 4 bytes.
u32 U32(const std::vector<u8>& p, size_t at) {
  return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<u32>(p[at + 3]) << 24;
}

// Partition i starts at 10 i and holds 3 blocks; rec(b) = 1000 + b.
std::vector<Partition> Parts(u32 n, std::vector<std::pair<u32, u32>> attributes, u32 maxBlocksOf2 = 0) {
  // Attributes go in after all n partitions exist, so each pair's index must be below n. Only
  // partition 2 can get a maxBlocks other than 0.
  std::vector<Partition> parts;
  for (u32 i = 0; i < n; ++i) parts.push_back({10 * i, 3, 0, i == 2 ? maxBlocksOf2 : 0});
  for (const auto& a : attributes) parts[a.first].attribute = a.second;
  return parts;
}

// uImage is an index into parts, or -1 for none.
CodeTable Table(u32 format, std::vector<Partition> parts, bool bImages, int uImage) {
  CodeTable t;
  t.format = format;
  t.parts = std::move(parts);
  t.bImages = bImages;
  t.uImage = uImage;
  return t;
}

// The offset of 1000 shows that a number on the page went through the callback: block 22 must
// appear as 1022, not 22.
u32 Rec(u64 b) { return static_cast<u32>(1000 + b); }

std::vector<u8> RandomPage() {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(306);
  std::vector<u8> p(2048);
  for (auto& b : p) b = static_cast<u8>(rng());
  return p;
}

TEST(MtkSpacePage, CountsRecordsAndTheExtraRecord) {
  struct Case {
    const char* what;
    CodeTable table;
    // Not always the last filled slot plus one. In the first B-image case, partitions 3, 4 and 6
    // are counted, giving 3, yet 6 sits in slot 3, because the slot left by U-image 5 stays zero
    // instead of being closed up.
    u32 count;
    std::vector<int> recorded;  // partition of each of the 14 records, -1: zero
    std::vector<int> extra;     // partitions of the extra record's halves, -1: FF
  } cases[] = {
      {"format 2", Table(2, Parts(6, {}, 4), false, -1), 4, {2, 3, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
       {-1, -1}},
      {"format 2, last with bit 4: still a record, and the U-image record",
       Table(2, Parts(5, {{4, 0x10}}), false, -1), 3, {2, 3, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, {4, -1}},
      {"format 1, last with bit 4 drops out", Table(1, Parts(6, {{5, 0x10}}), false, -1), 2,
       {3, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, {5, -1}},
      {"format 1, sixteen partitions: records 3 to 16", Table(1, Parts(16, {}), false, -1), 13,
       {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -1}, {-1, -1}},
      {"B-images, format 1: U-image 5 and B-image 7", Table(1, Parts(8, {{5, 0x10}, {7, 0x80}}), true, 5), 3,
       {3, 4, -1, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, {5, 7}},
      {"B-images, format 2: bit 4 on the last does nothing", Table(2, Parts(5, {{4, 0x10}}), true, -1), 3,
       {2, 3, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<u8> image = RandomPage();
    std::vector<u8> page = image;
    ASSERT_TRUE(mtk_ftl::MakeSpacePage(page.data(), 2048, c.table, Rec));
    EXPECT_EQ(U32(page, 0), U32(image, 0));
    EXPECT_EQ(U32(page, 4), c.count);
    for (size_t k = 0; k < 14; ++k) {
      // The extra record at bytes 128 to 143 splits the array: records 0 to 9 fill bytes 8 to 127,
      // and records 10 to 13 go on from byte 144 to 191.
      const size_t at = k < 10 ? 8 + 12 * k : 144 + 12 * (k - 10);
      const int i = c.recorded[k];
      if (i < 0) {
        // The page began as random bytes, so zeros here prove the unused record was cleared, not
        // just skipped.
        EXPECT_EQ(U32(page, at) | U32(page, at + 4) | U32(page, at + 8), 0u) << "record " << k;
        continue;
      }
      const Partition& p = c.table.parts[i];
      EXPECT_EQ(U32(page, at), 1000 + p.start) << "record " << k;
      EXPECT_EQ(U32(page, at + 4), 1000 + p.start + 2) << "record " << k;
      // With a maxBlocks, the third field counts from the start instead of repeating the last
      // block. Partition 2 in the first case starts at 20 with 3 blocks and maxBlocks 4, so its
      // record is 1020, 1022, 1023.
      EXPECT_EQ(U32(page, at + 8), p.maxBlocks ? 1000 + p.start + p.maxBlocks - 1 : 1000 + p.start + 2)
          << "record " << k;
    }
    for (int half = 0; half < 2; ++half) {
      const int i = c.extra[half];
      const size_t at = 128 + 8 * half;
      EXPECT_EQ(U32(page, at), i < 0 ? 0xFFFFFFFF : 1000 + 10 * i) << "extra half " << half;
      EXPECT_EQ(U32(page, at + 4), i < 0 ? 0xFFFFFFFF : 1000 + 10 * i + 2) << "extra half " << half;
    }
    for (size_t b = 192; b < 268; ++b) EXPECT_EQ(page[b], 0) << "byte " << b;
    u32 sum = 0;
    // The 67 words are bytes 0 to 267, so the sum also takes in word 0, which is the image's own.
    // It wraps at 32 bits.
    for (size_t w = 0; w < 67; ++w) sum += U32(page, 4 * w);
    EXPECT_EQ(U32(page, 268), sum);
    for (size_t b = 272; b < 2048; ++b) ASSERT_EQ(page[b], image[b]) << "byte " << b;
  }
}

TEST(MtkListPage, EntriesTagsAndCount) {
  struct Case {
    const char* what;
    CodeTable table;
    // Partitions set apart are not counted even where their entry is written. The format 1 case
    // without B-images has entries for partitions 2, 3 and 4, but the U-image 4 leaves a count of
    // 2.
    u32 count;
    std::vector<long> blocks;  // block field of entries 0-9; -1: the image's
    // In these cases attribute bit 0 gives ENFB and bit 1 gives RESB, with bit 0 winning when both
    // are set (0x03). The skipped U-image entry keeps the image's tag despite its bit 0.
    std::vector<const char*> tags;  // nullptr: the image's
  } cases[] = {
      {"format 2, tags and a first-entry copy",
       Table(2, Parts(5, {{2, 0x01}, {3, 0x02 | 0x08}, {4, 0x03}}), false, -1), 3,
       {1030, 1030, 1040, 0, 0, 0, 0, 0, 0, 0}, {"ENFB", "RESB", "ENFB", 0, 0, 0, 0, 0, 0, 0}},
      {"format 3 starts at partition 1", Table(3, Parts(3, {}), false, -1), 2, {1010, 1020, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"format 1: the first entry's block is 0, its tag still written; the U-image's block 0",
       Table(1, Parts(5, {{2, 0x01 | 0x08}, {4, 0x12}}), false, -1), 2, {0, 1030, 0, 0, 0, 0, 0, 0, 0, 0},
       {"ENFB", 0, "RESB", 0, 0, 0, 0, 0, 0, 0}},
      {"B-images, format 1: the U-image's entry left as the image's",
       Table(1, Parts(8, {{5, 0x11}, {7, 0x80}}), true, 5), 4, {0, 1030, 1040, -1, 1060, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<u8> image = RandomPage();
    std::vector<u8> page = image;
    ASSERT_TRUE(mtk_ftl::MakeListPage(page.data(), 2048, c.table, Rec));
    EXPECT_EQ(U32(page, 160), c.count);
    for (size_t k = 0; k < 10; ++k) {
      const size_t at = 16 * k;
      // An entry is 16 bytes: eight that stay the image's, the block at 8 and the tag at 12.
      for (size_t b = 0; b < 8; ++b) EXPECT_EQ(page[at + b], image[at + b]) << "entry " << k;
      EXPECT_EQ(U32(page, at + 8), c.blocks[k] < 0 ? U32(image, at + 8) : static_cast<u32>(c.blocks[k]))
          << "entry " << k;
      // Tags are four characters with no terminator, so exactly four bytes are compared.
      const std::vector<u8> tag = c.tags[k] ? std::vector<u8>(c.tags[k], c.tags[k] + 4)
                                            : std::vector<u8>(image.begin() + at + 12, image.begin() + at + 16);
      EXPECT_EQ(std::vector<u8>(page.begin() + at + 12, page.begin() + at + 16), tag) << "entry " << k;
    }
    for (size_t b = 164; b < 2048; ++b) ASSERT_EQ(page[b], image[b]) << "byte " << b;
  }
}

// The sizes passed are too small for the fields: the space page's sum ends at byte 271 and the
// list page's count at 163. The buffer itself is 512 bytes, so a stray write would show in the
// final comparison.
TEST(MtkPages, ShortMainAreaRefused) {
  std::vector<u8> page(512, 0x5A);
  const CodeTable t = Table(2, Parts(4, {}), false, -1);
  EXPECT_FALSE(mtk_ftl::MakeSpacePage(page.data(), 256, t, Rec));
  EXPECT_FALSE(mtk_ftl::MakeListPage(page.data(), 160, t, Rec));
  EXPECT_EQ(page, std::vector<u8>(512, 0x5A));
}

}  // namespace

namespace {

TEST(MtkBlockMapPage, ListCoversStartPlusOneToStartPlusSize) {
  // 512-byte main area: 128 entries a page.
  struct Case {
    // Size 256 fills pages 0 and 1 exactly; page 2 is still accepted but gets no entries, and page
    // 3 is refused. Size 300 leaves 300 - 256 = 44 entries for page 2.
    u32 size, page;
    bool built;
    u32 entries;
  } cases[] = {{5, 0, true, 5}, {256, 1, true, 128}, {256, 2, true, 0}, {256, 3, false, 0}, {300, 2, true, 44}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << ", page " << c.page);
    const std::vector<u8> image = RandomPage();
    std::vector<u8> page(image.begin(), image.begin() + 512);
    const Partition part{40, c.size, 1, 0};
    EXPECT_EQ(mtk_ftl::MakeBlockMapPage(page.data(), 512, part, c.page, Rec), c.built);
    // For size 300, page 2, the last entry is j = 43: 1000 + 40 + 1 + 256 + 43 = 1340, block 340,
    // which is start plus size. Words past the entries stay the image's, as does the whole page
    // when it is refused.
    for (u32 j = 0; j < 128; ++j)
      EXPECT_EQ(U32(page, 4 * j), j < c.entries ? 1000 + 40 + 1 + 128 * c.page + j : U32(image, 4 * j)) << j;
  }
}

TEST(MtkBootHeaderPage, BlockFieldsAndTheExHeaderFold) {
  const std::vector<u8> image = RandomPage();
  std::vector<u8> ex(128);
  for (u32 i = 0; i < 128; ++i) ex[i] = static_cast<u8>(7 * i + 1);
  u32 fold = 0;
  for (u32 w = 0; w < 32; ++w) fold ^= U32(ex, 4 * w);
  for (bool withEx : {false, true}) {
    SCOPED_TRACE(withEx ? "format 1" : "other formats");
    std::vector<u8> page = image;
    // Partition 0 at 2, partition 1 at 6: blocks 3, 4, 5 recorded, as 16 bits.
    const auto physical = [](u64 b) { return static_cast<u32>(0x50000 + b); };
    // The callback returns numbers above 16 bits, so block 3 comes back as 0x50003 and only its
    // low half, 3, may reach the page.
    ASSERT_TRUE(mtk_ftl::MakeBootHeaderPage(page.data(), 2048, 2, 6, physical, withEx ? ex.data() : nullptr));
    std::vector<u8> want = image;
    // The header repeats eight times, 64 bytes apart, and each copy gets the same changes.
    for (u32 r = 0; r < 8; ++r) {
      const size_t at = 64 * r;
      if (withEx) {
        // The fold is XORed into the word already there, not stored over it, so the result depends
        // on the image. Without an ex header this word must stay as it was.
        const u32 v = U32(image, at + 0x18) ^ fold;
        for (int k = 0; k < 4; ++k) want[at + 0x18 + k] = static_cast<u8>(v >> 8 * k);
      }
      // Six 16-bit fields, low byte first: three block numbers, then zeros that must overwrite the
      // image's bytes in the unused ones.
      const u8 fields[12] = {3, 0, 4, 0, 5, 0, 0, 0, 0, 0, 0, 0};
      for (int k = 0; k < 12; ++k) want[at + 0x32 + k] = fields[k];
    }
    EXPECT_EQ(page, want);
  }
}

TEST(MtkListHeaderPage, TextWithoutTerminator) {
  // The 31 characters end at byte 30, so byte 31 still holding the fill value shows that no zero
  // was written after them.
  std::vector<u8> page(2048, 0xA5);
  ASSERT_TRUE(mtk_ftl::MakeListHeaderPage(page.data(), 2048));
  EXPECT_EQ(std::string(page.begin(), page.begin() + 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
  EXPECT_EQ(page[31], 0xA5);
}

}  // namespace
