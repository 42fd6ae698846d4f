// The page store shared by a programmer's devices: equal whole pages held
// once, a shared page copied before it changes, slots given back reused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "page_store.h"

namespace nand {
namespace {

constexpr uint32_t kPage = 2112;

std::vector<uint8_t> bytes(uint8_t seed) {
  std::vector<uint8_t> v(kPage);
  for (uint32_t i = 0; i < kPage; ++i) v[i] = uint8_t(seed * 31 + i * 7);
  return v;
}

bool holds(const PageStore& s, uint32_t slot, const std::vector<uint8_t>& want) {
  return std::memcmp(s.data(slot), want.data(), kPage) == 0;
}

TEST(PageStore, EqualPagesAreHeldOnce) {
  PageStore s(kPage);
  const auto a = bytes(1), b = bytes(2);
  std::vector<uint8_t> lastByte = a;
  lastByte[kPage - 1] ^= 1;
  const uint32_t a1 = s.share(a.data()), a2 = s.share(a.data()), b1 = s.share(b.data());
  const uint32_t l1 = s.share(lastByte.data());
  EXPECT_EQ(a1, a2);
  EXPECT_NE(a1, b1);
  EXPECT_NE(a1, l1) << "a page that differs in its last byte is another page";
  EXPECT_EQ(s.slotsInUse(), 3u);
  EXPECT_TRUE(holds(s, a1, a));
  EXPECT_TRUE(holds(s, b1, b));
  EXPECT_TRUE(holds(s, l1, lastByte));
}

TEST(PageStore, ASharedPageIsCopiedBeforeItChanges) {
  PageStore s(kPage);
  const auto a = bytes(3);
  const uint32_t mine = s.share(a.data());
  uint32_t other = s.share(a.data());
  ASSERT_EQ(mine, other);
  uint8_t* w = s.writable(other);
  EXPECT_NE(other, mine);
  w[2048] = 0x00;  // a bad-block mark on one socket only
  EXPECT_TRUE(holds(s, mine, a));
  EXPECT_EQ(s.data(other)[2048], 0x00);
  EXPECT_EQ(s.share(a.data()), mine) << "the unchanged page is still found";

  // A page held once changes in place, and equal pages no longer find it.
  const auto b = bytes(4);
  uint32_t alone = s.share(b.data());
  const uint32_t before = alone;
  s.writable(alone)[0] ^= 0xFF;
  EXPECT_EQ(alone, before);
  const uint32_t again = s.share(b.data());
  EXPECT_NE(again, alone);
  EXPECT_TRUE(holds(s, again, b));
}

TEST(PageStore, SlotsGivenBackAreReusedAndForgotten) {
  PageStore s(kPage);
  const auto a = bytes(5), b = bytes(6);
  const uint32_t x = s.share(a.data());
  const uint32_t y = s.share(a.data());
  s.release(x);
  EXPECT_EQ(s.slotsInUse(), 1u) << "still held by the other holder";
  EXPECT_TRUE(holds(s, y, a));
  s.release(y);
  EXPECT_EQ(s.slotsInUse(), 0u);
  const uint32_t z = s.share(b.data());
  EXPECT_EQ(z, x) << "the freed slot is taken again";
  EXPECT_TRUE(holds(s, z, b));
  const uint32_t w = s.share(a.data());
  EXPECT_NE(w, z) << "a freed page is not found by its old bytes";
  EXPECT_TRUE(holds(s, w, a));
  // Many pages across chunks keep their bytes.
  std::vector<uint32_t> slots;
  for (uint32_t i = 0; i < 20000; ++i) {
    auto p = bytes(uint8_t(i));
    std::memcpy(p.data(), &i, sizeof i);
    slots.push_back(s.share(p.data()));
  }
  for (uint32_t i = 0; i < 20000; i += 997) {
    auto p = bytes(uint8_t(i));
    std::memcpy(p.data(), &i, sizeof i);
    EXPECT_TRUE(holds(s, slots[i], p)) << i;
  }
}

// Pages given back between many held ones leave the held ones found: equal
// bytes share their slot, whatever was taken out of the index around them.
TEST(PageStore, HeldPagesStayFoundAfterOthersAreGivenBack) {
  PageStore s(kPage);
  constexpr uint32_t kPages = 6000;
  auto page = [](uint32_t i) {
    auto p = bytes(uint8_t(i * 13));
    std::memcpy(p.data() + 100, &i, sizeof i);
    return p;
  };
  std::vector<uint32_t> slots;
  for (uint32_t i = 0; i < kPages; ++i) slots.push_back(s.share(page(i).data()));
  for (uint32_t i = 0; i < kPages; i += 3) s.release(slots[i]);
  const uint32_t held = s.slotsInUse();
  for (uint32_t i = 0; i < kPages; ++i) {
    if (i % 3 == 0) continue;
    ASSERT_EQ(s.share(page(i).data()), slots[i]) << "page " << i;
  }
  EXPECT_EQ(s.slotsInUse(), held) << "no held page stored twice";
  for (uint32_t i = 0; i < kPages; i += 3) {
    const uint32_t again = s.share(page(i).data());
    ASSERT_TRUE(holds(s, again, page(i))) << "page " << i;
    EXPECT_EQ(s.share(page(i).data()), again) << "page " << i << " found once stored again";
  }
}

}  // namespace
}  // namespace nand
