// The Tonavexia2 schemes (0x33, 0x41): the ECC word against a bitwise model
// and its vectors, the management page, the structures and the map through
// the registry, the refused set-ups, and whole four-socket jobs whose
// devices are read back against the test's own layout: structures, map,
// management page and the rewritten address tables, all recomputed here
// from the layout's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/image_layout.h"
#include "common/scheme_job.h"
#include "schemes/skip_variants/scheme_fixture.h"
#include "schemes/tables_filesystem/BBMgr_Tonavexia2.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;
using Bytes = std::vector<u8>;
using image_layout::IsBad;

constexpr u32 kV1 = 0x33, kV2 = 0x41;
const char kLanguages[] = "Tonavexia2 - language cnt";

// ---- the ECC word -----------------------------------------------------------

// P_j / Q_j over the set bits whose address has bit j set / clear, packed
// as the layout's table gives (bit lists least significant first).
u32 BitwiseEcc(const u8* d, u32 n) {
  u32 p = 0, q = 0, width = 0;
  while ((1u << width) < 8 * n) ++width;
  for (u32 a = 0; a < 8 * n; ++a)
    if ((d[a / 8] >> (a % 8)) & 1)
      for (u32 j = 0; j < width; ++j) (((a >> j) & 1) ? p : q) ^= 1u << j;
  auto pack = [&](std::initializer_list<u32> js) {
    u32 v = 0, k = 0;
    for (u32 j : js) {
      v |= ((q >> j) & 1) << k++;
      v |= ((p >> j) & 1) << k++;
    }
    return v;
  };
  const u32 b1 = pack({0, 1, 2});
  const u32 b2 = n == 128 ? pack({7, 8, 9}) : 0;
  const u32 b3 = n == 128 ? pack({3, 4, 5, 6}) : pack({3, 4});
  return b1 << 16 | b2 << 8 | b3;
}

TEST(TonavexiaEcc, VectorsAndTheBitwiseModel) {
  Bytes four = {0, 0, 0, 1}, last(128, 0), ones(128, 0xFF);
  last[127] = 1;
  EXPECT_EQ(BBMgr_Tonavexia2::tools_calculate_ecc(four.data(), 4), 0x0015000Au);
  EXPECT_EQ(BBMgr_Tonavexia2::tools_calculate_ecc(last.data(), 128), 0x00152AAAu);
  EXPECT_EQ(BBMgr_Tonavexia2::tools_calculate_ecc(ones.data(), 128), 0u);
  EXPECT_EQ(BitwiseEcc(four.data(), 4), 0x0015000Au);
  EXPECT_EQ(BitwiseEcc(last.data(), 128), 0x00152AAAu);
  std::mt19937 rng(5);
  for (int round = 0; round < 60; ++round) {
    const u32 n = round % 2 ? 128 : 4;
    Bytes d(n);
    for (u8& b : d) b = u8(rng() >> (round % 3 ? 0 : 29));
    ASSERT_EQ(BBMgr_Tonavexia2::tools_calculate_ecc(d.data(), n), BitwiseEcc(d.data(), n)) << round;
  }
}

// ---- the layout, recomputed -------------------------------------------------

u32 Svb(const std::vector<u32>& bad, u32 s) {
  while (IsBad(bad, s)) ++s;
  return s;
}
// The first block at or above s beginning n good blocks in a row.
u32 Adr(const std::vector<u32>& bad, u32 s, u32 n) {
  for (;; ++s) {
    bool ok = true;
    for (u32 t = 0; t < n; ++t) ok = ok && !IsBad(bad, s + t);
    if (ok) return s;
  }
}

struct Style {
  u32 id;
  u32 languages;  // 0: the three regions of 0x33
  u32 Regions() const { return languages ? languages : 3; }
  u32 Base(u32 D, u32 r) const { return languages ? D - 398 * (languages - r) : D - 1524 + 398 * r; }
};

struct Socket {
  std::vector<u32> chain;  // P0-P6, G / X, Q0-Q6, R0, R1
  std::vector<std::pair<u32, u32>> ab;
  std::vector<u32> map;
  std::map<u32, u32> slots;  // slot -> block
};

