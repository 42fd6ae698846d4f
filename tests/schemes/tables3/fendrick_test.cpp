// "Fendrick RBA style" 0xDE: the sector code against bitwise models and its
// vectors; a whole four-socket job on this build's device read back against
// the header, list and replacements the test computes; the word orders;
// the list read back at the next power-up; refused settings and sockets.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "schemes/tables_filesystem/BBMgr_Fendrick_RBA.h"
#include "table_util.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;
using namespace table3;

constexpr u32 kScheme = 0xDE;

// The sector with every 4-byte group reversed.
Bytes Reversed(const u8* s) {
  Bytes in(512);
  for (u32 i = 0; i < 512; i += 4)
    for (u32 k = 0; k < 4; ++k) in[i + k] = s[i + 3 - k];
  return in;
}
u32 EccModel(const u8* sector) {
  const Bytes in = Reversed(sector);
  const BitParities par = LineParitiesBitwise(in.data(), 512, 12);
  return par.p | par.q << 16;
}
// Reflected CRC-16 (0x8408), initial FFFF, bit by bit.
u32 Crc16Model(const u8* d, size_t n) {
  u32 reg = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    reg ^= d[i];
    for (int k = 0; k < 8; ++k) reg = reg & 1 ? reg >> 1 ^ 0x8408 : reg >> 1;
  }
  return reg;
}
Bytes SpareGroup(const u8* sector) {
  const Bytes in = Reversed(sector);
  const u32 ecc = EccModel(sector), crc = Crc16Model(in.data(), 512);
  Bytes g = {0x00, u8(crc), u8(crc), u8(crc)};
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < 4; ++b) g.push_back(u8(ecc >> (8 * b)));
  return g;
}

TEST(FendrickCode, VectorsAndBitwiseModels) {
  const u8 digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc16Model(digits, 9), 0x6F91u);
  struct Case {
    const char* what;
    int byte, bit;
    u8 fill;
    u32 ecc;
  };
  const Case cases[] = {
      {"zeros", -1, 0, 0x00, 0},
      {"ones", -1, 0, 0xFF, 0},
      {"sector byte 3 bit 0 (address 0)", 3, 0, 0x00, 0x0FFF0000},
      {"sector byte 508 bit 7 (address 4095)", 508, 7, 0x00, 0x00000FFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes d(512, c.fill);
    if (c.byte >= 0) d[size_t(c.byte)] = u8(1u << c.bit);
    u32 ecc = 1;
    u16 crc = 0;
    GenerateECCandCRC_512(d.data(), &ecc, &crc);
    EXPECT_EQ(ecc, c.ecc);
    EXPECT_EQ(EccModel(d.data()), c.ecc);
  }
  std::mt19937 rng(17);
  for (int n = 0; n < 200; ++n) {
    Bytes d(512);
    for (u8& v : d) v = u8(rng());
    u32 ecc = 0;
    u16 crc = 0;
    GenerateECCandCRC_512(d.data(), &ecc, &crc);
    ASSERT_EQ(ecc, EccModel(d.data())) << "buffer " << n;
    ASSERT_EQ(crc, Crc16Model(Reversed(d.data()).data(), 512)) << "buffer " << n;
  }
}

// ---- the test's own layout -------------------------------------------------

struct Settings {
  u32 mfr = 0xEC, dev = 0xDC, reserved = 80;
  u32 next = 0;  // 0: the device's end
  u32 mode = 2;
};

