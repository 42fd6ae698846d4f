// "Carrowind NAND" 0xAE: the table pages' code against a bitwise model and
// its vectors; whole four-socket jobs (8- and 16-bit buses) read back
// against the table blocks, replacements and codes the test computes from
// each socket's bad blocks; the mark table's extra position; refused set-ups.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "schemes/tables_filesystem/BBMgr_Carrowind_NAND.h"
#include "table_util.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;
using namespace table3;

constexpr u32 kScheme = 0xAE;

// e0 = Q0-Q7, e1 = P0-P7, e2 = Q8-Q11 | P8-P11 << 4 of 256 16-bit words
// (word w, bit k at address 16 w + k), bit by bit.
Bytes EccModel(const std::vector<u16>& words) {
  u32 p = 0, q = 0;
  for (u32 a = 0; a < 4096; ++a) {
    if (!(words[a / 16] >> (a % 16) & 1)) continue;
    for (u32 j = 0; j < 12; ++j) (a >> j & 1 ? p : q) ^= 1u << j;
  }
  return {u8(q), u8(p), u8((q >> 8 & 0xF) | (p >> 8 & 0xF) << 4)};
}
// The words of a chunk: little-endian byte pairs (8-bit devices) or high
// byte first (a 16-bit page buffer).
std::vector<u16> Words(const u8* d, bool highFirst) {
  std::vector<u16> w(256);
  for (u32 i = 0; i < 256; ++i) w[i] = highFirst ? u16(d[2 * i] << 8 | d[2 * i + 1]) : u16(d[2 * i + 1] << 8 | d[2 * i]);
  return w;
}
Bytes Ecc(const u8* d, u32 wordSize) {
  Bytes e(3);
  BBMgr_Carrowind_NAND::ECC_Hamming_3BYTE(d, e.data(), wordSize);
  return e;
}

