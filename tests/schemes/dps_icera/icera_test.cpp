// The ICERA schemes: the checksum and the 16-bit fragment code against plain
// versions, the areas of the default settings, set-up errors, whole
// four-socket jobs of both schemes checked against the header, bitmap and
// fragment codes the test works out, the too-many lines, and the bitmaps read
// back from programmed devices.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/scheme_job.h"
#include "dps_model.h"
#include "module/bb_fixture.h"
#include "schemes/codes/reference_codes.h"
#include "schemes/controller_ecc/BBMgr_ICERA.h"
#include "schemes/controller_ecc/BBMgr_ICERA_4bitECC.h"

namespace {

using dps_model::Bytes;
using scheme_job::Job;
using scheme_job::Op;
using scheme_job::Result;

// The checksum as its definition reads: the sum of d1 d0 d2 as a 24-bit
// number per group, kept modulo 2^32, folded by OR, complemented.
u32 PlainChecksum(const u8* d, u32 n) {
  u64 s = 0;
  for (u32 g = 0; g < n / 4; ++g) s = (s + (u64(d[4 * g + 1]) << 16 | u64(d[4 * g]) << 8 | d[4 * g + 2])) % (1ull << 32);
  while (s > 0xFFFF) s = (s & 0xFFFF) | (s >> 16);
  return u32(~s);
}

// The fragment code from the bits of every byte.
u32 PlainCode16(const u8* d, u32 len) {
  int x[8] = {};
  u32 p = 0;
  for (u32 i = 0; i < len; ++i) {
    int ones = 0;
    for (int b = 0; b < 8; ++b) {
      x[b] ^= d[i] >> b & 1;
      ones += d[i] >> b & 1;
    }
    if (ones % 2) p ^= i;
  }
  const u32 c0 = x[0] ^ x[1] ^ x[5] ^ x[6] ^ x[7], c1 = x[1] ^ x[3] ^ x[4] ^ x[7];
  const u32 c2 = x[0] ^ x[1] ^ x[2] ^ x[4] ^ x[6], c3 = x[0] ^ x[2] ^ x[3] ^ x[5];
  return c0 | c1 << 1 | c2 << 2 | c3 << 3 | p << 4;
}

TEST(IceraCodes, ChecksumAndFragmentCodeByTheirVectors) {
  const Bytes zero(528, 0), ones(528, 0xFF);
  Bytes first = zero;
  first[0] = 0x01;
  EXPECT_EQ(BBMgr_ICERA::CalculateChecksumI4(zero.data(), 56), 0xFFFFFFFFu);
  EXPECT_EQ(BBMgr_ICERA_4bitECC::CalculateChecksumI4(zero.data(), 56), 0xFFFFFFFFu);
  struct Case {
    const char* what;
    const Bytes& data;
    u32 code;
  } cases[] = {{"528 zero bytes", zero, 0}, {"528 bytes 0xFF", ones, 0}, {"only byte 0 = 0x01", first, 0x000D}};
  for (const Case& c : cases) EXPECT_EQ(BBMgr_ICERA::mphalnand_ECCCalculate(c.data.data(), 528), c.code) << c.what;
}

TEST(IceraCodes, ChecksumAndFragmentCodeEqualPlainVersionsOnRandomBuffers) {
  std::mt19937 rng(146);
  for (int round = 0; round < 300; ++round) {
    Bytes d(528);
    for (auto& b : d) b = u8(rng());
    // Sparse buffers too: few bytes set, few odd-parity bytes.
    if (round % 3 == 0)
      for (auto& b : d) b = rng() % 16 == 0 ? b : 0;
    ASSERT_EQ(BBMgr_ICERA::mphalnand_ECCCalculate(d.data(), 528), PlainCode16(d.data(), 528)) << round;
    // Other lengths the routine takes, up to 2048 bytes (eleven index bits).
    for (u32 len : {4u, 1028u, 2048u}) {
      Bytes e(len);
      for (auto& b : e) b = u8(rng());
      ASSERT_EQ(BBMgr_ICERA::mphalnand_ECCCalculate(e.data(), len), PlainCode16(e.data(), len)) << round << " " << len;
    }
    ASSERT_EQ(BBMgr_ICERA::CalculateChecksumI4(d.data(), 56), PlainChecksum(d.data(), 56)) << round;
  }
}

// ---- set-up on the record of this build's device ----------------------------------

struct IceraSetUp : bbtest::Fixture {
  IceraScheme* Make(u32 id, BadBlockMgr::BB_SCHEME_PARAMS& p) {
    return static_cast<IceraScheme*>(id == 0x98 ? BBMgr_ICERA::Construct(&p) : BBMgr_ICERA_4bitECC::Construct(&p));
  }
};

TEST_F(IceraSetUp, DefaultsOnTheFullDevice) {
  for (u32 id : {0x98u, 0xF0u}) {
    SCOPED_TRACE(id);
    host::Host& fresh = api;
    const size_t enablesBefore = fresh.sectorEnableCalls().size();
    const u32 updatesBefore = fresh.sectorTableUpdates();
    auto p = bbtest::Params(&fresh);
    IceraScheme* s = Make(id, p);
    s->Initialize();
    EXPECT_EQ(s->NumBlocksProgGet(), 4016u);
    EXPECT_EQ(s->m_boot_spare, 8u);
    EXPECT_TRUE(s->m_partition[0].inUse);
    EXPECT_EQ(s->m_partition[0].start, 16u);
    EXPECT_EQ(s->m_partition[0].blocks, 4000u);
    EXPECT_EQ(s->m_partition[0].budget, 80);
    for (u32 m = 1; m < 5; ++m) EXPECT_FALSE(s->m_partition[m].inUse) << m;
    // Only blocks 8-15 are taken out of the program map.
    std::vector<host::SectorEnableCall> off;
    for (u32 b = 8; b < 16; ++b) off.push_back({1, b, false});
    EXPECT_EQ(std::vector<host::SectorEnableCall>(fresh.sectorEnableCalls().begin() + long(enablesBefore),
                                                  fresh.sectorEnableCalls().end()),
              off);
    EXPECT_EQ(fresh.sectorTableUpdates(), updatesBefore + 1);
    EXPECT_EQ(s->BB_QueryStyle(), 2);
    EXPECT_EQ(s->BB_TableGetNumPages(), 4);
    int blk = -1, pg = -1;
    EXPECT_EQ(s->BB_TableQueryPage(3, blk, pg), 1);
    EXPECT_EQ(blk, 3);
    EXPECT_EQ(pg, 1);
    EXPECT_EQ(s->BB_TableQueryPage(4, blk, pg), 0);
    EXPECT_EQ(s->BBMDisturbBlankCheck(), 0);
    s->DeleteObj();
    EXPECT_EQ(fresh.liveAllocations(), 0u);
  }
}

TEST_F(IceraSetUp, InitializeErrors) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, u32>> settings;
    std::function<void(BadBlockMgr::BB_SCHEME_PARAMS&, host::Host&)> change;
    u32 code;
    const char* message;
  } cases[] = {
      {"header allowance H - 1", {{"ICERA: Max BB in Header Area", 3}}, nullptr, 553,
       "Too many BB allowed in header area!"},
      {"partition 2 inside partition 1's default range", {{"ICERA: Filesystem 2nd Partition Start Block", 100}},
       nullptr, 553, "FS partition settings overlapped!"},
      {"partition 1 runs into partition 3",
       {{"ICERA: Filesystem 1st Partition Blocks", 90},
        {"ICERA: Filesystem 2nd Partition Start Block", 200},
        {"ICERA: Filesystem 2nd Partition Blocks", 10},
        {"ICERA: Filesystem 3rd Partition Start Block", 300},
        {"ICERA: Filesystem Start Block", 120}},
       nullptr, 553, "FS partition settings overlapped!"},
      {"file system before the boot copies end", {{"ICERA: Filesystem Start Block", 7}}, nullptr, 553,
       "Filesystem start block error"},
      {"file system from the device's block count", {{"ICERA: Filesystem Start Block", 4096}}, nullptr, 553,
       "Filesystem start block error"},
      {"file system from block 2^32 - 1", {{"ICERA: Filesystem Start Block", 0xFFFFFFFF}}, nullptr, 553,
       "Filesystem start block error"},
      {"image past the device", {}, [](auto& p, auto&) { p.img_blocks = p.dev_blocks + 1; }, 553,
       "Image blks exceed device blks"},
      // Allocations: four bad-block lists, twelve page buffers, the table.
      {"no memory for a page buffer", {}, [](auto&, auto& h) { h.failMallocAt(9); }, 553,
       "No Enough memory allocated\n"},
      {"no memory for the table", {}, [](auto&, auto& h) { h.failMallocAt(17); }, 32,
       "assert failed: m_BadBlockInfo_p"},
  };
  for (u32 id : {0x98u, 0xF0u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (id == 0x98 ? " (0x98)" : " (0xF0)"));
      host::Host& fresh = api;
      for (const auto& [name, value] : c.settings) fresh.setSetting(name, value);
      auto p = bbtest::Params(&fresh);
      if (c.change) c.change(p, fresh);
      IceraScheme* s = Make(id, p);
      const host::ErrorReport e = ErrorOf([&] { s->Initialize(); });
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.file, id == 0x98 ? "BBMgr_ICERA" : "BBMgr_ICERA_4bitECC");
      fresh.failMallocAt(0);
      for (const auto& setting : c.settings) fresh.removeSetting(setting.first);
      s->DeleteObj();
      EXPECT_EQ(fresh.liveAllocations(), 0u);
    }
  }
}

