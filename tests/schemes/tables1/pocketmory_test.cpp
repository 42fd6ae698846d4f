// The PocketMory area scheme (0x6F): its 53-bit BCH against a bit-serial
// register, the placement of the areas' blocks per socket, the sockets and
// settings it refuses, and whole four-socket jobs whose devices are read
// back against the test's own VFL record, page and spare layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "schemes/tables_filesystem/BBMgr_SAM_PocketMory.h"
#include "common/scheme_job.h"
#include "image_page.h"
#include "schemes/skip_partition/partition_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using scheme_job::Job;
using scheme_job::Result;

// ---- the code -------------------------------------------------------------

constexpr u64 kGenerator = 0x3CF650C4FC8BFDull;  // x^53 .. x^0

// Bit by bit, most significant data bit first; the 53 bits packed from
// bit 7 of byte 0.
Bytes BitSerialParity(const u8* data, size_t bytes) {
  const u64 mask = (u64{1} << 53) - 1;
  u64 r = 0;
  for (size_t i = 0; i < bytes; ++i)
    for (int b = 7; b >= 0; --b) {
      const u64 in = (data[i] >> b) & 1;
      const u64 fb = ((r >> 52) & 1) ^ in;
      r = (r << 1) & mask;
      if (fb) r ^= kGenerator & mask;
    }
  Bytes out(7);
  const u64 packed = r << 3;
  for (int k = 0; k < 7; ++k) out[size_t(k)] = u8(packed >> (48 - 8 * k));
  return out;
}

Bytes EncReg(const u8* data) {
  Bytes out(7, 0xAA);
  BBMgr_SAMSUNG_Pocketmory::enc_reg(512, data, out.data());
  return out;
}

TEST(PocketMoryBch, VectorsAndTheBitSerialRegister) {
  EXPECT_EQ(EncReg(Bytes(512, 0x00).data()), Bytes(7, 0x00));
  EXPECT_EQ(EncReg(Bytes(512, 0xFF).data()), (Bytes{0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}));
  EXPECT_EQ(BitSerialParity(Bytes(512, 0xFF).data(), 512), (Bytes{0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}));
  std::mt19937 rng(5);
  Bytes buf(512);
  for (int round = 0; round < 40; ++round) {
    for (u8& b : buf) b = u8(rng() >> (round % 4 == 0 ? 29 : 0));
    ASSERT_EQ(EncReg(buf.data()), BitSerialParity(buf.data(), 512)) << round;
  }
  // one register step: the parity of the single byte t
  for (u32 t = 0; t < 256; ++t) {
    Bytes out(7);
    BBMgr_SAMSUNG_Pocketmory::enc_mult(u8(t), out.data());
    const u8 byte = u8(t);
    ASSERT_EQ(out, BitSerialParity(&byte, 1)) << t;
  }
}

// ---- the test's own record and pages ----------------------------------------

struct Areas {
  u32 S[7], E[7], L[7];
  u32 option = 0;
};

// The areas of the worked example: starts 0, 2, 6, 10, 200, 204, 230.
Areas Example(u32 e7 = 1023, u32 l7 = 700) {
  return {{0, 2, 6, 10, 200, 204, 230}, {1, 5, 9, 199, 203, 229, e7}, {2, 2, 2, 100, 4, 26, l7}};
}

partition_test::Settings SettingsOf(const Areas& a) {
  partition_test::Settings s;
  for (u32 n = 1; n <= 7; ++n) {
    const std::string p = "PocketMory " + std::to_string(n);
    s[p + " Start"] = a.S[n - 1];
    s[p + " End"] = a.E[n - 1];
    s[p + " Length"] = a.L[n - 1];
    s[p + " Option"] = n == 1 ? a.option : 0;
  }
  return s;
}

void Le16(Bytes& r, size_t at, u32 v) {
  r[at] = u8(v);
  r[at + 1] = u8(v >> 8);
}
void Le32(Bytes& r, size_t at, u32 v) {
  for (int k = 0; k < 4; ++k) r[at + size_t(k)] = u8(v >> (8 * k));
}

