// "MTK KPZ/RN4/TB7 Style V310" (0xE8) on four sockets with factory bad
// blocks that differ per socket, on an IM-file image built here: two boot
// images, the control image, a mapping-table image, a rotated image, a U-
// and a B-image, a file-system image of two regions. Each socket's blocks
// and numbers are worked out by hand (literal tables), every page converted
// to 528-byte sectors here, the control pages' fields and the sector codes
// recomputed here (the code bit-serially), nothing else written; then the
// dummy page, the set-up errors.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "mtk_job.h"

namespace {

using namespace mtk_job;
using scheme_job::Op;

constexpr u32 kBlocks = 64;

// Control positions: blocks 0-7, then 47 down to 16.
u32 Ctrl(u32 i) { return i < 8 ? i : 47 - (i - 8); }

struct Image {
  u32 start, count, flags, reserve;
};
const Image kBoot[] = {{1, 2, 0, 0}, {3, 1, 0, 2}};
const Image kImages[] = {{4, 2, 0, 4},    {6, 3, 0x01, 0}, {9, 3, 0x40, 0}, {12, 1, 0x10, 0},
                         {13, 1, 0x80, 0}, {14, 7, 0x04, 0}};

void PutRecord(u8* p, const Image& i) {
  PutLe32(p, i.start);
  PutLe32(p + 4, i.count);
  PutLe32(p + 8, i.flags);
  PutLe32(p + 12, i.reserve);
}

// wide: on a 16-bit bus; the image is made as the target reads it and its
// byte pairs swapped at the end (bus words high byte first).
Job V310Job(bool wide = false) {
  Job job;
  job.scheme = 0xE8;
  job.geometry = Geometry(kBlocks);
  if (wide) {
    job.geometry.busWidth = 16;
    job.fpgaVersion = fpga::kind::kStandard;  // 16-bit jobs run on the standard FPGA
  }
  job.badBlockMax = 4;
  const nand::Geometry& g = job.geometry;
  job.image = RandomImage(g, 21, 41);
  // Main bytes 2000-2001 become device bytes 2048-2049, where the factory
  // mark is looked for: the image keeps them erased.
  for (u32 p = 0; p < 21 * kPages; ++p) job.image[size_t(p) * g.pageBytes() + 2000] = job.image[size_t(p) * g.pageBytes() + 2001] = 0xFF;
  u8* h = ImagePage(job.image, g, 0, 0);
  std::fill(h, h + 2048, 0);
  h[0] = 0x00, h[1] = 0x08;  // page 2048
  h[2] = 64, h[3] = 0;       // 64 KiB blocks
  h[8] = wide ? 16 : 8;      // bus width, feature set 0
  h[12] = 0x00, h[13] = 0x05;
  h[14] = 3;
  PutLe32(h + 16, 1);
  PutLe32(h + 32, 64);
  PutLe32(h + 36, 256);
  PutLe32(h + 40, 512);
  h[44] = 2;
  h[46] = 6;
  for (u32 j = 0; j < 2; ++j) PutRecord(h + 64 + 16 * j, kBoot[j]);
  for (u32 u = 0; u < 6; ++u) PutRecord(h + 256 + 16 * u, kImages[u]);
  PutLe32(h + 512, 40);
  for (u32 i = 0; i < 40; ++i) PutLe32(h + 516 + 4 * i, Ctrl(i));
  // Region A: block 14 leading, map block 15, data 16-17, two groups;
  // region B: map block 18, data 19-20, one group.
  Region(job.image, g, 14, {1, 2, 6, 2, 0, 2, 0, 64}, {{48, 0}, {49, 1}, {50, 0}, {51, 1}, {52, 0}, {53, 1}});
  Region(job.image, g, 18, {0, 1, 4, 2, 0, 2, 0, 64}, {{54, 0}, {55, 0}, {56, 0}, {57, 0}});
  if (wide) SwapPairs(job.image);
  job.socket(2).factoryBad = {1};       // the boot area
  job.socket(3).factoryBad = {5};       // a slot of code image 0
  job.socket(4).factoryBad = {49, 63};  // a file-system data block, the top block
  return job;
}

// A socket's layout: blocks of image blocks 0-13, 15-20; positions of 7-12;
// boot area start and end, boot image 1's first and end pages, P0, code image
// 0's last position; per code image 1-4: first, last reserved, last used page.
struct V310Socket {
  std::map<u32, u32> phys;
  std::map<u32, u32> position;
  u32 bootStart, bootEnd, boot1First, boot1End, p0, code0Last;
  u32 code[5][3];
};

V310Socket Expected(int n) {
  V310Socket s;
  const std::map<u32, u32> plain = {{0, 63},  {1, 0},   {2, 1},   {3, 2},   {4, 4},   {5, 5},   {6, 47},
                                    {7, 46},  {8, 45},  {9, 42},  {10, 44}, {11, 43}, {12, 41}, {13, 40},
                                    {15, 52}, {16, 48}, {17, 49}, {18, 57}, {19, 54}, {20, 55}};
  s.phys = plain;
  s.position = {{7, 9}, {8, 10}, {9, 13}, {10, 11}, {11, 12}, {12, 14}};
  s.bootStart = 64, s.bootEnd = 128, s.boot1First = 64, s.boot1End = 128, s.p0 = 4, s.code0Last = 7;
  const u32 code[5][3] = {{128, 255, 191}, {256, 351, 351}, {352, 447, 447}, {448, 479, 479}, {480, 511, 511}};
  std::copy(&code[0][0], &code[0][0] + 15, &s.code[0][0]);
  if (n == 2) {
    s.phys = {{0, 63},  {1, 0},   {2, 2},   {3, 3},   {4, 5},   {5, 6},   {6, 46},  {7, 45},  {8, 44},  {9, 41},
              {10, 43}, {11, 42}, {12, 40}, {13, 39}, {15, 52}, {16, 48}, {17, 49}, {18, 57}, {19, 54}, {20, 55}};
    s.position = {{7, 10}, {8, 11}, {9, 14}, {10, 12}, {11, 13}, {12, 15}};
    s.bootStart = 96, s.bootEnd = 160, s.boot1First = 96, s.boot1End = 160, s.p0 = 5, s.code0Last = 8;
    const u32 c2[5][3] = {{160, 287, 223}, {288, 383, 383}, {384, 479, 479}, {480, 511, 511}, {512, 543, 543}};
    std::copy(&c2[0][0], &c2[0][0] + 15, &s.code[0][0]);
  }
  if (n == 3) {
    s.phys[5] = 6;  // the pool's first block
    s.code[0][2] = 223;
  }
  if (n == 4) {
    s.phys[0] = 62;
    s.phys[17] = 51;  // entry 3, group 1, row 1
  }
  return s;
}

// Image layout to 528-byte sectors.
Bytes Convert(const Bytes& page) {
  Bytes out = page;
  for (u32 s = 0; s < 4; ++s) {
    std::copy_n(page.begin() + 512 * s, 512, out.begin() + 528 * s);
    std::copy_n(page.begin() + 2048 + 16 * s, 16, out.begin() + 528 * s + 512);
  }
  return out;
}

// The page socket n's device holds for image block b, page pg: true for a
// page the scheme builds (its sectors coded).
Bytes DevicePage(const Job& job, int n, u32 b, u32 pg) {
  const nand::Geometry& g = job.geometry;
  const size_t at = (size_t(b) * g.pagesPerBlock + pg) * g.pageBytes();
  Bytes page(job.image.begin() + long(at), job.image.begin() + long(at + g.pageBytes()));
  // Worked in the target's byte order; a 16-bit device's bytes swapped back
  // at the end.
  const bool wide = g.busWidth == 16;
  if (wide) SwapPairs(page);
  const V310Socket s = Expected(n);
  bool built = true;
  if (b == 1 && pg == 1) {
    Put32(page, 12, s.bootStart);
    Put32(page, 16, s.bootEnd);
    Put32(page, 28, s.boot1First);
    Put32(page, 32, s.boot1End);
  } else if (b == 4 && pg == 0) {
    Put32(page, 64, s.p0);
  } else if (b == 4 && pg == 2) {
    Put32(page, 20, s.p0 - 1);
    Put32(page, 24, s.p0);
    Put32(page, 28, s.code0Last);
    // Images 1 and 2; 3 is the U-image, 4 the B-image.
    for (u32 u = 1; u <= 2; ++u) {
      Put32(page, 36 + 16 * u, s.code[u][0]);
      Put32(page, 40 + 16 * u, s.code[u][1]);
    }
  } else if (b == 4 && pg == 3) {
    const auto blk = [](u32 p) { return p / 32; };
    Put32(page, 4 * 32, blk(s.code[3][0]));
    Put32(page, 4 * 33, blk(s.code[3][2]));
    Put32(page, 4 * 34, blk(s.code[4][0]));
    Put32(page, 4 * 35, blk(s.code[4][2]));
    for (u32 u = 1; u <= 2; ++u) {
      const u32 w = 2 + 3 * (u - 1);
      Put32(page, 4 * w, blk(s.code[u][0]));
      Put32(page, 4 * (w + 1), blk(s.code[u][2]));
      Put32(page, 4 * (w + 2), blk(s.code[u][2]));
    }
    u32 sum = 0;
    for (u32 w = 0; w < 67; ++w) sum += Le32(page.data() + 4 * w);
    Put32(page, 4 * 67, sum);
  } else if ((b == 6 || b == 9) && pg == 0) {
    for (u32 e = 0; e < 3; ++e) Put32(page, 4 * e, s.position.at(b + 1 + e));
  } else if (b == 15 && pg == 0) {
    // Socket 4 (handed out first) rebuilt the map page, so every socket's
    // page is coded; only socket 4's carries the row.
    if (n == 4) {
      page[2] = 1, page[3] = 0;
      page[64 - 16 + 2] = 2, page[64 - 16 + 3] = 0;
    }
  } else {
    built = false;
  }
  Bytes out = Convert(page);
  if (built)
    for (u32 k = 0; k < 4; ++k) mtk_model::PlaceBch4(out.data() + 528 * k);
  if (wide) SwapPairs(out);
  return out;
}

// The dummy page: the text at 0, the indicator at 512, all else 0xFF.
Bytes DummyPage(const std::string& text, u16 bi) {
  Bytes p(2112, 0xFF);
  std::copy(text.begin(), text.end(), p.begin());
  p[512] = u8(bi), p[513] = u8(bi >> 8);
  return p;
}

void CheckSockets(const Job& job, const Result& r, const Bytes& dummy) {
  const std::set<u32> programmed = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20};
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const V310Socket s = Expected(n);
    std::set<u32> used;
    for (const auto& [b, phys] : s.phys) {
      ASSERT_TRUE(used.insert(phys).second) << phys;
      if (b == 0) {
        EXPECT_EQ(r.page(n, phys, 0), dummy);
        for (u32 pg = 1; pg < kPages; ++pg) EXPECT_TRUE(r.pageErased(n, phys, pg)) << "dummy page " << pg;
        continue;
      }
      ASSERT_TRUE(programmed.count(b));
      for (u32 pg = 0; pg < kPages; ++pg)
        EXPECT_EQ(r.page(n, phys, pg), DevicePage(job, n, b, pg)) << "image block " << b << " page " << pg;
    }
    const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
    for (u32 b = 0; b < kBlocks; ++b)
      if (!used.count(b) && !std::count(bad.begin(), bad.end(), b)) {
        EXPECT_TRUE(r.blockErased(n, b)) << b;
      }
  }
}