Job FendrickJob(const nand::Geometry& g, const Settings& s, u32 imageBlocks) {
  Job job;
  job.scheme = kScheme;
  job.geometry = g;
  job.settings["Fdk: Manufactory ID"] = s.mfr;
  job.settings["Fdk: Device ID"] = s.dev;
  job.settings["Fdk: Number of Reserved blocks"] = s.reserved;
  if (s.next) job.settings["Fdk: Next Block of Reserved Area"] = s.next;
  if (s.mode != 2) job.settings["Fdk: Data Swap Mode"] = s.mode;
  // Spare byte 0 of the header and list pages is 00, where the engine
  // looks for a bad-block mark in image data.
  job.settings["Check BB Marker In DataFile"] = 0u;
  job.image = scheme_job::MakeImage(g, imageBlocks, 23);
  // The read-back takes the list page's first 64 fields as the list,
  // whatever follows the written entries: the image leaves them erased.
  if (g.mainBytes == 2048 && g.pagesPerBlock > 63)
    std::fill_n(job.image.begin() + long(63 * g.pageBytes() + 1024), 256, 0xFF);
  if (g.mainBytes == 512 && g.pagesPerBlock > 30) std::fill_n(job.image.begin() + long(30 * g.pageBytes()), 256, 0xFF);
  return job;
}

void Word(u8* p, u32 v, u32 mode) {
  const u8 b[4] = {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)};
  const u32 order[3][4] = {{3, 2, 1, 0}, {2, 3, 0, 1}, {0, 1, 2, 3}};  // other, 1, 2
  const u32* o = order[mode == 1 ? 1 : mode == 2 ? 2 : 0];
  for (u32 k = 0; k < 4; ++k) p[k] = b[o[k]];
}

// The k-th bad block (ascending) takes N - 1 - k.
std::vector<std::pair<u32, u32>> Replacements(std::vector<u32> bad, u32 next) {
  std::sort(bad.begin(), bad.end());
  std::vector<std::pair<u32, u32>> r;
  for (size_t k = 0; k < bad.size(); ++k) r.push_back({bad[k], next - 1 - u32(k)});
  return r;
}
u32 Translate(const std::vector<std::pair<u32, u32>>& repl, u32 b) {
  for (bool moved = true; moved;) {
    moved = false;
    for (const auto& e : repl)
      if (e.first == b) {
        b = e.second;
        moved = true;
        break;
      }
  }
  return b;
}

Bytes HeaderPage(const Job& job, const Settings& s, u32 badMax) {
  const nand::Geometry& g = job.geometry;
  Bytes p = ImagePage(job, 0, 0);
  const u32 words = g.mainBytes / g.busBytes();
  Word(&p[68], s.mfr + 256 * s.dev, s.mode);
  Word(&p[72], words * g.pagesPerBlock, s.mode);
  Word(&p[76], g.blocks * words * g.pagesPerBlock, s.mode);
  Word(&p[104], badMax, s.mode);
  Word(&p[108], g.mainBytes == 512 ? 0x3C00 : 0x1FC00, s.mode);
  Word(&p[132], g.mainBytes, s.mode);
  const Bytes c = SpareGroup(&p[0]);
  std::copy(c.begin(), c.end(), p.begin() + g.mainBytes);
  return p;
}

Bytes ListPage(const Job& job, const Settings& s, const std::vector<std::pair<u32, u32>>& repl) {
  const nand::Geometry& g = job.geometry;
  const bool small = g.mainBytes == 512;
  const u32 at = small ? 0 : 1024;
  Bytes p = ImagePage(job, 0, small ? 30 : 63);
  for (size_t k = 0; k < repl.size(); ++k) Word(&p[at + 4 * k], repl[k].first * 65536 + repl[k].second, s.mode);
  const Bytes c = SpareGroup(&p[at]);
  std::copy(c.begin(), c.end(), p.begin() + g.mainBytes + (small ? 0 : 32));
  return p;
}

