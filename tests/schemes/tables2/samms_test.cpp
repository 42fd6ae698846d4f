// "Samsung Windows CE style" (0x10): the table block, the replacements and
// the table's layout through the registry on 16-bit records, the page shift,
// the refused set-ups, and a whole four-socket job on a 16-bit device whose
// contents are read back against the test's own table pages and codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/image_layout.h"
#include "common/scheme_job.h"
#include "schemes/skip_variants/scheme_fixture.h"
#include "schemes/tables_filesystem/BBMgr_SamMS.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;
using Bytes = std::vector<u8>;
using image_layout::ImagePage;
using image_layout::IsBad;

constexpr u32 kId = 0x10;

// make_ecc_512 from the bits: P_j / Q_j over the set bits of 512 bytes whose
// address has bit j set / clear, packed (least significant bit first)
// P3 Q3 P4 Q4 Q5 P5 Q6 P6 | Q7 P7 Q8 P8 Q9 P9 Q10 P10 | Q11 P11 Q0 P0 Q1 P1 Q2 P2.
Bytes BitwiseEcc512(const u8* d) {
  u32 p = 0, q = 0;
  for (u32 a = 0; a < 4096; ++a)
    if ((d[a / 8] >> (a % 8)) & 1)
      for (u32 j = 0; j < 12; ++j) (((a >> j) & 1) ? p : q) ^= 1u << j;
  auto P = [&](u32 j) { return (p >> j) & 1; };
  auto Q = [&](u32 j) { return (q >> j) & 1; };
  auto pack = [](std::initializer_list<u32> bits) {
    u8 v = 0, k = 0;
    for (u32 b : bits) v = u8(v | b << k++);
    return v;
  };
  return {pack({P(3), Q(3), P(4), Q(4), Q(5), P(5), Q(6), P(6)}),
          pack({Q(7), P(7), Q(8), P(8), Q(9), P(9), Q(10), P(10)}),
          pack({Q(11), P(11), Q(0), P(0), Q(1), P(1), Q(2), P(2)})};
}

TEST(SamMsCode, BitwiseEccMatchesItsVector) {
  Bytes d(512, 0);
  d[0] = 1;
  EXPECT_EQ(BitwiseEcc512(d.data()), (Bytes{0x5A, 0x55, 0x55}));
}

// One socket's table from the rules: the table block the top good block,
// then each bad block (ascending) the next good candidate downward, the
// count the top blocks skipped plus one per bad block met and per bad
// candidate passed over.
struct Table {
  u32 block = 0;
  u32 count = 0;
  bool failed = false;
  bool written = false;  // false: left at 0xFF
  std::map<u32, u32> repl;
};

Table Expected(u32 D, u32 M, const std::vector<u32>& bad) {
  Table t;
  t.block = D - 1;
  for (u32 tested = 0; D >= M + 2 && tested <= M && IsBad(bad, t.block); ++tested) {
    ++t.count;
    --t.block;
  }
  if (t.count >= M) {
    t.failed = true;
    return t;
  }
  t.written = true;
  u32 cand = t.block - 1;
  for (u32 j = 0; j < D; ++j) {
    if (!IsBad(bad, j)) continue;
    ++t.count;
    while (IsBad(bad, cand) && t.count <= M) ++t.count, --cand;
    t.repl[j] = cand--;
  }
  t.failed = t.count >= M;
  return t;
}

// The P - 1 table pages of B bytes: count, entries at word 1 + j + S *
// floor((j + 1) / W), low byte first; each full page's spare area the image's
// first spare area with bytes 8-10 its code.
Bytes TablePages(const Table& t, u32 D, u32 P, u32 W, u32 S, const Bytes& firstSpare) {
  const u32 B = 2 * (W + S);
  Bytes pages(size_t(B) * (P - 1), 0xFF);
  if (!t.written) return pages;
  auto put = [&](u32 word, u32 v) {
    pages[2 * word] = u8(v);
    pages[2 * word + 1] = u8(v >> 8);
  };
  put(0, t.count);
  for (u32 j = 0; j < D; ++j) put(1 + j + S * ((j + 1) / W), t.repl.count(j) ? t.repl.at(j) : 0xFFFF);
  for (u32 k = 0; (k + 1) * W <= D + 1; ++k) {
    u8* page = pages.data() + size_t(k) * B;
    std::copy(firstSpare.begin(), firstSpare.end(), page + 2 * W);
    const Bytes ecc = BitwiseEcc512(page);
    std::copy(ecc.begin(), ecc.end(), page + 2 * W + 8);
  }
  return pages;
}