TEST(V310Job, EachSocketHoldsItsBootCodeAndFileSystemLayout) {
  const Job job = V310Job();
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_EQ(r.failedSockets, 0) << r.summary();
  // Block 0 and the tables' blocks, not region A's leading block 14; the
  // blocks past the program range (60-63) are never programmed.
  EXPECT_EQ(Enabled(r, kBlocks), Blocks({{0, 13}, {15, 20}, {60, 63}}));
  CheckSockets(job, r, DummyPage("REMARKED BLOCK", 0x1234));
}

// Re-programming in the scheme's mark style: each socket's highest block
// with the indicator is its previous dummy block, found above socket 4's
// factory-bad top block; the factory-bad blocks carry their marks at bytes
// 512 and 513 too, where the style reads them (a block counts as marked only
// when both bytes differ). The devices come out as before.
TEST(V310Job, ReprogrammedDevicesFindTheirDummyBlockAndKeepTheirLayout) {
  Job first = V310Job();
  for (int n = 2; n <= 4; ++n) first.socket(n).markBytes = {2048, 512, 513};
  first.operations = {Op::PowerUp, Op::Erase, Op::Program, Op::Verify, Op::PowerDown};
  const Result before = scheme_job::run(first);
  ASSERT_TRUE(before.passed()) << before.summary();
  Job again = first;
  again.settings["bad block detection"] = 1u;
  for (int n = 1; n <= 4; ++n) again.socket(n).contents = before.raw(n);
  const Result r = scheme_job::run(again);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_EQ(r.failedSockets, 0) << r.summary();
  CheckSockets(again, r, DummyPage("REMARKED BLOCK", 0x1234));
}