Socket Lay(const Style& st, u32 D, const std::vector<u32>& bad) {
  Socket s;
  const bool v1 = st.languages == 0;
  const std::vector<u32> sizes = v1 ? std::vector<u32>{2, 2, 2, 2, 2, 2, 2, 3}
                                    : std::vector<u32>{1, 2, 2, 2, 2, 2, 2, 2, 4, 4};
  u32 start = 65;
  for (u32 n : sizes) {
    s.chain.push_back(Adr(bad, start, n));
    start = s.chain.back() + n;
  }
  for (u32 r = 0; r < st.Regions(); ++r) {
    const u32 a = Adr(bad, st.Base(D, r), 2);
    s.ab.push_back({a, Adr(bad, a + 2, 2)});
  }
  // slots
  s.slots[0] = Svb(bad, 1);
  s.slots[1] = 65;
  if (v1) {
    for (u32 k = 0; k < 7; ++k) s.slots[2 + 2 * k] = s.chain[k], s.slots[3 + 2 * k] = s.chain[k] + 2;
    s.slots[16] = s.chain[7];
    s.slots[17] = s.slots[18] = s.chain[7] + 3;
    s.slots[19] = 193, s.slots[20] = Svb(bad, 193), s.slots[21] = 449, s.slots[22] = Svb(bad, 449);
    s.slots[23] = 513, s.slots[24] = D - 330, s.slots[25] = D;
  } else {
    s.slots[2] = s.chain[0];
    for (u32 k = 0; k < 7; ++k) s.slots[3 + 2 * k] = s.chain[1 + k], s.slots[4 + 2 * k] = s.chain[1 + k] + 2;
    s.slots[17] = s.chain[8], s.slots[18] = s.chain[8] + 4;
    s.slots[19] = s.chain[9], s.slots[20] = s.slots[21] = s.chain[9] + 4;
    s.slots[22] = 129, s.slots[23] = Svb(bad, 129), s.slots[24] = 385, s.slots[25] = Svb(bad, 385);
    s.slots[26] = 449;
  }
  for (u32 r = 0; r < st.Regions(); ++r) {
    const u32 b = st.Base(D, r), sv = Svb(bad, b + 68);
    const u32 v[6] = {s.ab[r].first, s.ab[r].second, b + 68, sv, Svb(bad, sv + 1), b + 398};
    for (u32 k = 0; k < 6; ++k) s.slots[100 + 6 * r + k] = v[k];
  }
  // map
  s.map.assign(D, ~0u);
  // The good blocks from `from` up to the range's last block `end`; none
  // for the logical blocks past them.
  auto skip = [&](u32 first, u32 last, u32 from, u32 end) {
    for (u32 l = first; l <= last; ++l) {
      const u32 p = image_layout::NthGood(bad, l - first, from);
      s.map[l] = p <= end ? p : ~0u;
    }
  };
  auto fixed = [&](u32 first, u32 last, u32 block) {
    for (u32 x = first; x <= last; ++x) s.map[x] = IsBad(bad, block) ? ~0u : block;
  };
  skip(0, 0, 0, D - 1);
  skip(1, 64, 1, 64);
  u32 l = 65;
  for (size_t e = 0; e < sizes.size(); ++e)
    for (u32 c = 0; c < sizes[e]; ++c) s.map[l++] = s.chain[e] + c;
  const u32 base0 = st.Base(D, 0);
  if (v1) {
    fixed(82, 192, 192);
    skip(193, 448, 193, 448);
    skip(449, 512, 449, 512);
    skip(513, base0 - 1, 513, base0 - 1);
    skip(D - 330, D - 1, D - 330, D - 1);
  } else {
    fixed(88, 128, 128);
    skip(129, 384, 129, 384);
    skip(385, 448, 385, 448);
    skip(449, base0 - 1, 449, base0 - 1);
  }
  for (u32 r = 0; r < st.Regions(); ++r) {
    const u32 b = st.Base(D, r);
    s.map[b] = s.ab[r].first, s.map[b + 1] = s.ab[r].first + 1;
    s.map[b + 2] = s.ab[r].second, s.map[b + 3] = s.ab[r].second + 1;
    skip(b + 4, b + 67, s.ab[r].second + 2, b + 67);
    skip(b + 68, b + 397, b + 68, b + 397);
  }
  return s;
}