// The 2012-byte VFL record of one bank (blocks relative to its start h) as
// the context page holds it; the word at 140 as the placement leaves it.
Bytes ExpectedRecord(const Areas& a, u32 bank, u32 bankBlocks, u32 h, const std::vector<u32>& bad, u32 word) {
  const u32 P = (a.option & 0x000F0000u) ? 2 : 1;
  auto isBad = [&](u32 l) { return std::find(bad.begin(), bad.end(), h + l) != bad.end(); };
  Bytes r(2012, 0xFF);
  Le32(r, 0, bank);
  for (u32 k = 0; k < 10; ++k) Le16(r, 4 + 2 * k, a.S[6] / P + k);
  Le16(r, 134, 0);
  Le32(r, 136, 0xFFFFFFFF);
  Le32(r, 140, word);
  std::fill(r.begin() + 152, r.begin() + 1752, 0);
  u32 count = 0, n = 0;
  for (u32 l = a.S[5]; l < a.S[6]; ++l) {
    Le16(r, 152 + 2 * (l - a.S[5]), isBad(l) ? 0xFFFF : 0);
    count += isBad(l);
  }
  auto entry = [&](u32 l) {
    if (!isBad(l)) return;
    Le16(r, 152 + 2 * n++, l);
    ++count;
    r[1752 + l / 64] &= u8(~(1u << (7 - (l / 8) % 8)));
  };
  for (u32 l = a.S[3]; l < a.S[4]; ++l) entry(l);
  for (u32 l = a.S[4]; l < a.S[5]; l += P) {
    r[2008 + (l - a.S[4]) / 2] = isBad(l) ? 1 : 0;
    count += isBad(l);
  }
  for (u32 l = a.S[6]; l < bankBlocks; ++l) entry(l);
  Le16(r, 144, count);
  Le16(r, 146, 0);
  Le16(r, 148, 0);
  Le16(r, 150, P == 2 ? (count + 1) / 2 : count);
  return r;
}

// The spare layout over a page whose main area is built: 2048 or 4096 main
// bytes.
void ExpectedSpare(Bytes& page, u32 mainBytes, u8 mode) {
  u8* sp = page.data() + mainBytes;
  std::fill(page.begin() + mainBytes, page.end(), 0xFF);
  sp[1] = 0;
  sp[8] = mode;
  const u32 sectors = mainBytes / 512, first = mainBytes == 2048 ? 16 : 24, code = first + 8 * sectors;
  for (u32 i = 0; i < sectors; ++i) {
    const Bytes p = BitSerialParity(page.data() + 512 * i, 512);
    std::copy(p.begin(), p.end(), sp + first + 8 * i);
    sp[first + 8 * i + 7] = 0;
  }
  Bytes block(512, 0xFF);
  std::copy(sp + 4, sp + code, block.begin());
  const Bytes p = BitSerialParity(block.data(), 512);
  std::copy(p.begin(), p.end(), sp + code);
  sp[code + 7] = 0;
  std::copy(sp + code, sp + code + 8, sp + code + 8);
}

Bytes ExpectedContextPage(const Bytes& record, u32 mainBytes, u32 pageBytes) {
  Bytes page(pageBytes, 0x00);
  std::copy(record.begin(), record.end(), page.begin());
  ExpectedSpare(page, mainBytes, 0x00);
  return page;
}

Bytes ExpectedFlagPage(const Bytes& record, u32 mainBytes, u32 pageBytes) {
  Bytes page(pageBytes, 0xFF);
  std::copy(record.begin() + 2008, record.end(), page.begin());
  ExpectedSpare(page, mainBytes, 0xFF);
  return page;
}