// A blank device has no dummy block: the style's check fails and, with
// "bad block detection" 1, the engine fails the sockets.
TEST(V310Job, ABlankDeviceFailsTheMarkStyle) {
  Job job = V310Job();
  job.settings["bad block detection"] = 1u;
  job.operations = {Op::PowerUp};
  const Result r = scheme_job::run(job);
  EXPECT_EQ(r.failedSockets, 0xF) << r.summary();
}

// On a 16-bit bus every number, code and the dummy page are in the target's
// byte order of each bus word: the indicator is bus word 256.
TEST(V310Job, OnA16BitBusEachSocketHoldsTheSameLayoutInBusWords) {
  const Job job = V310Job(true);
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_EQ(r.failedSockets, 0) << r.summary();
  Bytes dummy = DummyPage("REMARKED BLOCK", 0x1234);
  SwapPairs(dummy);
  EXPECT_EQ(dummy[512], 0x12);
  EXPECT_EQ(dummy[513], 0x34);
  CheckSockets(job, r, dummy);
}

TEST(V310Job, TheRemarkTextKeepsFourteenCharactersAndTheIndicatorItsLow16Bits) {
  Job job = V310Job();
  job.settings["MTK: Rmark pattern"] = std::string("ABCDEFGHIJKLMNOPQRST");
  job.settings["MTK: Rmark pattern BI"] = 0x5A6B7C8Du;
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(r.page(n, Expected(n).phys.at(0), 0), DummyPage("ABCDEFGHIJKLMN", 0x7C8D));
}