void PutBe(u8* p, u32 v) {
  for (int k = 0; k < 4; ++k) p[k] = u8(v >> (24 - 8 * k));
}
u32 GetBe(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

Bytes MgmtPage(const Socket& s, const std::vector<u32>& bad, u32 pageBytes, u32 U) {
  Bytes p(pageBytes, 0xFF);
  const std::string name = "Tonavexia2";
  std::copy(name.begin(), name.end(), p.begin());
  for (const auto& [slot, block] : s.slots) PutBe(p.data() + (slot < 100 ? 10 + 4 * slot : 128 + 4 * (slot - 100)), block * U);
  PutBe(p.data() + 124, BitwiseEcc(p.data(), 128));
  PutBe(p.data() + 252, BitwiseEcc(p.data() + 128, 128));
  for (size_t k = 0; k < bad.size(); ++k)
    if (256 + 4 * (k % 200) + 4 <= pageBytes) PutBe(p.data() + 256 + 4 * (k % 200), bad[k] * U);
  return p;
}

// ---- through the registry -----------------------------------------------------

struct Tonavexia : skipvar::SchemeFixture {
  static constexpr u32 D = 4096, P = 32, Main = 512, Spare = 16, PageBytes = Main + Spare, BB = PageBytes * P,
                       U = Main * P;
  static skipvar::Geometry Small() {
    skipvar::Geometry g;
    g.dev_blocks = D;
    g.img_blocks = D;
    g.pages = P;
    g.main_words = Main;
    g.spare_words = Spare;
    return g;
  }
  BadBlockMgr* Up(const Style& st, const skipvar::Bad& bad, u32 workSlots = 0) {
    if (st.languages) api.setSetting(kLanguages, st.languages);
    api.setWorkSpaceSize((workSlots ? workSlots : st.languages ? 20 + 30 * st.languages : 100) * BB);
    return Ready(st.id, bad, Small());
  }
  Bytes Page(int i, u32 blk, u32 pg) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_GANG;
    u8* data[4] = {};
    ImagePageInfo win{};
    obj->PageDataGet(blk, pg, mode, data, win);
    EXPECT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
    return Bytes(data[i], data[i] + PageBytes);
  }
  u32 SlotOf(const Bytes& page, u32 slot) {
    return GetBe(page.data() + (slot < 100 ? 10 + 4 * slot : 128 + 4 * (slot - 100))) / U;
  }
};

TEST_F(Tonavexia, ManagementPagesOfTheFirstLayout) {
  struct Case {
    std::vector<u32> bad;
    std::map<u32, u32> slots;  // some slots as the layout's examples give them
  };
  const Case cases[] = {
      {{},
       {{0, 1}, {2, 65}, {3, 67}, {4, 67}, {14, 77}, {16, 79}, {17, 82}, {18, 82}, {25, D}, {24, D - 330},
        {100, 2572}, {101, 2574}, {102, 2640}, {103, 2640}, {104, 2641}, {105, 2970}, {106, 2970}, {112, 3368}}},
      {{66}, {{2, 67}, {3, 69}, {4, 69}}},
      {{67}, {{2, 65}, {3, 67}, {4, 68}, {5, 70}}},
      {{1, 2572, 2641}, {{0, 2}, {100, 2573}, {101, 2575}, {103, 2640}, {104, 2642}}},
      // 70 bad blocks: the page of 528 bytes holds the first 68 of them
      {skipvar::Blocks(600, 70), {{0, 1}, {21, 449}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bad.size()) + " bad");
    ASSERT_NE(Up({kV1, 0}, {{{}, c.bad, {}, {}}}), nullptr);
    for (u32 blk : {0u, 65u}) {
      const Bytes page = Page(1, blk, 0);
      for (const auto& [slot, block] : c.slots) EXPECT_EQ(SlotOf(page, slot), block) << "slot " << slot;
      EXPECT_EQ(page, MgmtPage(Lay({kV1, 0}, D, c.bad), c.bad, PageBytes, U));
      EXPECT_EQ(Page(0, blk, 0), MgmtPage(Lay({kV1, 0}, D, {}), {}, PageBytes, U));
    }
  }
}