// ---- whole jobs ------------------------------------------------------------------------

constexpr u32 kBlocks = 64;
constexpr u32 kBadMax = 4;
constexpr u32 kN = kBlocks - kBadMax;
constexpr u32 kH = 4, kB = 2, kK = 3, kF = 16;

// Headers 0-3, boot copies 4-9 (spare 10-15), partition 1 16-35 (budget 4),
// partition 2 40-59 (budget 4); one bad header block allowed.
std::map<std::string, scheme_job::Value> LayoutSettings() {
  return {{"ICERA: Boot Code Blocks", kB},
          {"ICERA: Boot Code Copies", kK},
          {"ICERA: Max BB in Header Area", 1u},
          {"ICERA: Filesystem 1st Partition Blocks", 20u},
          {"ICERA: Filesystem 2nd Partition Start Block", 40u}};
}
struct Area {
  u32 first, last, skipFrom;  // logical blocks first..last, skip from skipFrom
};
const Area kAreas[] = {{kH, kH + kB * kK - 1, kH}, {16, 35, 16}, {40, 59, 40}};

using BadLists = std::array<std::vector<u32>, 4>;
// Socket 4's header block 2 is bad: it gets no data for block 2.
const BadLists kBad = {{{}, {5, 20}, {12, 41, 58}, {2, 37}}};