TEST(PocketMorySpare, BothMainSizesAgainstTheTestsLayout) {
  partition_test::Geometry g;
  for (u32 main : {2048u, 4096u}) {
    SCOPED_TRACE(main);
    partition_test::PartitionFixture fx;
    g.main_words = main;
    g.spare_words = main == 2048 ? 64 : 224;
    g.blocks = 1024;
    g.image_blocks = 1024;
    auto* scheme = static_cast<BBMgr_SAMSUNG_Pocketmory*>(fx.Make(0x6F, SettingsOf(Example()), g));
    scheme->Initialize();
    std::mt19937 rng(main);
    Bytes page(main + g.spare_words, 0xFF);
    for (u32 i = 0; i < main; ++i) page[i] = u8(rng());
    Bytes want = page;
    for (u8 mode : {u8{0x00}, u8{0xFF}}) {
      scheme->MakeSpareData(page.data(), mode);
      ExpectedSpare(want, main, mode);
      EXPECT_EQ(page, want);
    }
  }
}

// ---- placement ----------------------------------------------------------------

using partition_test::BadLists;
using partition_test::PartitionFixture;

partition_test::Geometry Blocks(u32 blocks, u32 pages = 64) {
  partition_test::Geometry g;
  g.blocks = blocks;
  g.image_blocks = blocks;
  g.pages = pages;
  return g;
}

BBMgr_SAMSUNG_Pocketmory* MakeScheme(PartitionFixture& f, const Areas& a, const partition_test::Geometry& g) {
  auto* scheme = static_cast<BBMgr_SAMSUNG_Pocketmory*>(f.Make(0x6F, SettingsOf(a), g));
  scheme->Initialize();
  return scheme;
}

// The worked example on socket index 0; a logical block whose block a
// moved block takes is left without one (0xFFFFFFFF), so that no block
// holds two logical blocks.
TEST(PocketMoryPlacement, TheWorkedExample) {
  PartitionFixture f;
  BBMgr_SAMSUNG_Pocketmory* scheme = MakeScheme(f, Example(), Blocks(1024));
  ASSERT_FALSE(f.Scan({{{3, 7, 12, 201, 210, 500}, {}, {100}, {}}})) << f.api.eventLog().size();
  EXPECT_EQ(f.FailedMask(), 0);
  constexpr u32 kNone = 0xFFFFFFFF;
  const std::map<u32, u32> moved = {
      {6, 8}, {7, 9}, {8, kNone}, {9, kNone},              // area 3 on the pair 8, 9
      {12, 204}, {204, kNone}, {500, 205}, {205, kNone},  // table indexes 0 and 1
      {200, 202}, {202, kNone},  // the context block: flag 1 first clear, S5 + 1 bad
  };
  for (u32 l = 0; l < 1024; ++l) ASSERT_EQ(f.Placed(0, l, l)[0], moved.count(l) ? moved.at(l) : l) << l;
  // the records: socket index 2 has bad 100 only
  const u8* rec = scheme->Record(2, 0);
  EXPECT_EQ(rec[152] | rec[153] << 8, 100);
  EXPECT_EQ(rec[144] | rec[145] << 8, 1);
  EXPECT_EQ(rec[1753], 0xF7);
  EXPECT_EQ(Bytes(rec, rec + 2012), ExpectedRecord(Example(), 0, 1024, 0, {100}, 3));
  EXPECT_EQ(Bytes(scheme->Record(0, 0), scheme->Record(0, 0) + 2012),
            ExpectedRecord(Example(), 0, 1024, 0, {3, 7, 12, 201, 210, 500}, 0));
  EXPECT_EQ(Bytes(scheme->Record(1, 0), scheme->Record(1, 0) + 2012), ExpectedRecord(Example(), 0, 1024, 0, {}, 3));
  // the program map: the gaps before areas 3, 4 and 5 and behind area 7
  std::vector<u32> gaps = partition_test::Join(partition_test::Join({4, 5, 8, 9}, partition_test::Range(110, 199)),
                                               partition_test::Range(930, 1023));
  std::vector<u32> disabled = f.Disabled();
  disabled.erase(std::remove_if(disabled.begin(), disabled.end(), [](u32 b) { return b >= 1024; }), disabled.end());
  EXPECT_EQ(disabled, gaps);
}