// More than 200 bad blocks on a 2048-byte page: slot 200 + k is at byte
// 256 + 4 (k mod 200), so the 201st entry overwrites the first.
TEST_F(Tonavexia, BadBlockSlotsWrapAfter200) {
  skipvar::Geometry g;  // 2048 + 64 bytes, 64 pages, 4096 blocks
  g.bad_max = 250;
  const u32 pageBytes = g.main_words + g.spare_words, u = g.main_words * g.pages;
  const std::vector<u32> bad = skipvar::Blocks(600, 210);
  api.setWorkSpaceSize(100 * pageBytes * g.pages);
  ASSERT_NE(Ready(kV1, {{{}, {}, {}, bad}}, g), nullptr);
  BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_GANG;
  u8* data[4] = {};
  ImagePageInfo win{};
  obj->PageDataGet(65, 0, mode, data, win);
  const Bytes page(data[3], data[3] + pageBytes);
  EXPECT_EQ(GetBe(page.data() + 256), bad[200] * u);
  EXPECT_EQ(GetBe(page.data() + 256 + 4 * 9), bad[209] * u);
  EXPECT_EQ(GetBe(page.data() + 256 + 4 * 10), bad[10] * u);
  EXPECT_EQ(GetBe(page.data() + 256 + 4 * 199), bad[199] * u);
  EXPECT_TRUE(std::all_of(page.begin() + 256 + 800, page.end(), [](u8 v) { return v == 0xFF; }));
  EXPECT_EQ(page, MgmtPage(Lay({kV1, 0}, g.dev_blocks, bad), bad, pageBytes, u));
}

TEST_F(Tonavexia, ManagementPagesOfTheLanguageLayout) {
  struct Case {
    u32 languages;
    std::vector<u32> bad;
    std::map<u32, u32> slots;
  };
  const Case cases[] = {
      {4, {}, {{2, 65}, {3, 66}, {4, 68}, {15, 78}, {17, 80}, {18, 84}, {19, 84}, {20, 88}, {21, 88}, {22, 129},
               {26, 449}, {100, 2504}, {106, 2902}, {112, 3300}, {118, 3698}, {123, 4096}}},
      {5, {}, {{100, 2106}, {105, 2504}, {124, 3698}, {129, 4096}}},
      {4, {65}, {{2, 66}, {3, 67}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.languages) + " languages, " + std::to_string(c.bad.size()) + " bad");
    ASSERT_NE(Up({kV2, c.languages}, {{{}, {}, c.bad, {}}}), nullptr);
    const Bytes page = Page(2, 65, 0);
    for (const auto& [slot, block] : c.slots) EXPECT_EQ(SlotOf(page, slot), block) << "slot " << slot;
    EXPECT_EQ(page, MgmtPage(Lay({kV2, c.languages}, D, c.bad), c.bad, PageBytes, U));
  }
}