// The (l - start)-th good block at or after start.
u32 SkipFrom(u32 start, u32 l, const std::vector<u32>& bad) {
  for (u32 b = start, good = 0;; ++b) {
    if (dps_model::IsBad(bad, b)) continue;
    if (good++ == l - start) return b;
  }
}

Job IceraJob(u32 scheme, const BadLists& bad = kBad) {
  Job job;
  job.scheme = scheme;
  job.geometry = scheme_job::DefaultGeometry(kBlocks);
  job.badBlockMax = kBadMax;
  job.settings = LayoutSettings();
  job.image = scheme_job::MakeImage(job.geometry, kBlocks, 9);
  // Image spare bytes that the header pages keep.
  for (u32 h = 0; h < kH; ++h) dps_model::ImagePage(job.image, job.geometry, h, 0)[2048 + 3] = u8(0x30 + h);
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];
  return job;
}

// The fragment codes of a page, by the scheme's code.
void PutCodes(u32 scheme, Bytes& page) {
  for (u32 j = 0; j < 4; ++j) {
    const u32 at = 2048 + 16 * j + 8;
    if (scheme == 0x98) {
      page[at] = page[at + 1] = 0;
      const u32 code = PlainCode16(&page[528 * j], 528);
      page[at] = u8(code);
      page[at + 1] = u8(code >> 8);
      continue;
    }
    const u32 len = j == 3 ? 520 : 528;
    std::vector<unsigned int> words(len / 4);
    for (u32 w = 0; w < len / 4; ++w) words[w] = dps_model::Get32(&page[528 * j + 4 * w]);
    unsigned int out[2];
    reference_codes::NaiveIcera(words, int(len), out);
    dps_model::Put32(&page[at], out[0]);
    dps_model::Put32(&page[at + 4], out[1]);
  }
}

// On a 16-bit bus the dump holds each word high byte first; the header and
// bitmap are laid out in the device's order, each word's low byte first.
void SwapPairs(Bytes& page, bool wide) {
  if (!wide) return;
  for (size_t k = 0; k + 1 < page.size(); k += 2) std::swap(page[k], page[k + 1]);
}