// Replacements are found by the block's number within its bank: 2100 is
// entry 1 and goes to S6 + 1, not to 52's replacement.
TEST(PocketMoryPlacement, ReplacementsByTheBlocksOwnNumber) {
  PartitionFixture f;
  MakeScheme(f, Example(4095, 3800), Blocks(4096));
  ASSERT_FALSE(f.Scan({{{52, 2100}, {}, {}, {}}}));
  EXPECT_EQ(f.Placed(0, 52, 52)[0], 204u);
  EXPECT_EQ(f.Placed(0, 2100, 2100)[0], 205u);
}

// Two banks (option 1 bits 24-27): each bank's blocks from its own start,
// its own record and replacements; the flag block of bank 1 enabled though
// it lies in the gap before area 1.
TEST(PocketMoryPlacement, TwoBanks) {
  const Areas a = {{1, 2, 4, 8, 12, 16, 20}, {1, 3, 7, 11, 15, 19, 31}, {1, 1, 2, 2, 1, 0, 8}, 0x01000000};
  {
    PartitionFixture f;
    BBMgr_SAMSUNG_Pocketmory* scheme = MakeScheme(f, a, Blocks(64));
    ASSERT_FALSE(f.Scan({{{41}, {9, 56}, {}, {}}}));
    EXPECT_EQ(f.Placed(0, 41, 41)[0], 48u);  // bank 1, x = 9: entry 0 -> 32 + 16
    EXPECT_EQ(f.Placed(1, 9, 9)[0], 16u);
    EXPECT_EQ(f.Placed(1, 56, 56)[0], 48u);
    EXPECT_EQ(f.Placed(0, 9, 9)[0], 9u);
    EXPECT_EQ(Bytes(scheme->Record(1, 1), scheme->Record(1, 1) + 2012), ExpectedRecord(a, 1, 32, 32, {9, 56}, 3));
    EXPECT_TRUE(f.api.sectorEnabled(1, 32));
    EXPECT_FALSE(f.api.sectorEnabled(1, 32 + 3));  // the gap before area 3
    EXPECT_TRUE(f.api.sectorEnabled(1, 32 + 12));
  }
  {
    // a bad first block of bank 1 fails its socket
    PartitionFixture f;
    MakeScheme(f, a, Blocks(64));
    EXPECT_FALSE(f.Scan({{{}, {32}, {}, {}}}));
    EXPECT_TRUE(f.Logged("System block is bad, 32 bad block in socket 3 \n"));
    EXPECT_EQ(f.FailedMask(), 0x2);
  }
  // bank 1's table-of-contents blocks 34 and 35 both bad: no good block for
  // its table of contents, though bank 0's area 2 is whole
  PartitionFixture f;
  MakeScheme(f, a, Blocks(64));
  EXPECT_FALSE(f.Scan({{{}, {34, 35}, {}, {}}}));
  EXPECT_TRUE(f.Logged("Not enough blocks in TOC on DUT3 \n"));
  EXPECT_EQ(f.FailedMask(), 0x2);
}