// ---- through the registry -------------------------------------------------

struct SamMs : skipvar::SchemeFixture {
  static constexpr u32 D = 1100, M = 80, P = 64, W = 1024, S = 32, B = 2 * (W + S);
  static skipvar::Geometry Wide() {
    skipvar::Geometry g;
    g.dev_blocks = D;
    g.img_blocks = D;
    g.pages = P;
    g.bad_max = M;
    g.main_words = W;
    g.spare_words = S;
    g.width = 16;
    return g;
  }
  // Image: pages numbered in their first bytes; page 0's spare area a pattern.
  Bytes Image(u32 pages) {
    Bytes image(size_t(pages) * B, 0xFF);
    for (u32 k = 0; k < pages; ++k) {
      image[size_t(k) * B] = u8(k);
      image[size_t(k) * B + 1] = u8(k >> 8);
      image[size_t(k) * B + B - 1] = 0;
    }
    for (u32 i = 2; i < 2 * S; ++i) image[2 * W + i] = u8(0x30 + i);
    return image;
  }
  Bytes FirstSpare() {
    const Bytes image = Image(1);
    return Bytes(image.begin() + 2 * W, image.end());
  }
  BBMgr_SamMS* Sam() { return dynamic_cast<BBMgr_SamMS*>(obj); }
  // Table page k of socket index i as PageDataGet hands it out.
  Bytes TablePage(int i, u32 k) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_GANG;
    u8* data[4] = {};
    ImagePageInfo win{};
    obj->PageDataGet(D - M - 1, k + 1, mode, data, win);
    EXPECT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
    return Bytes(data[i], data[i] + B);
  }
};

TEST_F(SamMs, TableBlockReplacementsAndCount) {
  struct Case {
    std::vector<u32> bad;
    u32 block;
    std::map<u32, u32> repl;
    u32 count;
  };
  const Case cases[] = {
      {{}, D - 1, {}, 0},
      {{7, 9}, D - 1, {{7, D - 2}, {9, D - 3}}, 2},
      {{7, D - 1}, D - 2, {{7, D - 3}, {D - 1, D - 4}}, 3},
      {{7, D - 2}, D - 1, {{7, D - 3}, {D - 2, D - 4}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bad.size()) + " bad");
    api.setImage(Image(4));
    ASSERT_NE(Ready(kId, {{c.bad, {}, c.bad, {}}}, Wide()), nullptr);
    for (int i : {0, 2}) {
      EXPECT_EQ(Sam()->m_bbfi_block[i], c.block);
      EXPECT_EQ(Sam()->m_bbfi_count[i], c.count);
      const Table t = Expected(D, M, c.bad);
      EXPECT_EQ(t.repl, c.repl);
      const Bytes pages = TablePages(t, D, P, W, S, FirstSpare());
      for (u32 k = 0; k < 2; ++k)
        EXPECT_EQ(TablePage(i, k), Bytes(pages.begin() + long(k) * B, pages.begin() + long(k + 1) * B)) << k;
    }
    EXPECT_EQ(Translate(D - M - 1), (skipvar::Phys{c.block, D - 1, c.block, D - 1}));
    for (u32 log : {0u, 6u, 7u, 8u, 9u, 500u, D - M - 2}) {
      const u32 want = c.repl.count(log) ? c.repl.at(log) : log;
      EXPECT_EQ(Translate(log), (skipvar::Phys{want, log, want, log})) << log;
    }
    EXPECT_TRUE(api.misCompares().empty());
  }
}

TEST_F(SamMs, EntriesCrossIntoTheNextTablePage) {
  api.setImage(Image(2));
  ASSERT_NE(Ready(kId, {{{1022, 1023}, {}, {}, {}}}, Wide()), nullptr);
  u8* table = Sam()->m_bbfi[0];
  EXPECT_EQ(Sam()->GetPointerToBlockInBBFI(table, 0), table + 2);
  EXPECT_EQ(Sam()->GetPointerToBlockInBBFI(table, 1022), table + 2046);  // the last entry of page 0
  EXPECT_EQ(Sam()->GetPointerToBlockInBBFI(table, 1023), table + B);     // the first of page 1
  const Bytes page0 = TablePage(0, 0), page1 = TablePage(0, 1);
  EXPECT_EQ(page0[2046], u8(D - 2));
  EXPECT_EQ(page0[2047], u8((D - 2) >> 8));
  EXPECT_EQ(page1[0], u8(D - 3));
  EXPECT_EQ(page1[1], u8((D - 3) >> 8));
  // page 0 is full: the image's first spare area with the code of its first
  // 512 bytes, the count included; page 1 (entries 1023-1099) is not
  Bytes spare = FirstSpare();
  const Bytes ecc = BitwiseEcc512(page0.data());
  std::copy(ecc.begin(), ecc.end(), spare.begin() + 8);
  EXPECT_EQ(Bytes(page0.begin() + 2 * W, page0.end()), spare);
  EXPECT_EQ(page0[0], 2);
  EXPECT_TRUE(std::all_of(page1.begin() + 2 * W, page1.end(), [](u8 v) { return v == 0xFF; }));
}