Bytes ExpectedHeader(u32 scheme, const Job& job, u32 h, const std::vector<u32>& bad) {
  const bool wide = job.geometry.busWidth == 16;
  const u8* src = job.image.data() + size_t(job.geometry.pageRow(h, 0)) * job.geometry.pageBytes();
  Bytes page(src, src + job.geometry.pageBytes());
  SwapPairs(page, wide);
  dps_model::Put32(&page[16], kBlocks);
  dps_model::Put32(&page[20], h);
  for (u32 j = 0; j < 4; ++j) dps_model::Put32(&page[24 + 4 * j], SkipFrom(kH, kH + j * kB, bad));
  if (scheme == 0xF0) dps_model::Put32(&page[56], SkipFrom(kH, kH + 4 * kB - 1, bad));
  dps_model::Put32(&page[0], PlainChecksum(&page[4], 56));
  PutCodes(scheme, page);
  SwapPairs(page, wide);
  return page;
}

Bytes ExpectedBitmap(u32 scheme, const std::vector<u32>& bad, bool wide = false) {
  Bytes page(2112, 0);
  std::fill(page.begin() + 2048, page.end(), 0xFF);
  for (u32 b : bad) page[b / 8] = u8(page[b / 8] | 1 << (b % 8));
  PutCodes(scheme, page);
  SwapPairs(page, wide);
  return page;
}

class IceraJob_ : public ::testing::TestWithParam<u32> {};

// Every page of the four dumps of a job on the layout of IceraJob: headers
// and bitmaps in blocks 0-3 (none on a bad header block), the boot copies and
// partitions skip-mapped, everything else erased or marked.
void ExpectIceraDumps(u32 scheme, const Job& job, const Result& r, const std::vector<u32>& markAt = {0}) {
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
    std::vector<long> holder(kBlocks, -1);
    for (u32 h = 0; h < kH; ++h)
      if (!dps_model::IsBad(bad, h)) holder[h] = long(h);
    for (const Area& a : kAreas)
      for (u32 l = a.first; l <= a.last; ++l) holder[SkipFrom(a.skipFrom, l, bad)] = long(l);
    const Bytes bitmap = ExpectedBitmap(scheme, bad, job.geometry.busWidth == 16);
    ASSERT_NO_FATAL_FAILURE(dps_model::ExpectDump(
        r, n, holder, bad,
        [&](u32 l, u32 pg) {
          if (l < kH && pg <= 1) return pg == 0 ? ExpectedHeader(scheme, job, l, bad) : bitmap;
          return dps_model::ImagePageOf(job, l, pg);
        },
        markAt));
  }
}

TEST_P(IceraJob_, EachSocketHoldsItsHeadersBitmapsBootCopiesAndPartitions) {
  const u32 scheme = GetParam();
  const Job job = IceraJob(scheme);
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  EXPECT_EQ(r.programCount, kN);
  std::vector<host::SectorEnableCall> off;
  for (u32 b = 10; b < 16; ++b) off.push_back({1, b, false});
  for (u32 b = 36; b < 40; ++b) off.push_back({1, b, false});
  EXPECT_EQ(r.sectorEnableCalls, off);

  ASSERT_NO_FATAL_FAILURE(ExpectIceraDumps(scheme, job, r));
  // The code positions of the 4-bit code on this page: 2056, 2072, 2088,
  // 2104, the last fragment (bytes 1584-2103) over the first three codes.
  if (scheme == 0xF0) {
    const Bytes page = r.page(1, 0, 1);
    for (u32 j = 0; j < 4; ++j) {
      std::vector<unsigned int> words((j == 3 ? 520 : 528) / 4);
      for (u32 w = 0; w < words.size(); ++w) words[w] = dps_model::Get32(&page[528 * j + 4 * w]);
      unsigned int out[2];
      reference_codes::NaiveIcera(words, int(words.size() * 4), out);
      EXPECT_EQ(dps_model::Get32(&page[2056 + 16 * j]), out[0]) << j;
      EXPECT_EQ(dps_model::Get32(&page[2060 + 16 * j]), out[1]) << j;
    }
  }
}