TEST(CarrowindCode, VectorsAndBitwiseModel) {
  struct Case {
    const char* what;
    int bit;
    u8 fill;
    Bytes want;
  };
  const Case cases[] = {
      {"zeros", -1, 0x00, {0, 0, 0}},
      {"ones", -1, 0xFF, {0, 0, 0}},
      {"address 0", 0, 0x00, {0xFF, 0x00, 0x0F}},
      {"address 4095", 4095, 0x00, {0x00, 0xFF, 0xF0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes d(512, c.fill);
    if (c.bit >= 0) d[size_t(c.bit / 8)] = u8(1u << (c.bit % 8));
    EXPECT_EQ(Ecc(d.data(), 1), c.want);
    EXPECT_EQ(EccModel(Words(d.data(), false)), c.want);
  }
  std::mt19937 rng(5);
  for (int n = 0; n < 200; ++n) {
    Bytes d(512);
    for (u8& v : d) v = u8(rng());
    ASSERT_EQ(Ecc(d.data(), 1), EccModel(Words(d.data(), false))) << "buffer " << n;
    ASSERT_EQ(Ecc(d.data(), 2), EccModel(Words(d.data(), true))) << "buffer " << n;
  }
}

// ---- the test's own layout -----------------------------------------------

struct Layout {
  u32 R = 0;
  u32 tables[5] = {};                    // NFI, BBT0, BBT1, BBM0, BBM1
  std::vector<std::pair<u32, u32>> repl;  // bad data block -> replacement
  std::vector<Bytes> bbt, bbm;          // table pages, main and spare
};

const char* const kMarkers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};

// The page's code (8-bit: chunk c at spare 40 + 3c; 16-bit: chunks 2n and
// 2n + 1 at 40 + 6n as e1 e0 e3 e2 e5 e4).
void PutCodes(Bytes& page, const nand::Geometry& g) {
  const bool wide = g.busWidth == 16;
  const u32 chunks = g.mainBytes / 512;
  u8* spare = page.data() + g.mainBytes;
  auto code = [&](u32 c) { return EccModel(Words(page.data() + 512 * c, wide)); };
  if (!wide) {
    for (u32 c = 0; c < chunks; ++c) {
      const Bytes e = code(c);
      std::copy(e.begin(), e.end(), spare + 40 + 3 * c);
    }
    return;
  }
  for (u32 n = 0; 2 * n < chunks; ++n) {
    const Bytes e = code(2 * n), f = code(2 * n + 1);
    const u8 group[6] = {e[1], e[0], f[0], e[2], f[2], f[1]};
    std::copy(group, group + 6, spare + 40 + 6 * n);
  }
}

Layout Expect(std::vector<u32> bad, const nand::Geometry& g, u32 m) {
  std::sort(bad.begin(), bad.end());
  const u32 D = g.blocks, M = g.mainBytes;
  const bool wide = g.busWidth == 16;
  Layout l;
  l.R = D - m - 5;
  for (u32 t = 0; t < 5; ++t) l.tables[t] = GoodDown(bad, t, D - 1);
  const u32 bbtPages = (D + 4 * M - 1) / (4 * M);
  // floor(2D / M), one more on pages over 512 bus words, never fewer than
  // the entries need
  u32 bbmPages = 2 * D / M;
  if (bbmPages < 1024 && M / g.busBytes() > 512) ++bbmPages;
  bbmPages = std::max(bbmPages, (2 * D + M - 1) / M);
  l.bbt.assign(bbtPages, Bytes(g.pageBytes(), 0xFF));
  l.bbm.assign(bbmPages, Bytes(g.pageBytes(), 0xFF));
  u32 n = 0;
  for (u32 b : bad) {
    // two bits per block, 00 = bad
    Bytes& t = l.bbt[b / (4 * M)];
    if (wide) {
      const u32 word = (b / 8) % (M / 2), bit = 2 * (b % 8);
      t[2 * word + (bit < 8 ? 1 : 0)] &= u8(~(3u << (bit % 8)));
    } else {
      t[(b / 4) % M] &= u8(~(3u << (2 * (b % 4))));
    }
    if (b > D - m - 6) continue;
    const u32 r = GoodUp(bad, n++, l.R);
    l.repl.push_back({b, r});
    Bytes& e = l.bbm[b / (M / 2)];
    const u32 at = 2 * (b % (M / 2)), v = r - l.R;
    e[at] = u8(wide ? v >> 8 : v);
    e[at + 1] = u8(wide ? v : v >> 8);
  }
  for (Bytes& p : l.bbt) PutCodes(p, g);
  for (Bytes& p : l.bbm) PutCodes(p, g);
  return l;
}

Bytes WithMarker(Bytes page, const nand::Geometry& g, u32 table) {
  page[g.mainBytes + 1] = 0;
  std::copy(kMarkers[table], kMarkers[table] + 4, page.end() - 4);
  return page;
}

u32 Translate(const Layout& l, u32 b) {
  for (const auto& e : l.repl)
    if (e.first == b) return e.second;
  return b;
}

// Every good block of every socket: the table blocks' pages, the image
// blocks on their places, all else erased; the image read back.
void CheckSockets(const Job& job, const Result& r, u32 m, u32 imageBlocks) {
  const nand::Geometry& g = job.geometry;
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
    const Layout l = Expect(bad, g, m);
    std::vector<bool> holds(g.blocks, false);
    for (u32 t = 0; t < 5; ++t) {
      holds[l.tables[t]] = true;
      const std::vector<Bytes>& table = t < 3 ? l.bbt : l.bbm;
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
        if (pg >= table.size()) {
          ASSERT_TRUE(r.pageErased(n, l.tables[t], pg)) << "table " << t << " page " << pg;
          continue;
        }
        const Bytes want = pg == 0 ? WithMarker(table[pg], g, t) : table[pg];
        ASSERT_EQ(r.page(n, l.tables[t], pg), want) << "table " << t << " page " << pg;
      }
    }
    for (u32 b = 0; b < imageBlocks; ++b) {
      holds[Translate(l, b)] = true;
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
        ASSERT_EQ(r.page(n, Translate(l, b), pg), ImagePage(job, b, pg)) << "block " << b << " page " << pg;
        ASSERT_EQ(ReadBackPage(r, n, b, pg), ImagePage(job, b, pg)) << "read back " << b << " page " << pg;
      }
    }
    for (u32 b = 0; b < g.blocks; ++b)
      if (!holds[b] && !IsBad(bad, b)) {
        ASSERT_TRUE(r.blockErased(n, b)) << "block " << b;
      }
  }
}

