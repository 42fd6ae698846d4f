// Whole jobs of the six relocation schemes on four sockets whose factory bad
// blocks differ (none, a data block, one in the reserved area, several): the
// test works out each socket's replacements by its own walk, then reads the
// dumps: every logical block's pages at its physical block, the NR page
// (header, pairs, filler, image bytes, the member's spare code recomputed
// bit by bit), block 0's pages below it, and every other block erased or
// holding its factory mark; each socket reads the image back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/scheme_job.h"
#include "reference.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;
using Bytes = std::vector<u8>;
using Bad = std::array<std::vector<u32>, 4>;

enum class Spare { kImage, kSixByte, kAtmel, kAtmelSwapped, kFill, kBch };

struct JobCase {
  const char* name;
  u32 id;
  nand::Geometry geometry;
  std::map<std::string, scheme_job::Value> settings;
  u32 reserved;     // R
  u32 top;          // the block above the area (N or T)
  long start;       // upward from this block; -1 = downward from top - 1
  u32 imageBlocks;  // the image's length
  Spare spare;
  bool forceFf;
  Bad bad;  // by socket number - 1
  int failing = 0;  // a socket that must fail with the too-many line
};

nand::Geometry Bus16() {
  nand::Geometry g = scheme_job::DefaultGeometry();
  g.busWidth = 16;
  return g;
}

constexpr const char* kR = "MON: Number of Reserved blocks";
constexpr const char* kRba = "RBA area: Number of blocks";

// 64 blocks; the area 56-63 unless a row moves it. Socket 3's bad block
// lies in the area, socket 4's are spread over image and area.
const Bad kBad = {{{}, {5}, {60}, {3, 9, 58, 63}}};

const JobCase kJobs[] = {
    {"MonahansBBM", 0x6C, scheme_job::DefaultGeometry(), {{kR, 8u}, {"Spare area", 1u}}, 8, 64, -1, 64,
     Spare::kSixByte, false, kBad},
    {"AtmelECC", 0xC9, scheme_job::DefaultGeometry(), {{kR, 8u}, {"Spare area", 1u}}, 8, 64, -1, 64, Spare::kAtmel,
     false, kBad},
    {"InternalECC", 0xE6, scheme_job::DefaultGeometry(), {{kR, 8u}, {"Spare area", 1u}}, 8, 64, -1, 64,
     Spare::kFill, false, kBad},
    {"InternalECC_V2", 0xE9, scheme_job::DefaultGeometry(), {{kR, 8u}, {"Spare area", 1u}}, 8, 64, -1, 64,
     Spare::kSixByte, false, kBad},
    {"InternalECC_V2_NoBlocks", 0xE9, scheme_job::DefaultGeometry(),
     {{kR, 8u}, {"Spare area", 1u}, {"OMAP ECC Block Cnt", 0u}}, 8, 64, -1, 64, Spare::kFill, false, kBad},
    {"BCH_ECC", 0xF8, scheme_job::DefaultGeometry(), {{kR, 8u}, {"Spare area", 1u}}, 8, 64, -1, 64, Spare::kBch,
     false, kBad},
    {"BootRom", 0xE1, scheme_job::DefaultGeometry(), {{kRba, 8u}}, 8, 64, -1, 64, Spare::kBch, false, kBad},
    // 16-bit bus words for the table and the codes.
    {"MonahansBBM_Bus16", 0x6C, Bus16(), {{kR, 8u}, {"Spare area", 1u}}, 8, 64, -1, 64, Spare::kSixByte, false,
     kBad},
    {"AtmelECC_Bus16_Swapped", 0xC9, Bus16(), {{kR, 8u}, {"Spare area", 1u}, {"ECC Byte Swap Enable", 1u}}, 8, 64,
     -1, 64, Spare::kAtmelSwapped, false, kBad},
    {"BCH_ECC_Bus16", 0xF8, Bus16(), {{kR, 8u}, {"Spare area", 1u}}, 8, 64, -1, 64, Spare::kBch, false, kBad},
    // Upward from the area start; force-filling below the NR page.
    {"BootRom_Bus16_Upward", 0xE1, Bus16(),
     {{kRba, 8u}, {"RBA area: Start block", 56u}, {"Reserved block direction", 0u}}, 8, 64, 56, 64, Spare::kBch,
     false, kBad},
    {"MonahansBBM_ForceFf", 0x6C, scheme_job::DefaultGeometry(),
     {{kR, 8u}, {"MON: Force filling FF to reserved bad block tables", 1u}}, 8, 64, -1, 64, Spare::kImage, true,
     kBad},
    // More bad blocks than reserved ones: that socket alone fails.
    {"MonahansBBM_TooMany", 0x6C, scheme_job::DefaultGeometry(), {{kR, 3u}, {"Spare area", 1u}}, 3, 64, -1, 64,
     Spare::kSixByte, false, kBad, 4},
};