// A 16-bit bus: the header fields, checksum, bitmap and codes are the bytes
// of an 8-bit device in the device's order (each word's low byte first).
// The bitmaps read back from such devices are the bad-block table.
TEST_P(IceraJob_, SixteenBitBusLaysTheSameBytesInDeviceOrder) {
  const u32 scheme = GetParam();
  const BadLists bad = {{{}, {5, 20}, {12, 41, 58}, {37}}};
  const auto wide = [&] {
    Job job = IceraJob(scheme, bad);
    job.geometry.busWidth = 16;
    // The bitmap's zero bytes in the first spare word would read as marks.
    job.settings["Check BB Marker In DataFile"] = 0u;
    job.fpgaVersion = fpga::kind::kStandard;
    return job;
  };
  const Job job = wide();
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  ASSERT_NO_FATAL_FAILURE(ExpectIceraDumps(scheme, job, r, {0, 1}));

  Job again = wide();
  again.settings["bad block detection"] = 2u;
  const nand::Geometry& g = r.geometry;
  for (int n = 1; n <= 4; ++n) {
    Bytes raw = r.raw(n);
    // Socket 2's block 20 keeps its bitmap bit but loses its mark.
    if (n == 2)
      for (u32 at : {0u, 1u}) raw[size_t(g.pageRow(20, 0)) * g.pageBytes() + g.mainBytes + at] = 0xFF;
    again.socket(n).contents = raw;
  }
  again.socket(2).factoryBad = {5};
  again.operations = {Op::PowerUp};
  const Result back = scheme_job::run(again);
  ASSERT_TRUE(back.passed()) << back.summary();
  EXPECT_TRUE(back.logged("Skt2 bad blocks= < 2> 5, 20,")) << back.summary();
  EXPECT_TRUE(back.logged("Skt3 bad blocks= < 3> 12, 41, 58,")) << back.summary();
  EXPECT_FALSE(back.logged("BB_TableAnalyzeResult ECC mismatch!\n"));
}