// Pairs of blocks (option 1 bits 16-19): area 5 walked two blocks at a
// time, the first ten entries S7 / 2 + k and the half count rounded up in
// the record; an odd area 3 right below area 4 is whole on a socket
// without bad blocks, its last block alone on a good block below area 4.
TEST(PocketMoryPlacement, PairedBlocksAndAnOddArea3) {
  Areas a = {{0, 2, 6, 9, 200, 208, 230}, {1, 5, 8, 199, 207, 229, 1023}, {2, 2, 3, 100, 8, 22, 700}, 0x00010000};
  {
    PartitionFixture f;
    BBMgr_SAMSUNG_Pocketmory* scheme = MakeScheme(f, a, Blocks(1024));
    ASSERT_FALSE(f.Scan({{{12, 202, 205, 500}, {}, {203, 210}, {}}}));
    EXPECT_EQ(f.FailedMask(), 0);
    EXPECT_EQ(Bytes(scheme->Record(0, 0), scheme->Record(0, 0) + 2012),
              ExpectedRecord(a, 0, 1024, 0, {12, 202, 205, 500}, 3));
    const u8* rec = scheme->Record(0, 0);
    EXPECT_EQ(rec[4] | rec[5] << 8, 115);  // 230 / 2
    EXPECT_EQ(rec[144] | rec[145] << 8, 3);  // 12, 202, 500 (205 is not walked)
    EXPECT_EQ(rec[150] | rec[151] << 8, 2);
    EXPECT_EQ(Bytes(rec + 2008, rec + 2012), (Bytes{0, 1, 0, 0}));
    EXPECT_EQ(Bytes(scheme->Record(2, 0), scheme->Record(2, 0) + 2012),
              ExpectedRecord(a, 0, 1024, 0, {203, 210}, 3));
    EXPECT_EQ(f.Placed(0, 12, 12)[0], 208u);
    EXPECT_EQ(f.Placed(0, 500, 500)[0], 209u);
    EXPECT_EQ(f.Placed(1, 6, 9), (std::vector<u32>{6, 7, 8, 9}));
  }
  // block 8 bad: area 3's last block has no good block below area 4
  PartitionFixture f;
  MakeScheme(f, a, Blocks(1024));
  EXPECT_FALSE(f.Scan({{{}, {8}, {}, {}}}));
  EXPECT_TRUE(f.Logged("Not enough blocks in area 3 on DUT3 \n"));
  EXPECT_EQ(f.FailedMask(), 0x2);
}