// This build's device (2048 + 64 bytes, 64 pages, 4096 blocks), 80 reserved.
TEST(FendrickJob, HeaderListAndReplacementsOnThisBuildsDevice) {
  const Settings s;
  Job job = FendrickJob(nand::Geometry(), s, 8);
  job.badBlockMax = 80;
  job.socket(2).factoryBad = {7, 100};
  job.socket(3).factoryBad = {7, 4095};
  job.socket(4).factoryBad = {3};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_EQ(r.programCount, 4016u);

  // The cases' numbers.
  const Bytes h = r.page(1, 0, 0);
  EXPECT_EQ(Bytes(&h[68], &h[72]), (Bytes{0xEC, 0xDC, 0x00, 0x00}));
  EXPECT_EQ(Bytes(&h[72], &h[76]), (Bytes{0x00, 0x00, 0x02, 0x00}));
  EXPECT_EQ(Bytes(&h[76], &h[80]), (Bytes{0x00, 0x00, 0x00, 0x20}));
  EXPECT_EQ(Bytes(&h[108], &h[112]), (Bytes{0x00, 0xFC, 0x01, 0x00}));
  EXPECT_EQ(Bytes(&h[132], &h[136]), (Bytes{0x00, 0x08, 0x00, 0x00}));
  const Bytes l2 = r.page(2, 0, 63);
  EXPECT_EQ(Bytes(&l2[1024], &l2[1032]), (Bytes{0xFF, 0x0F, 0x07, 0x00, 0xFE, 0x0F, 0x64, 0x00}));
  EXPECT_EQ(Translate(Replacements({7, 4095}, 4096), 7), 4094u);

  const nand::Geometry& g = job.geometry;
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
    const auto repl = Replacements(bad, 4096);
    std::vector<bool> holds(g.blocks, false);
    for (u32 b = 0; b < 8; ++b) {
      const u32 phys = Translate(repl, b);
      holds[phys] = true;
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
        const Bytes want = b == 0 && pg == 0 ? HeaderPage(job, s, 80)
                           : b == 0 && pg == 63 ? ListPage(job, s, repl)
                                                : ImagePage(job, b, pg);
        ASSERT_EQ(r.page(n, phys, pg), want) << "block " << b << " page " << pg;
        ASSERT_EQ(ReadBackPage(r, n, b, pg), want) << "read back " << b << " page " << pg;
      }
    }
    for (u32 b = 0; b < g.blocks; ++b)
      if (!holds[b] && !IsBad(bad, b)) {
        ASSERT_TRUE(r.blockErased(n, b)) << "block " << b;
      }
  }
}