// Socket failures for an area over its budget: header allowance, boot spare,
// a partition's room up to the next partition.
TEST_P(IceraJob_, TooManyBadBlocksInAnAreaFailsTheSocket) {
  struct Case {
    const char* what;
    std::map<std::string, scheme_job::Value> settings;
    int socket;
    std::vector<u32> bad;
    const char* line;
  } cases[] = {
      {"header", {}, 2, {1}, "There are too many bad blocks(1) within header copy area on DUT2, only #0 BB allowed\n"},
      {"boot", {{"ICERA: Filesystem Start Block", 9u}}, 3, {5, 6},
       "There are too many bad blocks(2) within boot code copy area on DUT3, only #1 BB allowed\n"},
      {"partition 1",
       {{"ICERA: Filesystem 1st Partition Blocks", 10u}, {"ICERA: Filesystem 2nd Partition Start Block", 28u}}, 4,
       {17, 20, 27}, "There are too many bad blocks(3) within FS partition(0) on DUT4, only #2 BB allowed\n"},
      {"partition 2 (the last: budget m_blk_bad_max)",
       {{"ICERA: Filesystem 1st Partition Blocks", 10u}, {"ICERA: Filesystem 2nd Partition Start Block", 28u}}, 1,
       {28, 29, 30, 63}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job;
    job.scheme = GetParam();
    job.geometry = scheme_job::DefaultGeometry(kBlocks);
    job.badBlockMax = kBadMax;
    job.settings = c.settings;
    job.image = scheme_job::MakeImage(job.geometry, 2);
    job.socket(c.socket).factoryBad = c.bad;
    job.operations = {Op::PowerUp};
    const Result r = scheme_job::run(job);
    const u8 mask = u8(1u << (4 - c.socket));
    if (!c.line) {
      EXPECT_TRUE(r.passed()) << r.summary();
      EXPECT_TRUE(r.failures.empty()) << r.summary();
      continue;
    }
    EXPECT_TRUE(r.logged(c.line)) << r.summary();
    ASSERT_EQ(r.failures.size(), 1u) << r.summary();
    EXPECT_EQ(r.failures[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(r.failures[0].mask, mask);
    EXPECT_EQ(r.failures[0].address, 0u);
    EXPECT_EQ(r.failures[0].data, 1u);
    EXPECT_EQ(r.failedSockets, mask);
  }
}

// A file system starting off the device would leave every image block
// from the boot copies' end out of the job: the job is refused before it
// starts, nothing is programmed.
TEST_P(IceraJob_, FilesystemStartOffTheDeviceIsRefused) {
  for (u32 start : {kBlocks, 5000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(start);
    Job job = IceraJob(GetParam());
    job.settings["ICERA: Filesystem Start Block"] = start;
    job.settings.erase("ICERA: Filesystem 2nd Partition Start Block");
    const Result r = scheme_job::run(job);
    ASSERT_EQ(r.errors.size(), 1u) << r.summary();
    EXPECT_EQ(r.errors[0].code, 553u);
    EXPECT_EQ(r.errors[0].message, "Filesystem start block error");
    EXPECT_FALSE(r.op(Op::Program)->ran) << r.summary();
    for (int n = 1; n <= 4; ++n) {
      for (u32 b = 0; b < kBlocks; ++b) {
        if (!dps_model::IsBad(job.sockets[size_t(n - 1)].factoryBad, b)) {
          EXPECT_TRUE(r.blockErased(n, b)) << "socket " << n << " block " << b;
        }
      }
    }
  }
}

// Reprogramming kept devices with "bad block detection": the bitmaps of page
// 1 of the four header blocks are the bad-block table when every copy passes
// its codes; the factory marks of the devices are not read then. (A socket
// with a bad header block has no bitmap there: its read-back fails.)
TEST_P(IceraJob_, KeptDevicesGiveTheirBitmapsBack) {
  const u32 scheme = GetParam();
  const BadLists bad = {{{}, {5, 20}, {12, 41, 58}, {37}}};
  const Result first = scheme_job::run(IceraJob(scheme, bad));
  ASSERT_TRUE(first.passed()) << first.summary();
  const nand::Geometry g = first.geometry;

  struct Case {
    const char* what;
    u32 detection;
    bool erased;          // fresh devices instead of the first job's
    int spoilCopy;        // header block whose bitmap loses a bit on socket 2 (-1 none)
    const char* socket2;  // socket 2's bad-block line
    bool mismatchLine;
  } cases[] = {
      {"all copies pass", 2, false, -1, "Skt2 bad blocks= < 2> 5, 20,", false},
      {"copy 3 spoilt: the factory scan", 2, false, 3, "Skt2 bad blocks= < 1> 5,", true},
      {"erased devices: the scan", 2, true, -1, "Skt2 bad blocks= < 1> 5,", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = IceraJob(scheme, bad);
    job.settings["bad block detection"] = c.detection;
    job.socket(2).factoryBad = {5};
    if (!c.erased) {
      for (int n = 1; n <= 4; ++n) {
        Bytes raw = first.raw(n);
        // Socket 2's block 20 keeps its bitmap bit but loses its mark.
        if (n == 2) raw[size_t(g.pageRow(20, 0)) * g.pageBytes() + g.mainBytes] = 0xFF;
        if (n == 2 && c.spoilCopy >= 0) raw[size_t(g.pageRow(u32(c.spoilCopy), 1)) * g.pageBytes() + 20 / 8] ^= 1 << 4;
        job.socket(n).contents = raw;
      }
    }
    job.operations = {Op::PowerUp};
    const Result r = scheme_job::run(job);
    ASSERT_TRUE(r.passed()) << r.summary();
    EXPECT_TRUE(r.logged(c.socket2)) << r.summary();
    EXPECT_EQ(r.logged("BB_TableAnalyzeResult ECC mismatch!\n"), c.mismatchLine);
  }
  // Without the fall-back the failed read-back fails every socket.
  Job job = IceraJob(scheme);
  job.settings["bad block detection"] = u32{1};
  job.operations = {Op::PowerUp};
  const Result r = scheme_job::run(job);
  EXPECT_TRUE(r.logged("BB_TableAnalyzeResult ECC mismatch!\n"));
  ASSERT_FALSE(r.failures.empty());
  EXPECT_EQ(r.failures[0].op, AlgorithmTypes::BBDETECT);
  EXPECT_EQ(r.failures[0].mask, 0xF);
}

INSTANTIATE_TEST_SUITE_P(Schemes, IceraJob_, ::testing::Values(0x98u, 0xF0u),
                         [](const ::testing::TestParamInfo<u32>& i) { return i.param == 0x98 ? "ICERA" : "ICERA_4bitECC"; });

}  // namespace