// The test's walk: bad block c (rank = listed blocks <= c) goes to the
// rank-th unlisted block counting down from top - 1 or up from start.
u32 ReplacementOf(const JobCase& c, const std::vector<u32>& bad, u32 block) {
  const u32 rank = u32(std::count_if(bad.begin(), bad.end(), [&](u32 b) { return b <= block; }));
  const auto listed = [&](long b) { return std::find(bad.begin(), bad.end(), u32(b)) != bad.end(); };
  long b = c.start >= 0 ? c.start - 1 : long(c.top);
  for (u32 found = 0; found < rank;) {
    b += c.start >= 0 ? 1 : -1;
    if (!listed(b)) ++found;
  }
  return u32(b);
}

// u16 as the device holds it: little-endian bytes, or one bus word high
// byte first.
void Put16(Bytes& page, size_t at, u32 v, bool bus16) {
  page[at] = u8(bus16 ? v >> 8 : v);
  page[at + 1] = u8(bus16 ? v : v >> 8);
}

// Six code bytes at spare byte `at` as the device holds them: in order, or
// on a 16-bit bus code byte 2i in the low byte of bus word i (high byte
// when swapped).
void PutCode(Bytes& page, size_t at, const Bytes& code, bool bus16, bool swapped) {
  for (size_t i = 0; i + 1 < code.size(); i += 2) {
    const bool exchange = bus16 && !swapped;
    page[at + i] = exchange ? code[i + 1] : code[i];
    page[at + i + 1] = exchange ? code[i] : code[i + 1];
  }
}

// The NR page the test expects from its own rules on the image's last page
// of block 0.
Bytes ExpectedNrPage(const JobCase& c, const nand::Geometry& g, const Bytes& image, const std::vector<u32>& bad) {
  const bool bus16 = g.busWidth == 16;
  Bytes page = image;
  std::fill(page.begin(), page.begin() + 4 * c.reserved + 4, 0xFF);
  Put16(page, 0, 0x524E, bus16);
  Put16(page, 2, u32(bad.size()), bus16);
  const u32 unlisted = c.top - c.reserved;
  for (size_t j = 0; j < bad.size(); ++j) {
    Put16(page, 4 + 4 * j, bad[j], bus16);
    Put16(page, 6 + 4 * j, bad[j] >= unlisted ? 0xFFFF : ReplacementOf(c, bad, bad[j]), bus16);
  }
  const size_t spare = g.mainBytes;
  for (u32 k = 0; k < g.mainBytes / 512; ++k) {
    const u8* sector = page.data() + 512 * k;
    switch (c.spare) {
      case Spare::kSixByte: PutCode(page, spare + 40 + 6 * k, reference::MonahansSix(sector, bus16), bus16, false); break;
      case Spare::kAtmel: PutCode(page, spare + 40 + 6 * k, reference::AtmelSix(sector), bus16, false); break;
      case Spare::kAtmelSwapped: PutCode(page, spare + 40 + 6 * k, reference::AtmelSix(sector), bus16, true); break;
      case Spare::kFill: std::fill(page.begin() + spare + 16 * k + 8, page.begin() + spare + 16 * k + 16, 0xFF); break;
      default: break;
    }
  }
  return page;
}

// Whether page bytes 0-2079 and the parity at spare 32-61 (pairs exchanged
// back on a 16-bit bus) read as one code word.
bool BchCodeWord(const Bytes& page, const nand::Geometry& g) {
  Bytes word(page.begin(), page.begin() + 2110);
  if (g.busWidth == 16)
    for (size_t i = 2048 + 32; i < 2110; i += 2) std::swap(word[i], word[i + 1]);
  return reference::BchCodeWord(word.data());
}

// An image of whole blocks whose spare bytes 2-63 of every page carry a
// pattern, so that the NR page's untouched spare bytes show the image's.
Bytes ImageOf(const nand::Geometry& g, u32 blocks) {
  Bytes image = scheme_job::MakeImage(g, blocks, 3);
  for (size_t p = 0; p < image.size() / g.pageBytes(); ++p)
    for (u32 i = 2; i < g.spareBytes; ++i) image[p * g.pageBytes() + g.mainBytes + i] = u8(p * 3 + i);
  return image;
}

class RelocationJob : public ::testing::TestWithParam<JobCase> {};