TEST_F(SamMs, CountReachingTheMaximumFailsTheSocket) {
  struct Case {
    const char* what;
    std::vector<u32> bad;
    bool countWritten;
  };
  const Case cases[] = {
      {"80 bad at the top", skipvar::Blocks(D - 80, 80), false},
      {"79 at the top and one below", [] {
         std::vector<u32> b = skipvar::Blocks(D - 79, 79);
         b.insert(b.begin(), 7);
         return b;
       }(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    api.keepSocketsOnMisCompare(true);
    const size_t before = api.misCompares().size();
    api.setImage(Image(2));
    ASSERT_NE(Ready(kId, {{{}, c.bad, {}, {}}}, Wide()), nullptr);
    ASSERT_EQ(api.misCompares().size() - before, 1u);
    EXPECT_EQ(api.misCompares().back().mask, 0x2);
    EXPECT_EQ(api.misCompares().back().data, 1u);
    EXPECT_TRUE(Logged("Number of bad blocks exceeds maximum on dut3"));
    const Table t = Expected(D, M, c.bad);
    EXPECT_TRUE(t.failed);
    EXPECT_EQ(t.written, c.countWritten);
    const Bytes pages = TablePages(t, D, P, W, S, FirstSpare());
    EXPECT_EQ(TablePage(1, 0), Bytes(pages.begin(), pages.begin() + B));
    if (c.countWritten) {
      EXPECT_EQ(t.count, 80u + 79u);  // the walk meets the top blocks too
      EXPECT_EQ(TablePage(1, 0)[0], u8(t.count));
    }
  }
}

TEST_F(SamMs, ImageShiftedByOnePage) {
  api.setImage(Image(3 * P));
  ASSERT_NE(Ready(kId, {}, Wide()), nullptr);
  skipvar::Window two(2, P, B), one(1, P, B);
  auto first = [&](u32 blk, u32 pg, skipvar::Window& w) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_PER_SOCKET;
    u8* data[4] = {};
    obj->PageDataGet(blk, pg, mode, data, w.info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_GANG);
    return std::pair<u8*, u8*>(data[0], data[3]);
  };
  EXPECT_EQ(first(0, 0, two).first, two.Page(0, 1));
  EXPECT_EQ(first(0, P - 2, two).first, two.Page(0, P - 1));
  EXPECT_EQ(first(0, P - 1, two).first, two.Page(1, 0));  // the window holds it
  // past the window: image page P from the host's image
  const auto next = first(0, P - 1, one);
  EXPECT_EQ(next.first, next.second);
  EXPECT_EQ(Bytes(next.first, next.first + 2), (Bytes{u8(P), 0}));
  // past the image's end: 0xFF
  api.setImage(Image(P + 1));
  api.shortImageReadAt(1);
  const auto cut = first(0, P - 1, one);
  EXPECT_EQ(cut.first[0], u8(P));
  EXPECT_EQ(cut.first[B - 1], 0xFF);  // one byte short
  const auto beyond = first(1, P - 1, two);
  EXPECT_TRUE(std::all_of(beyond.first, beyond.first + B, [](u8 v) { return v == 0xFF; }));
  // the table block's pages: the image's first page on every socket, then
  // the tables; a page past the table is refused
  BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_GANG;
  u8* data[4] = {};
  obj->PageDataGet(D - M - 1, 0, mode, data, two.info);
  EXPECT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
  const Bytes image = Image(1);
  for (u8* d : data) EXPECT_EQ(Bytes(d, d + B), image);
  const host::ErrorReport e = ErrorOf([&] { obj->PageDataGet(D - M - 1, P, mode, data, two.info); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.message, "Bad pBFFI");
  EXPECT_EQ(e.file, "BBMgr_SamMS");
}

TEST_F(SamMs, RefusedSetUps) {
  struct Case {
    const char* what;
    skipvar::Geometry g;
    u32 code;
  };
  skipvar::Geometry narrow = Wide(), small = Wide(), tight = Wide(), huge = Wide();
  narrow.width = 8;
  narrow.main_words = 2048;
  narrow.spare_words = 64;
  small.img_blocks = D - M - 1;  // the table block's logical block lies past the image
  tight.pages = 2;               // D + 1 words in one page of 1024
  // 63 pages of 2048 words hold the table, but replacements up to D - 2 =
  // 0xFFFF would pose as good blocks or be cut to 16 bits
  huge.dev_blocks = huge.img_blocks = 0x10001;
  huge.main_words = 2048;
  huge.spare_words = 64;
  const Case cases[] = {{"8-bit device", narrow, 552}, {"image below D - M blocks", small, 552},
                        {"table past its pages", tight, 553}, {"more blocks than 16-bit entries name", huge, 552}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    api.setImage(Image(2));
    ASSERT_NE(Build(kId, c.g), nullptr);
    EXPECT_EQ(ErrorOf([&] { obj->Initialize(); }).code, c.code);
  }
  skipvar::Geometry fits = Wide();
  fits.pages = 3;  // 2 x 1024 words hold D + 1
  ASSERT_NE(Build(kId, fits), nullptr);
  obj->Initialize();
  EXPECT_EQ(obj->NumBlocksProgGet(), D - M);
  // 65536 blocks: the highest replacement, 0xFFFE, still fits its entry
  skipvar::Geometry largest = huge;
  largest.dev_blocks = largest.img_blocks = 0x10000;
  ASSERT_NE(Build(kId, largest), nullptr);
  obj->Initialize();
  EXPECT_EQ(obj->NumBlocksProgGet(), 0x10000u - M);
}

// ---- whole job on a 16-bit device ---------------------------------------------

TEST(SamMsJobs, TableBlockReplacementsAndShiftedImageOnEverySocket) {
  Job job;
  job.scheme = kId;
  job.geometry = scheme_job::SmallPage16(320);  // W = 256, S = 8, 32 pages
  job.fpgaVersion = fpga::kind::kF111Rev3;      // the engine kind of small pages
  job.badBlockMax = 8;
  const nand::Geometry& g = job.geometry;
  const u32 D = g.blocks, M = 8, P = g.pagesPerBlock, W = g.mainBytes / 2, S = g.spareBytes / 2;
  job.image = scheme_job::MakeImage(g, 70, kId);
  for (u32 i = 2; i < g.spareBytes; ++i) job.image[g.mainBytes + i] = u8(0xA0 + i);
  job.socket(2).factoryBad = {7, 9};
  job.socket(3).factoryBad = {7, 319};
  job.socket(4).factoryBad = {7, 300, 318};
  auto shifted = [&](u32 a, u32 b) {
    const u32 k = a * P + b + 1;
    return ImagePage(job, k / P, k % P);
  };
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_EQ(r.programCount, D - M);
  const Bytes firstSpare(job.image.begin() + g.mainBytes, job.image.begin() + g.pageBytes());
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
    const Table t = Expected(D, M, bad);
    EXPECT_FALSE(t.failed);
    std::vector<bool> written(D, false);
    written[t.block] = true;
    EXPECT_EQ(r.page(n, t.block, 0), ImagePage(job, 0, 0));
    const Bytes pages = TablePages(t, D, P, W, S, firstSpare);
    for (u32 k = 0; k + 1 < P; ++k)
      ASSERT_EQ(r.page(n, t.block, k + 1),
                Bytes(pages.begin() + long(k * g.pageBytes()), pages.begin() + long((k + 1) * g.pageBytes())))
          << "table page " << k;
    for (u32 a = 0; a < 71; ++a) {
      const u32 phys = t.repl.count(a) ? t.repl.at(a) : a;
      written[phys] = true;
      for (u32 b = 0; b < P; ++b) ASSERT_EQ(r.page(n, phys, b), shifted(a, b)) << "block " << a << " page " << b;
    }
    for (u32 b = 0; b < D; ++b)
      if (!written[b] && !IsBad(bad, b)) {
        ASSERT_TRUE(r.blockErased(n, b)) << b;
      }
    const Bytes& back = r.readBack[size_t(n - 1)];
    ASSERT_EQ(back.size(), size_t(70) * g.blockBytes());
    for (u32 row = 0; row < 70 * P; ++row)
      ASSERT_TRUE(std::equal(back.begin() + long(row * g.pageBytes()), back.begin() + long((row + 1) * g.pageBytes()),
                             shifted(row / P, row % P).begin()))
          << "read back page " << row;
  }
}

}  // namespace