TEST(CarrowindJob, TableBlocksAndReplacementsOfFourSockets) {
  Job job;
  job.scheme = kScheme;
  job.geometry = Page2048(4096);
  job.badBlockMax = 80;  // R = 4011, the tables logical 4011-4015
  job.image = scheme_job::MakeImage(job.geometry, 12, 11);
  job.socket(2).factoryBad = {7};
  job.socket(3).factoryBad = {2, 7, 4011, 4050};
  job.socket(4).factoryBad = {3, 9, 4093, 4095};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_EQ(r.programCount, 4016u);
  EXPECT_EQ(r.readCount, 4016u);

  // The cases' numbers.
  const nand::Geometry& g = job.geometry;
  const Layout none = Expect({}, g, 80);
  EXPECT_EQ(none.bbt.size(), 1u);
  EXPECT_EQ(none.bbm.size(), 5u);
  // 256 blocks need half a page: one BBM page, the rest of the block erased
  EXPECT_EQ(Expect({}, Page2048(256), 8).bbm.size(), 1u);
  nand::Geometry wide = Page2048(256);
  wide.busWidth = 16;
  EXPECT_EQ(Expect({}, wide, 8).bbm.size(), 1u);
  EXPECT_EQ(std::vector<u32>(none.tables, none.tables + 5), (std::vector<u32>{4095, 4094, 4093, 4092, 4091}));
  EXPECT_EQ(r.spare(1, 4095, 0, 60, 4), (Bytes{'f', 'N', '0', 'i'}));
  EXPECT_EQ(r.spare(1, 4091, 0, 60, 4), (Bytes{'m', '1', 'B', 'b'}));
  EXPECT_EQ(r.spare(1, 4095, 0, 0, 2), (Bytes{0xFF, 0x00}));
  EXPECT_EQ(Expect({7}, g, 80).repl, (std::vector<std::pair<u32, u32>>{{7, 4011}}));
  EXPECT_EQ(r.page(2, 4092, 0)[14], 0x00);
  EXPECT_EQ(r.page(2, 4092, 0)[15], 0x00);
  EXPECT_EQ(r.page(2, 4095, 0)[1], 0x3F);  // block 7: bits 6-7 of byte 1
  const Layout s4 = Expect(job.socket(4).factoryBad, g, 80);
  EXPECT_EQ(std::vector<u32>(s4.tables, s4.tables + 5), (std::vector<u32>{4094, 4092, 4091, 4090, 4089}));
  CheckSockets(job, r, 80, 12);
}

// 16-bit bus: the table entries in bus words, the codes of two chunks per
// 6-byte group.
TEST(CarrowindJob, SixteenBitBus) {
  Job job;
  job.scheme = kScheme;
  job.geometry = Page2048(256);
  job.geometry.busWidth = 16;
  job.badBlockMax = 8;  // R = 243
  job.image = scheme_job::MakeImage(job.geometry, 6, 12);
  job.socket(1).factoryBad = {1, 9};
  job.socket(2).factoryBad = {4, 243, 255};
  job.socket(4).factoryBad = {2, 3, 5, 250};
  // Spare byte 1 = 00 of the table pages lies in the first spare word, the
  // mark position of a 16-bit device: the engine would take the table
  // pages for marked image data.
  job.settings["Check BB Marker In DataFile"] = 0u;
  // 16-bit jobs run on the standard FPGA: the page engine's second buffer
  // meets its address RAM with 2112-byte pages of bus words.
  job.fpgaVersion = fpga::kind::kStandard;
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  CheckSockets(job, r, 8, 6);
  // block 9 of socket 1: word 1 bits 2-3, the buffer's byte 3
  EXPECT_EQ(r.page(1, 255, 0)[3], 0xF3);
}

