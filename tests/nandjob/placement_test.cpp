// Tracing the pages a program stores back to the image blocks they came
// from, per socket, for the left-out warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "placement.h"

namespace nandjob {
namespace {

constexpr uint32_t kMain = 2048, kPage = 2112, kPages = 4;
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

struct PlacementTest : ::testing::Test {
  // Blocks 0-3 of a window: 0, 2 and 3 with data, 1 erased.
  std::vector<uint8_t> window = std::vector<uint8_t>(size_t(4) * kPages * kPage, 0xFF);
  Placement p{kMain, kPage, kPages};
  PlacementTest() {
    uint32_t x = 7;
    for (uint32_t b : {0u, 2u, 3u})
      for (uint32_t pg = 0; pg < kPages; ++pg)
        for (uint32_t i = 0; i < kMain; ++i) {
          x = x * 1103515245u + 12345u;
          page(b, pg)[i] = uint8_t(x >> 16);
        }
    p.window(window.data(), 10, 4);
  }
  uint8_t* page(uint32_t block, uint32_t pg) { return window.data() + (size_t(block) * kPages + pg) * kPage; }
  std::vector<uint8_t> copy(uint32_t block, uint32_t pg) { return {page(block, pg), page(block, pg) + kPage}; }
};

TEST_F(PlacementTest, PagesAreTracedByTheirBytesOrAsTheBlockBeingWritten) {
  // Socket 0: block 10 as it is, onto any device page, while another block
  // is asked about (a scheme may place a block anywhere).
  p.asked(13);
  p.programmed(0, 3, copy(0, 1).data());
  // Socket 1: block 12 with every word's bytes swapped and codes in the
  // spare area, while it is the block being programmed.
  p.asked(12);
  std::vector<uint8_t> swapped = copy(2, 2);
  for (uint32_t i = 0; i + 1 < kMain; i += 2) std::swap(swapped[i], swapped[i + 1]);
  for (uint32_t i = kMain; i < kPage; ++i) swapped[i] = uint8_t(i);
  p.programmed(1, 2, swapped.data());
  // Socket 2: the scheme's own table page while block 13 is programmed: no
  // image block's.
  p.asked(13);
  std::vector<uint8_t> table(kPage, 0x00);
  table[0] = 'B';
  p.programmed(2, 0, table.data());
  p.windowDone(true);
  // Blocks 10, 12 and 13 hold data; block 11 is erased.
  EXPECT_EQ(p.leftOut(0), (Ranges{{12, 13}}));
  EXPECT_EQ(p.leftOut(1), (Ranges{{10, 10}, {13, 13}}));
  EXPECT_EQ(p.leftOut(2), (Ranges{{10, 10}, {12, 13}}));
  EXPECT_EQ(p.leftOut(3), (Ranges{{10, 10}, {12, 13}}));
}

TEST_F(PlacementTest, EqualPagesCountForTheBlockBeingWrittenAndAFailedWindowIsNotJudged) {
  std::copy(page(0, 0), page(0, 0) + kPage, page(3, 0));
  Placement q{kMain, kPage, kPages};
  q.window(window.data(), 10, 4);
  q.asked(13);
  q.programmed(0, 0, copy(3, 0).data());
  q.windowDone(true);
  EXPECT_EQ(q.leftOut(0), (Ranges{{10, 10}, {12, 12}}));
  // A window whose program failed says nothing of its blocks.
  q.window(window.data(), 20, 4);
  q.windowDone(false);
  EXPECT_EQ(q.leftOut(0), (Ranges{{10, 10}, {12, 12}}));
}

// An image page whose data is in its spare area alone (main bytes all
// 0xFF) is traced when the block being programmed stores its page of that
// number with data in the spare area; while another block is programmed
// it is not.
TEST_F(PlacementTest, APageWithDataInItsSpareAreaAloneIsTheBlockBeingWritten) {
  for (uint32_t i = kMain; i < kPage; ++i) page(1, 2)[i] = uint8_t(i);
  Placement q{kMain, kPage, kPages};
  q.window(window.data(), 10, 4);
  q.asked(11);
  q.programmed(0, 2, copy(1, 2).data());
  q.asked(12);
  q.programmed(1, 2, copy(1, 2).data());
  q.windowDone(true);
  EXPECT_EQ(q.leftOut(0), (Ranges{{10, 10}, {12, 13}}));
  EXPECT_EQ(q.leftOut(1), (Ranges{{10, 13}}));
}

// A page stored while block 12 is programmed, not an image page as it
// stands: the block's page written transformed traces to block 12; a page
// of random-looking bytes of the scheme's own, or another block's data,
// does not hide block 12's loss.
TEST_F(PlacementTest, OnlyATransformedCopyOfTheBlocksPageCountsForIt) {
  const std::vector<uint8_t> image = copy(2, 1);
  const auto random = [](uint32_t seed) {
    std::vector<uint8_t> v(kPage, 0xFF);
    for (uint32_t i = 0; i < kMain; ++i) {
      seed = seed * 214013u + 2531011u;
      v[i] = uint8_t(seed >> 16);
    }
    return v;
  };
  const auto chunked = [&](uint32_t chunk, uint32_t codes) {
    std::vector<uint8_t> v(kPage, 0xFF);
    for (uint32_t i = 0, from = 0; i < kMain; ++i) {
      const uint32_t at = i % (chunk + codes);
      v[i] = at < chunk ? image[from++] : uint8_t(0xA5 ^ i);
    }
    return v;
  };
  const auto pairSwapped = [](std::vector<uint8_t> v) {
    for (uint32_t i = 0; i + 1 < kMain; i += 2) std::swap(v[i], v[i + 1]);
    return v;
  };
  const auto header = [&](uint32_t bytes, const std::vector<uint8_t>& over) {
    std::vector<uint8_t> v = image;
    std::copy(over.begin(), over.begin() + bytes, v.begin());
    return v;
  };
  std::vector<uint8_t> moved = image, inverted = image, lowBytes(kPage, 0xFF), table = random(99);
  std::rotate(moved.begin(), moved.begin() + 3, moved.begin() + kMain);
  for (uint32_t i = 0; i < kMain; ++i) inverted[i] = uint8_t(~image[i]);
  for (uint32_t i = 0; i < 512; i += 4) lowBytes[i] = uint8_t(i / 4);
  std::copy(std::begin("TBL0"), std::end("TBL0") - 1, table.begin());
  const struct {
    const char* what;
    std::vector<uint8_t> stored;
    bool placed;
  } cases[] = {
      {"512-byte chunks, 10 code bytes after each", chunked(512, 10), true},
      {"528-byte chunks shifted by 16 code bytes, pair-swapped", pairSwapped(chunked(512, 16)), true},
      {"every byte pair swapped", pairSwapped(image), true},
      {"a control header over the first half", header(kMain / 2, random(5)), true},
      {"zeros over three quarters", header(kMain / 4 * 3, std::vector<uint8_t>(kMain, 0x00)), true},
      {"moved by 3 bytes", moved, true},
      {"bits inverted", inverted, true},
      {"a table of random-looking bytes", table, false},
      {"another block's page, pair-swapped", pairSwapped(copy(3, 1)), false},
      {"a block of no window", random(1234), false},
      {"small numbers over erased bytes", lowBytes, false},
      {"the block's page with three quarters replaced", header(kMain / 4 * 3, random(7)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Placement q{kMain, kPage, kPages};
    q.window(window.data(), 10, 4);
    q.asked(12);
    q.programmed(0, 1, c.stored.data());
    q.windowDone(true);
    EXPECT_EQ(q.leftOut(0), c.placed ? (Ranges{{10, 10}, {13, 13}}) : (Ranges{{10, 10}, {12, 13}}));
  }
}

// The page of a block outside the window that the scheme fetched from the
// image, without asking the program map about it, to write it in place of
// the window's block: that block, not the one being programmed.
TEST_F(PlacementTest, APageFetchedFromOutsideTheWindowTracesToItsBlock) {
  std::vector<uint8_t> other(size_t(kPages) * kPage, 0xFF);
  uint32_t x = 3;
  for (uint32_t i = 0; i < kPages * kPage; ++i) {
    x = x * 1103515245u + 12345u;
    other[i] = uint8_t(x >> 16);
  }
  Placement q{kMain, kPage, kPages};
  q.imagePages([&](uint32_t block, uint32_t pg, uint8_t* to) {
    if (block == 40) std::copy(other.begin() + pg * kPage, other.begin() + (pg + 1) * kPage, to);
    else std::fill(to, to + kPage, 0xFF);
  });
  q.window(window.data(), 40, 1);
  q.windowDone(true);
  q.window(window.data(), 10, 4);
  q.asked(10);
  q.fetched(40);
  q.programmed(0, 2, other.data() + 2 * kPage);
  q.windowDone(true);
  EXPECT_EQ(q.leftOut(0), (Ranges{{10, 10}, {12, 13}}));
}

// A whole window of pages that are all alike, or alike but for their last
// bytes (a counter, a check sum), programmed on every socket: each page is
// traced to its block at the cost of one comparison, not one per image page
// like it.
TEST(PlacementOfAlikePages, EveryBlockIsTracedInAWindowOfAlikePages) {
  constexpr uint32_t kBlocks = 64, kPerBlock = 64;
  for (bool counter : {false, true}) {
    SCOPED_TRACE(counter ? "alike but for a counter at the end" : "all equal");
    std::vector<uint8_t> window(size_t(kBlocks) * kPerBlock * kPage, 0xFF);
    for (uint32_t i = 0; i < kBlocks * kPerBlock; ++i) {
      uint8_t* pg = window.data() + size_t(i) * kPage;
      std::fill(pg, pg + kMain, uint8_t(0x00));
      if (counter) {
        pg[kMain - 2] = uint8_t(i >> 8);
        pg[kMain - 1] = uint8_t(i);
      }
    }
    const auto start = std::chrono::steady_clock::now();
    Placement p{kMain, kPage, kPerBlock};
    p.window(window.data(), 0, kBlocks);
    for (unsigned socket = 0; socket < 4; ++socket)
      for (uint32_t b = 0; b < kBlocks; ++b) {
        p.asked(b);
        for (uint32_t pg = 0; pg < kPerBlock; ++pg)
          p.programmed(socket, pg, window.data() + (size_t(b) * kPerBlock + pg) * kPage);
      }
    p.windowDone(true);
    // A comparison with every alike image page took seconds here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    for (unsigned socket = 0; socket < 4; ++socket) EXPECT_EQ(p.leftOut(socket), Ranges{}) << socket;
  }
}

}  // namespace
}  // namespace nandjob