// A logical block that would stay on a bad block and a table of contents
// too small fail the socket (index 1 here) with a line; the others go on.
TEST(PocketMoryPlacement, SocketsThatCannotBeLaidOutFail) {
  struct Case {
    const char* name;
    std::vector<u32> bad;
    const char* line;
  };
  const Case cases[] = {
      {"area 3 without a good pair", {7, 9}, "Not enough blocks in area 3 on DUT3 \n"},
      {"bad replacement S6 + 0", {12, 204}, "Bad block without a good replacement on DUT3 \n"},
      {"bad replacement in area 7", {600, 205, 40}, "Bad block without a good replacement on DUT3 \n"},
      {"no context flag clear", {201, 203}, "No good VFL context block on DUT3 \n"},
      {"table of contents", {2, 3, 4, 5}, "Not enough blocks in TOC on DUT3 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartitionFixture f;
    MakeScheme(f, Example(), Blocks(1024));
    BadLists bad;
    bad[1] = c.bad;
    bad[2] = {100};
    EXPECT_FALSE(f.Scan(bad));
    EXPECT_TRUE(f.Logged(c.line));
    EXPECT_EQ(f.FailedMask(), 0x2);
  }
  // a report that leaves no socket: BadBlocksReadNotify answers true
  PartitionFixture f;
  MakeScheme(f, Example(), Blocks(1024));
  f.api.forceMisCompareAnswer(false);
  EXPECT_TRUE(f.Scan({{{}, {7, 9}, {}, {}}}));
}

TEST(PocketMorySettings, Refused) {
  struct Case {
    const char* name;
    Areas areas;
    partition_test::Geometry g;
    const char* message;
  };
  auto with = [](Areas a, int field, u32 n, u32 v) {
    (field == 0 ? a.S : field == 1 ? a.E : a.L)[n - 1] = v;
    return a;
  };
  Areas fourBanks = Example();
  fourBanks.option = 0xF1000000;
  partition_test::Geometry small = Blocks(1024);
  small.main_words = 512;
  small.spare_words = 16;
  partition_test::Geometry longImage = Blocks(1024);
  longImage.image_blocks = 1025;
  partition_test::Geometry manyBad = Blocks(4096);
  manyBad.bad_max = 900;  // more bad blocks than the 800 entries hold
  const Case cases[] = {
      {"End past the device", with(Example(), 1, 4, 1025), Blocks(1024), "Partition End Address exceeds device size."},
      {"area 3 over area 4", with(Example(), 2, 3, 5), Blocks(1024), "PocketMory areas overlap."},
      {"area 7 past its End", with(Example(), 2, 7, 795), Blocks(1024), "PocketMory areas overlap."},
      {"banks past the device", fourBanks, Blocks(1024), "PocketMory banks exceed device size."},
      {"image past the device", Example(), longImage, "Image exceeds device size."},
      {"area 5 past four flags", with(with(Example(), 0, 5, 195), 1, 5, 203), Blocks(1024),
       "PocketMory 5 area exceeds the context flags."},
      {"area 6 past the table", with(Example(4095, 3000), 0, 7, 1005), Blocks(4096),
       "PocketMory areas exceed the VFL table."},
      {"entries past the table", Example(4095, 3800), manyBad, "PocketMory areas exceed the VFL table."},
      {"bank past the bitmap", Example(16384, 3800), Blocks(16385), "PocketMory areas exceed the VFL table."},
      {"pages too small for the record", Example(), small, "Not supported NAND GEOMETRY "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartitionFixture f;
    BadBlockMgr* scheme = f.Make(0x6F, SettingsOf(c.areas), c.g);
    const host::ErrorReport e = f.ErrorOf([&] { scheme->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, c.message);
  }
  PartitionFixture f;
  partition_test::Settings s = SettingsOf(Example());
  s.erase("PocketMory 6 Option");
  BadBlockMgr* scheme = f.Make(0x6F, s, Blocks(1024));
  EXPECT_EQ(f.ErrorOf([&] { scheme->Initialize(); }).message, "Missing parameter: PocketMory 6 Option");
}

// ---- whole jobs ---------------------------------------------------------------

// Random main bytes on page 1 of the given logical blocks (spare 0xFF), and
// 0xFF elsewhere.
Bytes SparseImage(const nand::Geometry& g, const std::vector<u32>& blocks, u32 seed) {
  const u32 last = *std::max_element(blocks.begin(), blocks.end());
  Bytes image(size_t(last + 1) * g.pagesPerBlock * g.pageBytes(), 0xFF);
  std::mt19937 rng(seed);
  for (u32 b : blocks) {
    u8* p = image.data() + (size_t(b) * g.pagesPerBlock + 1) * g.pageBytes();
    for (u32 i = 0; i < g.mainBytes; ++i) p[i] = u8(rng());
  }
  return image;
}

using tables1::ImagePage;

struct BankPages {
  u32 context;  // physical block of the context page
  u32 word;     // the record's word at 140
};

// Socket n: page 1 of each image block of `data` and the (block, page)
// pages of morePages on their expected blocks, each bank's context page
// (page 0) and flag page (page 126 of the bank's first block, when the block
// has one), and nothing else written.
void CheckDevice(const Job& job, const Result& r, int n, const Areas& a, const std::vector<u32>& data,
                 const std::map<u32, u32>& moved, const std::vector<BankPages>& banks,
                 const std::vector<std::pair<u32, u32>>& morePages = {}) {
  SCOPED_TRACE("socket " + std::to_string(n));
  const nand::Geometry& g = job.geometry;
  const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
  const u32 bankBlocks = g.blocks / u32(banks.size());
  std::map<std::pair<u32, u32>, Bytes> want;  // (block, page) -> bytes
  for (u32 l : data) {
    const u32 phys = moved.count(l) ? moved.at(l) : l;
    want[{phys, 1}] = ImagePage(job, l, 1);
  }
  for (const auto& [l, pg] : morePages) want[{moved.count(l) ? moved.at(l) : l, pg}] = ImagePage(job, l, pg);
  for (u32 b = 0; b < banks.size(); ++b) {
    const Bytes rec = ExpectedRecord(a, b, bankBlocks, b * bankBlocks, bad, banks[b].word);
    want[{banks[b].context, 0}] = ExpectedContextPage(rec, g.mainBytes, g.pageBytes());
    if (g.pagesPerBlock > 126) want[{b * bankBlocks, 126}] = ExpectedFlagPage(rec, g.mainBytes, g.pageBytes());
  }
  for (u32 b = 0; b < g.blocks; ++b) {
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
      auto it = want.find({b, pg});
      if (it == want.end())
        ASSERT_TRUE(r.pageErased(n, b, pg)) << b << "/" << pg;
      else
        ASSERT_EQ(r.page(n, b, pg), it->second) << b << "/" << pg;
    }
  }
}

Job PocketMoryJob(const Areas& a, const nand::Geometry& g, const std::vector<u32>& data) {
  Job job;
  job.scheme = 0x6F;
  job.geometry = g;
  for (const auto& [name, value] : SettingsOf(a)) job.settings[name] = value;
  job.image = SparseImage(g, data, 3);
  job.operations = {scheme_job::Op::PowerUp, scheme_job::Op::Erase, scheme_job::Op::Program,
                    scheme_job::Op::Verify, scheme_job::Op::PowerDown};
  return job;
}

TEST(PocketMoryJobs, OneBankOfTheWorkedExample) {
  nand::Geometry g = scheme_job::DefaultGeometry(1024);
  g.pagesPerBlock = 32;
  const std::vector<u32> data = {1, 2, 6, 7, 10, 12, 40, 100, 109, 230, 240};
  Job job = PocketMoryJob(Example(), g, data);
  // pages 0xFF but for the last spare byte or the last main byte are written
  const size_t pageBytes = g.pageBytes();
  job.image[(size_t(12) * g.pagesPerBlock + 2) * pageBytes + pageBytes - 1] = 0x00;
  job.image[(size_t(100) * g.pagesPerBlock + 3) * pageBytes + g.mainBytes - 1] = 0x7F;
  const std::vector<std::pair<u32, u32>> more = {{12, 2}, {100, 3}};
  job.socket(1).factoryBad = {3, 7, 12, 201, 210, 240};
  job.socket(3).factoryBad = {100};
  job.socket(4).factoryBad = {2, 200, 1000};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  CheckDevice(job, r, 1, Example(), data, {{6, 8}, {7, 9}, {12, 204}, {240, 205}}, {{202, 0}}, more);
  CheckDevice(job, r, 2, Example(), data, {}, {{200, 3}}, more);
  CheckDevice(job, r, 3, Example(), data, {{100, 204}}, {{200, 3}}, more);
  CheckDevice(job, r, 4, Example(), data, {{2, 3}}, {{201, 3}}, more);
}

// Two banks of 32 blocks with 128 pages a block: a flag page in each bank's
// first block, each bank's context page and replacements in its own half.
TEST(PocketMoryJobs, TwoBanksWithFlagPages) {
  nand::Geometry g = scheme_job::DefaultGeometry(64);
  g.pagesPerBlock = 128;
  const Areas a = {{1, 2, 4, 8, 12, 16, 20}, {1, 3, 7, 11, 15, 19, 31}, {1, 1, 2, 2, 1, 0, 8}, 0x01000000};
  std::vector<u32> data;
  for (u32 bank : {0u, 32u})
    for (u32 l : {1u, 2u, 4u, 5u, 8u, 9u, 20u, 24u, 27u}) data.push_back(bank + l);
  Job job = PocketMoryJob(a, g, data);
  job.socket(1).factoryBad = {5, 41};
  job.socket(2).factoryBad = {9, 56};
  job.socket(3).factoryBad = {13, 44};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  CheckDevice(job, r, 1, a, data, {{4, 6}, {5, 7}, {41, 48}}, {{12, 3}, {44, 3}});
  CheckDevice(job, r, 2, a, data, {{9, 16}, {56, 48}}, {{12, 3}, {44, 3}});
  CheckDevice(job, r, 3, a, data, {}, {{14, 0}, {45, 3}});
  CheckDevice(job, r, 4, a, data, {}, {{12, 3}, {44, 3}});
}

}  // namespace