TEST_F(Tonavexia, MapAgainstTheLayoutsRules) {
  struct Case {
    Style st;
    std::vector<u32> bad;
  };
  const Case cases[] = {
      {{kV1, 0}, {}},
      {{kV1, 0}, {1, 64, 66, 200, 600, 2572, 2575, 2700, 3000, 4000}},
      {{kV2, 4}, {}},
      {{kV2, 5}, {3, 65, 70, 81, 130, 2106, 2200, 3000, 4095}},
      // every range's last block bad, and the fixed range's block
      {{kV1, 0}, {64, 192, 448, 512, 2571, 2639, 2969, 3367, 3765, 4095}},
      {{kV2, 4}, {64, 128, 384, 448, 2503, 2571, 2901, 3299, 4095}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.st.id) + " / " + std::to_string(c.bad.size()) + " bad");
    ASSERT_NE(Up(c.st, {{c.bad, {}, {}, {}}}), nullptr);
    const Socket want = Lay(c.st, D, c.bad), none = Lay(c.st, D, {});
    std::map<u32, u32> owner;  // physical block -> its first logical block
    const u32 fixedFirst = c.st.languages ? 88 : 82, fixedLast = c.st.languages ? 128 : 192;
    for (u32 l = 0; l < D; ++l) {
      const skipvar::Phys p = Translate(l);
      ASSERT_EQ(p[0], want.map[l]) << l;
      ASSERT_EQ(p[1], none.map[l]) << l;
      if (p[0] == ~0u) continue;
      ASSERT_FALSE(IsBad(c.bad, p[0])) << l;
      const auto [at, first] = owner.insert({p[0], l});
      ASSERT_TRUE(first || (at->second >= fixedFirst && l <= fixedLast)) << l << " and " << at->second;
    }
  }
  // A bad block in the last range: logical D - 2 moves onto the device's
  // last block and logical D - 1 is left without one; a bad last block is
  // never handed out.
  ASSERT_NE(Up({kV1, 0}, {{{4000}, {D - 1}, {}, {}}}), nullptr);
  EXPECT_EQ(Translate(D - 2)[0], D - 1);
  EXPECT_EQ(Translate(D - 1)[0], ~0u);
  EXPECT_EQ(Translate(D - 2)[1], D - 2);
  EXPECT_EQ(Translate(D - 1)[1], ~0u);
  EXPECT_EQ(Translate(D - 1)[2], D - 1);
}