TEST(FendrickJob, WordOrders) {
  struct Case {
    u32 mode;
    Bytes id;  // field 68
  };
  const Case cases[] = {
      {2, {0xEC, 0xDC, 0x00, 0x00}},
      {1, {0x00, 0x00, 0xEC, 0xDC}},
      {0, {0x00, 0x00, 0xDC, 0xEC}},
      {7, {0x00, 0x00, 0xDC, 0xEC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    Settings s;
    s.reserved = 8;
    s.mode = c.mode;
    Job job = FendrickJob(scheme_job::DefaultGeometry(256), s, 1);
    job.badBlockMax = 8;
    job.socket(3).factoryBad = {40};
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::Erase, scheme_job::Op::Program, scheme_job::Op::PowerDown};
    const Result r = scheme_job::run(job);
    ASSERT_TRUE(r.passed()) << r.summary();
    const Bytes h = r.page(3, 0, 0);
    EXPECT_EQ(Bytes(&h[68], &h[72]), c.id);
    EXPECT_EQ(h, HeaderPage(job, s, 8));
    EXPECT_EQ(r.page(3, 0, 63), ListPage(job, s, {{40, 255}}));
  }
}

// The next power-up with "bad block detection" takes each socket's bad
// blocks from its list page. A device without a valid list page has no
// table: with detection 2 the factory marks are scanned, with 1 the
// sockets fail rather than be programmed without their bad blocks.
TEST(FendrickJob, ListReadBackAtTheNextPowerUp) {
  Settings s;
  s.reserved = 8;
  const nand::Geometry g = scheme_job::DefaultGeometry(256);
  Job first = FendrickJob(g, s, 12);
  first.badBlockMax = 8;
  first.socket(1).factoryBad = {7};
  first.socket(3).factoryBad = {3, 255};
  first.socket(4).factoryBad = {9};
  const Result r1 = scheme_job::run(first);
  ASSERT_TRUE(r1.passed()) << r1.summary();

  Job again = first;
  for (int n = 1; n <= 4; ++n) {
    again.socket(n).factoryBad.clear();
    again.socket(n).contents = r1.raw(n);
  }
  // Socket 1's block 7 loses its factory mark: only the list names it.
  const size_t blockBytes = size_t(g.blockBytes());
  std::fill_n(again.socket(1).contents.begin() + long(7 * blockBytes), blockBytes, 0xFF);
  again.settings["bad block detection"] = 1u;
  again.operations = {scheme_job::Op::PowerUp, scheme_job::Op::Verify, scheme_job::Op::Read, scheme_job::Op::PowerDown};
  const Result r2 = scheme_job::run(again);
  ASSERT_TRUE(r2.passed()) << r2.summary();
  for (int n = 1; n <= 4; ++n)
    for (u32 b = 0; b < 12; ++b)
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg)
        ASSERT_EQ(ReadBackPage(r2, n, b, pg), r1.page(n, Translate(Replacements(first.sockets[size_t(n - 1)].factoryBad, 256), b), pg))
            << "socket " << n << " block " << b << " page " << pg;

  struct Case {
    u32 detection;
    bool passes;
  };
  for (const Case c : {Case{2, true}, Case{1, false}}) {
    SCOPED_TRACE("fresh devices, detection " + std::to_string(c.detection));
    Job fresh = first;
    fresh.settings["bad block detection"] = c.detection;
    const Result r = scheme_job::run(fresh);
    if (c.passes) {
      ASSERT_TRUE(r.passed()) << r.summary();
      EXPECT_EQ(r.page(1, 255, 0), ImagePage(fresh, 7, 0));
      continue;
    }
    for (int n = 1; n <= 4; ++n) EXPECT_TRUE(r.failed(n)) << r.summary();
    EXPECT_TRUE(r.blockErased(1, 0));
  }
}

TEST(FendrickJob, RefusedSettingsAndSockets) {
  struct Refused {
    const char* what;
    std::map<std::string, scheme_job::Value> settings;
    const char* message;
  };
  const Refused refused[] = {
      {"no manufacturer", {{"Fdk: Manufactory ID", std::string()}}, "Missed Special Feature 'Fdk: Manufactory ID'"},
      {"reserve past the device", {{"Fdk: Number of Reserved blocks", 257u}},
       "the value of 'Fdk: Number of Reserved blocks' is over range!"},
      {"next block past the device", {{"Fdk: Next Block of Reserved Area", 257u}},
       "the value of 'Fdk: Next Block of Reserved Area' is over range!"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    Settings s;
    s.reserved = 8;
    Job job = FendrickJob(scheme_job::DefaultGeometry(256), s, 1);
    for (const auto& [name, value] : c.settings) {
      if (std::holds_alternative<std::string>(value))
        job.settings.erase(name);
      else
        job.settings[name] = value;
    }
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::PowerDown};
    const Result r = scheme_job::run(job);
    ASSERT_FALSE(r.errors.empty()) << r.summary();
    EXPECT_EQ(r.errors[0].code, 553u);
    EXPECT_EQ(r.errors[0].message, c.message);
  }
  {
    // 2048-byte pages hold 256 fields behind byte 1024.
    Settings s;
    s.reserved = 257;
    Job job = FendrickJob(scheme_job::DefaultGeometry(512), s, 1);
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::PowerDown};
    const Result r = scheme_job::run(job);
    ASSERT_FALSE(r.errors.empty()) << r.summary();
    EXPECT_EQ(r.errors[0].message, "the value of 'Fdk: Number of Reserved blocks' is over range!");
    s.reserved = 256;
    job = FendrickJob(scheme_job::DefaultGeometry(512), s, 1);
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::PowerDown};
    EXPECT_TRUE(scheme_job::run(job).passed());
  }
  // N inside the data area: a replacement below the reserve (or onto the
  // bad block itself) fails the socket; the others are programmed.
  Settings s;
  s.reserved = 8;
  s.next = 101;
  Job job = FendrickJob(scheme_job::DefaultGeometry(256), s, 2);
  job.badBlockMax = 8;
  job.socket(2).factoryBad = {100};
  const Result r = scheme_job::run(job);
  for (const scheme_job::OpResult& o : r.operations) EXPECT_TRUE(o.ran && !o.fatal) << r.summary();
  EXPECT_TRUE(r.failed(2));
  EXPECT_TRUE(r.logged("Found too many bad blocks: 1, on DUT2, max allowed is 8 \n"));
  for (int n : {1, 3, 4}) EXPECT_FALSE(r.failed(n));
  EXPECT_EQ(r.page(1, 1, 0), ImagePage(job, 1, 0));
}

}  // namespace