TEST(V310SetUp, RefusesImagesItCannotPlace) {
  struct Case {
    const char* what;
    std::function<void(Job&)> change;
    const char* message;
  } cases[] = {
      {"an IMEX version other than 1", [](Job& j) { ImagePage(j.image, j.geometry, 0, 0)[16] = 2; },
       "IM File is not supported"},
      {"another page size", [](Job& j) { ImagePage(j.image, j.geometry, 0, 0)[1] = 0x10; },
       "IM File is unmatch with device"},
      {"a boot image covering block 0", [](Job& j) { PutLe32(ImagePage(j.image, j.geometry, 0, 0) + 64, 0); },
       "DummyBlk shouldn't be programmed!"},
      {"a B-image before the last code image",
       [](Job& j) { PutLe32(ImagePage(j.image, j.geometry, 0, 0) + 256 + 16 * 2 + 8, 0x80); },
       "B-Image is not the last code image"},
      {"one boot image", [](Job& j) { ImagePage(j.image, j.geometry, 0, 0)[44] = 1; }, "IM File Error.\n"},
      {"an image past the device", [](Job& j) { PutLe32(ImagePage(j.image, j.geometry, 0, 0) + 256 + 16 + 4, 60); },
       "IM File Error.\n"},
      {"a control entry past the device", [](Job& j) { PutLe32(ImagePage(j.image, j.geometry, 0, 0) + 516 + 4 * 7, 64); },
       "IM File Error.\n"},
      {"GroupNum 0", [](Job& j) { PutLe32(ImagePage(j.image, j.geometry, 14, 0) + 4, 0); }, "IM File Error.\n"},
      {"a region past its image", [](Job& j) { PutLe32(ImagePage(j.image, j.geometry, 18, 0) + 12, 3); },
       "IM File Error.\n"},
      {"a list entry's group past GroupNum",
       [](Job& j) { PutLe32(ImagePage(j.image, j.geometry, 18, 0) + 48 + 4, 55u << 8 | 1); }, "IM File Error.\n"},
      {"counters past the map", [](Job& j) { PutLe32(ImagePage(j.image, j.geometry, 14, 0) + 28, 18); },
       "IM File Error.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = V310Job();
    c.change(job);
    job.operations = {Op::PowerUp};
    const Result r = scheme_job::run(job);
    ASSERT_EQ(r.errors.size(), 1u) << r.summary();
    EXPECT_EQ(r.errors[0].code, 553u);
    EXPECT_EQ(r.errors[0].file, "BBMgr_MTK_KPZ_V310");
    EXPECT_EQ(r.errors[0].message, c.message);
  }
}

// An image that outgrows its reserve, or a control cursor that runs past the
// control table, fails that socket alone; the others are programmed.
TEST(V310Job, ASocketWhoseImagesDoNotFitFails) {
  struct Case {
    const char* what;
    std::function<void(Job&)> change;
    int socket;
  } cases[] = {
      // Socket 3's bad slot takes a pool block: code image 0 needs three
      // blocks of its reserve of two.
      {"code image 0 past its reserve", [](Job& j) { PutLe32(ImagePage(j.image, j.geometry, 0, 0) + 256 + 12, 2); }, 3},
      // 16 control positions: socket 2, one block later than the others after
      // its bad boot block, needs position 16 for the B-image.
      {"the control table ends", [](Job& j) { PutLe32(ImagePage(j.image, j.geometry, 0, 0) + 512, 16); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = V310Job();
    c.change(job);
    const Result r = scheme_job::run(job);
    EXPECT_TRUE(r.errors.empty()) << r.summary();
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(r.failed(n), n == c.socket) << "socket " << n << "\n" << r.summary();
    EXPECT_TRUE(r.logged("Not enough blocks on SKT " + std::to_string(c.socket) + " \n")) << r.summary();
  }
}

}  // namespace