TEST_P(RelocationJob, DevicesHoldTheRelocatedImageAndTheNrPage) {
  const JobCase& c = GetParam();
  const nand::Geometry& g = c.geometry;
  Job job;
  job.scheme = c.id;
  job.geometry = g;
  job.settings = c.settings;
  job.badBlockMax = 16;
  job.image = ImageOf(g, c.imageBlocks);
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = c.bad[size_t(n - 1)];
  const Result r = scheme_job::run(job);

  // The record's image blocks are the device's: min(I, D - R) = D - R.
  const u32 programmed = g.blocks - c.reserved;
  EXPECT_EQ(r.programCount, programmed);
  EXPECT_TRUE(r.errors.empty()) << r.summary();
  for (const scheme_job::OpResult& o : r.operations) EXPECT_TRUE(o.ran && !o.fatal) << r.summary();
  EXPECT_TRUE(r.fpgaViolations.empty()) << r.fpgaViolations.front();
  // The device top is disabled for programming, and only it.
  std::vector<u32> disabled;
  for (const host::SectorEnableCall& call : r.sectorEnableCalls)
    if (call.op == 1 && !call.enable) disabled.push_back(call.block);
  std::vector<u32> top;
  for (u32 b = g.blocks - c.reserved; b < g.blocks; ++b) top.push_back(b);
  EXPECT_EQ(disabled, top);
  EXPECT_GE(r.sectorTableUpdates, 1u);

  const size_t pageBytes = g.pageBytes();
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    std::vector<u32> bad = c.bad[size_t(n - 1)];
    std::sort(bad.begin(), bad.end());  // the scan's report order
    if (n == c.failing) {
      EXPECT_TRUE(r.failed(n));
      EXPECT_TRUE(r.logged("Found too many bad blocks: " + std::to_string(bad.size()) + ", on DUT" +
                           std::to_string(n) + ", max allowed is " + std::to_string(c.reserved) + " \n"));
      continue;
    }
    EXPECT_FALSE(r.failed(n)) << r.summary();
    EXPECT_TRUE(r.deviceViolations[size_t(n - 1)].empty()) << r.deviceViolations[size_t(n - 1)].front();

    // The logical block each physical block holds; -1 = none.
    std::vector<long> holds(g.blocks, -1);
    for (u32 l = 0; l < programmed; ++l) {
      const bool isBad = std::find(bad.begin(), bad.end(), l) != bad.end();
      holds[isBad ? ReplacementOf(c, bad, l) : l] = long(l);
    }
    for (u32 blk = 0; blk < g.blocks; ++blk) {
      const bool isBad = std::find(bad.begin(), bad.end(), blk) != bad.end();
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
        Bytes want(pageBytes, 0xFF);
        const long l = holds[blk];
        const bool forced = c.forceFf && l == 0 && pg + 24 >= g.pagesPerBlock && pg + 1 < g.pagesPerBlock;
        if (l >= 0 && !forced) {
          const u8* at = job.image.data() + (size_t(l) * g.pagesPerBlock + pg) * pageBytes;
          want.assign(at, at + pageBytes);
        } else if (isBad && pg == 0) {
          std::fill(want.begin() + g.mainBytes, want.begin() + g.mainBytes + g.busBytes(), 0x00);
        }
        if (l == 0 && pg + 1 == g.pagesPerBlock) {
          const Bytes nr = r.page(n, blk, pg);
          Bytes expected = ExpectedNrPage(c, g, want, bad);
          if (c.spare == Spare::kBch) {
            // The parity makes the page one code word; the rest is as above.
            EXPECT_TRUE(BchCodeWord(nr, g));
            std::copy(nr.begin() + g.mainBytes + 32, nr.begin() + g.mainBytes + 62, expected.begin() + g.mainBytes + 32);
          }
          ASSERT_EQ(nr, expected);
          continue;
        }
        ASSERT_EQ(r.page(n, blk, pg), want) << "block " << blk << " page " << pg << (isBad ? " (bad)" : "");
      }
    }
    // Read back through the translation: the image, the NR page aside.
    const Bytes& back = r.readBack[size_t(n - 1)];
    const size_t nrAt = (g.pagesPerBlock - 1) * pageBytes;
    const size_t forcedFrom = (g.pagesPerBlock - 24) * pageBytes;
    ASSERT_GE(back.size(), size_t(programmed) * g.blockBytes());
    EXPECT_TRUE(std::equal(job.image.begin() + g.blockBytes(), job.image.begin() + programmed * g.blockBytes(),
                           back.begin() + g.blockBytes()));
    const size_t keptEnd = c.forceFf ? forcedFrom : nrAt;
    EXPECT_TRUE(std::equal(job.image.begin(), job.image.begin() + keptEnd, back.begin()));
  }
}

// An area inside the programmed range (this build's record programs D - R
// blocks) would put two logical blocks on one physical block: the job ends
// at set-up and nothing is written.
TEST(RelocationJobRefused, AreaInsideTheProgrammedRange) {
  const struct {
    u32 id;
    std::map<std::string, scheme_job::Value> settings;
  } cases[] = {
      {0x6C, {{kR, 8u}, {"MON: Next Block of Reserved Area", 40u}}},
      {0xE1, {{kRba, 8u}, {"RBA area: Start block", 40u}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Job job;
    job.scheme = c.id;
    job.settings = c.settings;
    job.image = ImageOf(job.geometry, 8);
    job.socket(2).factoryBad = {5};
    const Result r = scheme_job::run(job);
    ASSERT_EQ(r.errors.size(), 1u) << r.summary();
    EXPECT_EQ(r.errors[0].code, 553u);
    EXPECT_EQ(r.errors[0].message, "the reserved area overlaps the programmed blocks!");
    EXPECT_TRUE(r.sectorEnableCalls.empty());
    for (int n = 1; n <= 4; ++n)
      for (u32 b = 0; b < job.geometry.blocks; ++b)
        if (b != 5 || n != 2) {
          ASSERT_TRUE(r.blockErased(n, b)) << n << " " << b;
        }
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, RelocationJob, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<JobCase>& i) { return std::string(i.param.name); });

}  // namespace