TEST_F(Tonavexia, RefusedSetUps) {
  struct Case {
    const char* what;
    Style st;
    int languages;  // -1: the setting absent
    u32 workSlots;
    u32 code;
    std::string message;
  };
  const std::string ws = "Work Space not large enough, check Database !!!";
  const Case cases[] = {
      {"work space of 99 blocks", {kV1, 0}, -1, 99, 545, ws},
      {"work space of 139 blocks", {kV2, 4}, 4, 139, 545, ws},
      {"work space of 169 blocks for five regions", {kV2, 5}, 5, 169, 545, ws},
      {"three languages", {kV2, 3}, 3, 200, 553, "Parameter out of range: Tonavexia2 - language cnt "},
      {"six languages", {kV2, 6}, 6, 200, 553, "Parameter out of range: Tonavexia2 - language cnt "},
      {"no language count", {kV2, 4}, -1, 200, 553, "Missing parameter: Tonavexia2 - language cnt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.languages >= 0)
      api.setSetting(kLanguages, u32(c.languages));
    else
      api.removeSetting(kLanguages);
    api.setWorkSpaceSize(c.workSlots * BB);
    ASSERT_NE(Build(c.st.id, Small()), nullptr);
    const host::ErrorReport e = ErrorOf([&] { obj->Initialize(); });
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
  }
  // Enough for five regions: 170 blocks.
  api.setSetting(kLanguages, 5);
  api.setWorkSpaceSize(170 * BB);
  ASSERT_NE(Build(kV2, Small()), nullptr);
  obj->Initialize();
  // Too small a device for the fixed ranges below the regions.
  skipvar::Geometry tiny = Small();
  tiny.dev_blocks = tiny.img_blocks = 2037;
  api.setWorkSpaceSize(100 * BB);
  ASSERT_NE(Build(kV1, tiny), nullptr);
  EXPECT_EQ(ErrorOf([&] { obj->Initialize(); }).code, 552u);
}

// An image ending inside the first region's first block: its copies hold
// what the host gives and 0xFF after it.
TEST_F(Tonavexia, ShortImageLeavesTheRestOfTheCopies0xFF) {
  skipvar::Geometry g = Small();
  g.dev_blocks = g.img_blocks = 2048;
  const u32 base0 = 2048 - 1524;
  Bytes image(size_t(base0) * BB + 100, 0xFF);
  for (u32 i = 0; i < 100; ++i) image[size_t(base0) * BB + i] = u8(i);
  api.setImage(image);
  api.setWorkSpaceSize(100 * BB);
  ASSERT_NE(Ready(kV1, {}, g), nullptr);
  for (int i = 0; i < 4; ++i) {
    const Bytes p0 = Page(i, base0, 0), p1 = Page(i, base0, 1);
    for (u32 k = 0; k < PageBytes; ++k) ASSERT_EQ(p0[k], k < 100 ? u8(k) : 0xFF) << k;
    EXPECT_TRUE(std::all_of(p1.begin(), p1.end(), [](u8 v) { return v == 0xFF; }));
  }
}

// ---- whole jobs ---------------------------------------------------------------

nand::Geometry JobGeometry() {
  nand::Geometry g;
  g.mainBytes = 512;
  g.spareBytes = 16;
  g.pagesPerBlock = 32;
  g.blocks = 2048;
  return g;
}

// Image blocks with data; all others 0xFF, so that no block that several
// logical blocks share (82-192 or 88-128, the clamped ends) holds data that
// the others' verify would not find.
std::vector<u32> DataBlocks(const Style& st, u32 D) {
  std::vector<u32> b = {0, 1, 2, 3, 193, 194, 449, 450};
  for (u32 l = 65; l <= 87; ++l) b.push_back(l);
  if (st.languages == 0) b.erase(std::remove_if(b.begin(), b.end(), [](u32 l) { return l > 81 && l < 88; }), b.end());
  for (u32 r = 0; r < st.Regions(); ++r)
    for (u32 c : {0u, 1u, 2u, 3u, 4u, 5u, 68u, 69u, 70u, 71u}) b.push_back(st.Base(D, r) + c);
  if (st.languages == 0)
    for (u32 c = 0; c < 4; ++c) b.push_back(D - 330 + c);
  return b;
}

Job TonavexiaJob(const Style& st) {
  Job job;
  job.scheme = st.id;
  job.geometry = JobGeometry();
  const nand::Geometry& g = job.geometry;
  const u32 D = g.blocks, U = g.mainBytes * g.pagesPerBlock, BB = u32(g.blockBytes());
  if (st.languages) job.settings[kLanguages] = st.languages;
  job.workSpaceBytes = (st.languages ? 20 + 30 * st.languages : 100) * BB;
  job.image.assign(size_t(D) * BB, 0xFF);
  const Bytes random = scheme_job::MakeImage(g, 1, st.id);
  for (u32 b : DataBlocks(st, D)) std::copy(random.begin(), random.end(), job.image.begin() + long(b) * BB);
  // Address tables: words into blocks the sockets move, into the clamped
  // range, past the device, empty, and into a block that stays.
  auto words = [&](u32 block, std::vector<u32> ws) {
    u8* at = job.image.data() + size_t(block) * BB;
    for (size_t k = 0; k < ws.size(); ++k) PutBe(at + 4 * k, ws[k]);
    std::fill(at + 4 * ws.size(), at + BB, 0xFF);
  };
  const std::vector<u32> addresses = {1 * U + 0x20, 3 * U, 100 * U + 8, 150 * U + 4, D * U + 4, 0xFFFFFFFF,
                                      500 * U, 66 * U + 12, st.Base(D, 0) * U + 16};
  for (u32 r = 0; r < st.Regions(); ++r)
    for (u32 c : {0u, 1u, 68u}) words(st.Base(D, r) + c, addresses);
  if (st.languages == 0)
    words(79, addresses);
  else
    words(80, addresses), words(84, addresses);
  job.socket(2).factoryBad = {1, 66, 150};
  job.socket(3).factoryBad = {67, 100, st.Base(D, 0) + 1};
  job.socket(4).factoryBad = {3, 81, 500, st.Base(D, 1) + 70, D - 100};
  job.readBlocks = 90;
  return job;
}

class TonavexiaJobs : public testing::TestWithParam<Style> {};

TEST_P(TonavexiaJobs, LayoutManagementPageAndRewrittenTablesOnEverySocket) {
  const Style st = GetParam();
  const Job job = TonavexiaJob(st);
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  const nand::Geometry& g = job.geometry;
  const u32 D = g.blocks, P = g.pagesPerBlock, U = g.mainBytes * P, BB = u32(g.blockBytes());
  // Enabled for programming and committed once: the management block.
  ASSERT_EQ(r.sectorEnableCalls.size(), 1u);
  EXPECT_EQ(r.sectorEnableCalls[0], (host::SectorEnableCall{1, 65, true}));
  EXPECT_EQ(r.sectorTableUpdates, 1u);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
    const Socket s = Lay(st, D, bad);
    // Each logical block's data: the image, with the rewritten tables.
    std::map<u32, Bytes> data;
    for (u32 b : DataBlocks(st, D)) data[b] = Bytes(job.image.begin() + long(b) * BB, job.image.begin() + long(b + 1) * BB);
    auto rewrite = [&](u32 table, u32 ecc, auto target) {
      for (u32 o = 0; o + 4 <= BB; o += 4) {
        const u32 c = GetBe(data[table].data() + o);
        if (c == 0xFFFFFFFF) continue;
        const u32 e = c / U;
        const u32 p = target(e);
        if (p == e || p == ~0u) continue;
        PutBe(data[table].data() + o, c + U * (p - e));
        PutBe(data[ecc].data() + o, BitwiseEcc(data[table].data() + o, 4));
      }
    };
    for (u32 reg = 0; reg < st.Regions(); ++reg) {
      const u32 b = st.Base(D, reg);
      auto moved = [&](u32 e) { return e < D ? s.map[e] : e; };
      rewrite(b + 0, b + 2, moved);
      rewrite(b + 1, b + 3, moved);
      rewrite(b + 68, b + 69, moved);
    }
    if (st.languages == 0) {
      rewrite(79, 80, [&](u32) { return s.chain[7] + 2; });
    } else {
      rewrite(80, 81, [&](u32) { return s.chain[8] + 2; });
      rewrite(84, 85, [&](u32) { return s.chain[9] + 2; });
    }
    const Bytes mgmt = MgmtPage(s, bad, g.pageBytes(), U);
    for (u32 l : {0u, 65u}) std::copy(mgmt.begin(), mgmt.end(), data[l].begin());
    std::vector<bool> written(D, false);
    for (const auto& [l, bytes] : data) {
      const u32 phys = s.map[l];
      ASSERT_LT(phys, D) << l;
      ASSERT_FALSE(written[phys]) << "two data blocks on block " << phys;
      written[phys] = true;
      for (u32 pg = 0; pg < P; ++pg)
        ASSERT_TRUE(std::equal(bytes.begin() + long(pg) * g.pageBytes(), bytes.begin() + long(pg + 1) * g.pageBytes(),
                               r.page(n, phys, pg).begin()))
            << "logical block " << l << " on " << phys << " page " << pg;
    }
    for (u32 b = 0; b < D; ++b)
      if (!written[b] && !IsBad(bad, b)) {
        ASSERT_TRUE(r.blockErased(n, b)) << b;
      }
  }
  // Spot checks of the rewriting on socket 2 (block 1 bad): the word into
  // logical block 1 now points into physical block 2, with its ECC word;
  // socket 1 keeps the image's word.
  const u32 base0 = st.Base(D, 0);
  const Socket s2 = Lay(st, D, job.sockets[1].factoryBad);
  EXPECT_EQ(s2.map[1], 2u);
  EXPECT_EQ(GetBe(r.page(2, s2.map[base0], 0).data()), 2 * U + 0x20);
  const Bytes f = {0, 0, u8((2 * U + 0x20) >> 8), 0x20};
  EXPECT_EQ(GetBe(r.page(2, s2.map[base0 + 2], 0).data()), BitwiseEcc(f.data(), 4));
  EXPECT_EQ(GetBe(r.page(1, base0, 0).data()), 1 * U + 0x20);
  EXPECT_EQ(GetBe(r.page(1, base0, 0).data() + 16), D * U + 4);  // past the device: unchanged
  EXPECT_EQ(GetBe(r.page(2, s2.map[base0], 0).data() + 16), D * U + 4);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TonavexiaJobs, testing::Values(Style{kV1, 0}, Style{kV2, 4}),
                         [](const testing::TestParamInfo<Style>& i) {
                           return i.param.languages ? std::string("Languages4") : std::string("ThreeRegions");
                         });