namespace {

// "No Error Bits Area" blocks take no bit error at verify, the others the
// host's per-page allowance within "Max Error Bits Per Block".
TEST(FendrickJob, ErrorBitBudgets) {
  struct Case {
    const char* what;
    std::optional<u32> perBlock;
    std::array<int, 4> flipBlock;  // by socket; -1 none
    std::array<bool, 4> fails;
  };
  const Case cases[] = {
      {"no-error area 2-3", std::nullopt, {3, 5, -1, 1}, {true, false, false, false}},
      {"one bit a block", 1u, {3, 5, -1, 1}, {true, false, false, false}},
      {"no bit a block", 0u, {-1, 5, -1, 1}, {false, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s;
    s.reserved = 8;
    Job job = FendrickJob(scheme_job::DefaultGeometry(64), s, 8);
    job.badBlockMax = 8;
    job.settings["Error bits allowed in one page"] = 2u;
    job.settings["No Error Bits Area: Start Block"] = 2u;
    job.settings["No Error Bits Area: Num Blocks"] = 2u;
    if (c.perBlock) job.settings["Max Error Bits Per Block"] = *c.perBlock;
    for (int n = 1; n <= 4; ++n) {
      const int b = c.flipBlock[size_t(n - 1)];
      if (b < 0) continue;
      job.socket(n).device = [b](nand::Config& d) { d.faults.bitFlips.push_back({u32(b), 1, 10, 0x01, true}); };
    }
    job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::Erase, scheme_job::Op::Program, scheme_job::Op::Verify,
                      scheme_job::Op::PowerDown};
    const Result r = scheme_job::run(job);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(r.failed(n), c.fails[size_t(n - 1)]) << "socket " << n << "\n" << r.summary();
  }
}

}  // namespace

namespace {

// 512-byte pages: the list in page 30 from byte 0, its code in spare 0-15.
// Socket 1's bad block 254 lies in the reserve and is its own replacement:
// no data block reaches it.
TEST(FendrickJob, SmallPages) {
  Settings s;
  s.reserved = 8;
  Job job = FendrickJob(Page512(256), s, 4);
  job.badBlockMax = 8;
  job.socket(1).factoryBad = {2, 254};
  job.socket(4).factoryBad = {1};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_EQ(r.failures.size(), 0u) << r.summary();
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const auto repl = Replacements(job.sockets[size_t(n - 1)].factoryBad, 256);
    EXPECT_EQ(r.page(n, 0, 0), HeaderPage(job, s, 8));
    EXPECT_EQ(r.page(n, 0, 30), ListPage(job, s, repl));
    for (u32 b = 1; b < 4; ++b) EXPECT_EQ(r.page(n, Translate(repl, b), 5), ImagePage(job, b, 5)) << "block " << b;
  }
  const Bytes h = r.page(1, 0, 0);
  EXPECT_EQ(Bytes(&h[108], &h[112]), (Bytes{0x00, 0x3C, 0x00, 0x00}));
  EXPECT_EQ(Bytes(&h[72], &h[76]), (Bytes{0x00, 0x40, 0x00, 0x00}));  // 512 words x 32 pages
}

}  // namespace