// "Special BB Mark Valid" adds the spare position "Bad Block Marker
// Offset" to the mark table, whose positions must all carry the mark.
TEST(CarrowindJob, MarkTableTakesTheSettingsOffset) {
  struct Case {
    bool valid;
    std::vector<u32> markBytes;
    bool listed;
  };
  const Case cases[] = {
      {false, {2048}, true},
      {true, {2048}, false},
      {true, {2048, 2048 + 9}, true},
      {false, {2048 + 9}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.valid ? "valid" : "not valid") + ", marks " + std::to_string(c.markBytes.size()));
    Job job;
    job.scheme = kScheme;
    job.geometry = Page2048(256);
    job.badBlockMax = 8;
    job.image = scheme_job::MakeImage(job.geometry, 4, 13);
    job.settings["Special BB Mark Valid"] = u32(c.valid);
    job.settings["Bad Block Marker Offset"] = 9u;
    job.socket(2).factoryBad = {2};
    job.socket(2).markBytes = c.markBytes;
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::Erase, scheme_job::Op::Program, scheme_job::Op::PowerDown};
    const Result r = scheme_job::run(job);
    if (c.listed) {
      ASSERT_TRUE(r.passed()) << r.summary();
    } else {
      // Block 2 is not seen as bad: its erase fails socket 2 alone.
      ASSERT_TRUE(r.errors.empty()) << r.summary();
      for (int n = 1; n <= 4; ++n) EXPECT_EQ(r.failed(n), n == 2) << n << "\n" << r.summary();
    }
    // block 2: bits 4-5 of BBT byte 0; its replacement R = 243
    EXPECT_EQ(r.page(2, 255, 0)[0], c.listed ? 0xCF : 0xFF);
    EXPECT_EQ(r.page(2, 243, 0), c.listed ? ImagePage(job, 2, 0) : Bytes(job.geometry.pageBytes(), 0xFF));
  }
}

TEST(CarrowindJob, RefusedSetUps) {
  struct Case {
    const char* what;
    nand::Geometry g;
    u32 offset;
    u32 code;
    const char* message;
  };
  const Case cases[] = {
      {"marker offset 63", Page2048(256), 63, 553, "Invalid setting for \"Bad Block Marker Offset\""},
      {"16-byte spare", Page512(256), 0, 552, "Spare area too small for the table codes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job;
    job.scheme = kScheme;
    job.geometry = c.g;
    job.badBlockMax = 8;
    job.image = scheme_job::MakeImage(c.g, 1);
    job.settings["Special BB Mark Valid"] = 1u;
    job.settings["Bad Block Marker Offset"] = c.offset;
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::PowerDown};
    const Result r = scheme_job::run(job);
    ASSERT_FALSE(r.errors.empty()) << r.summary();
    EXPECT_EQ(r.errors[0].code, c.code);
    EXPECT_EQ(r.errors[0].message, c.message);
    EXPECT_EQ(r.errors[0].file, "BBMgr_Carrowind_NAND");
  }
  // 62 is the last position before the end code.
  Job job;
  job.scheme = kScheme;
  job.geometry = Page2048(256);
  job.badBlockMax = 8;
  job.image = scheme_job::MakeImage(job.geometry, 1);
  job.settings["Special BB Mark Valid"] = 1u;
  job.settings["Bad Block Marker Offset"] = 62u;
  job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::PowerDown};
  EXPECT_TRUE(scheme_job::run(job).passed());
}

}  // namespace