// A bad block where a range ends: the range's last logical block has no
// good block left. Socket 3 (only that bad block) passes while the image
// holds nothing there and fails with its line once that block holds data;
// sockets 2 and 4 lose only blocks that hold nothing. Every passing socket
// holds each image block with data on its own good block, as the test's own
// map gives it, and nothing else but the management blocks.
TEST(TonavexiaLostBlocks, NoBlockPastARangesLastGoodBlock) {
  struct Case {
    const char* what;
    Style st;
    u32 blocks;
    u32 bad;   // socket 3's only bad block
    u32 lost;  // the logical block left without one
    u32 near;  // a block with data beside it
    bool withData = true;  // also run with data in the lost block
  };
  const Case cases[] = {
      {"tail, bad last block", {kV1, 0}, 2048, 2047, 2047, 2046},
      {"tail, bad block inside", {kV1, 0}, 2048, 1952, 2047, 2046},
      // The fixed range holds nothing by the layout: its blocks share one.
      {"fixed range's block", {kV1, 0}, 2048, 192, 150, 193, false},
      {"range 1-64", {kV2, 4}, 2560, 64, 64, 63},
      {"below the first region", {kV2, 4}, 2560, 967, 967, 966},
      {"region 1's last block", {kV2, 4}, 2560, 1763, 1763, 1762},
      {"device's last block", {kV2, 4}, 2560, 2559, 2559, 2558},
  };
  for (const Case& c : cases)
    for (bool data : {false, true}) {
      if (data && !c.withData) continue;
      SCOPED_TRACE(std::string(c.what) + (data ? ", with data" : ", erased"));
      Job job;
      job.scheme = c.st.id;
      job.geometry = JobGeometry();
      job.geometry.blocks = c.blocks;
      const nand::Geometry& g = job.geometry;
      const u32 D = g.blocks, P = g.pagesPerBlock, BB = u32(g.blockBytes());
      if (c.st.languages) job.settings[kLanguages] = c.st.languages;
      job.workSpaceBytes = (c.st.languages ? 20 + 30 * c.st.languages : 100) * BB;
      const u32 b0 = c.st.Base(D, 0), b1 = c.st.Base(D, 1);
      // Blocks with data: none copied into the work space, none sharing a block.
      std::vector<u32> blocks = {1, 2, 3, 200, 350, b0 + 5, b0 + 150, b1 + 200, c.near};
      if (c.st.languages == 0) blocks.push_back(D - 325);
      if (data) blocks.push_back(c.lost);
      job.image.assign(size_t(D) * BB, 0xFF);
      const Bytes random = scheme_job::MakeImage(g, 1, c.bad);
      for (u32 b : blocks) std::copy(random.begin(), random.end(), job.image.begin() + long(b) * BB);
      job.socket(2).factoryBad = {300};
      job.socket(3).factoryBad = {c.bad};
      job.socket(4).factoryBad = {b0 + 100};
      const Result r = scheme_job::run(job);
      ASSERT_TRUE(r.errors.empty()) << r.summary();
      EXPECT_EQ(r.failed(3), data) << r.summary();
      char line[80];
      std::snprintf(line, sizeof line, "No good block left for block %u on Skt3", c.lost);
      EXPECT_EQ(r.logged(line), data);
      for (int n = 1; n <= 4; ++n) {
        if (n == 3 && data) continue;
        SCOPED_TRACE("socket " + std::to_string(n));
        ASSERT_FALSE(r.failed(n)) << r.summary();
        const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
        const Socket s = Lay(c.st, D, bad);
        std::vector<bool> used(D, false);
        used[s.map[0]] = used[s.map[65]] = true;  // the management blocks
        for (u32 l : blocks) {
          const u32 phys = s.map[l];
          ASSERT_LT(phys, D) << l;
          ASSERT_FALSE(IsBad(bad, phys)) << l;
          ASSERT_FALSE(used[phys]) << "two blocks on " << phys;
          used[phys] = true;
          for (u32 pg = 0; pg < P; ++pg)
            ASSERT_EQ(r.page(n, phys, pg), image_layout::ImagePage(job, l, pg)) << l << " on " << phys << " page " << pg;
        }
        for (u32 b = 0; b < D; ++b)
          if (!used[b] && !IsBad(bad, b)) {
            ASSERT_TRUE(r.blockErased(n, b)) << b;
          }
      }
    }
}

}  // namespace
