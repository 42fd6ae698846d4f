// The QXF bad-block table schemes (0xE3, and 0xF4 with partitions): the
// table pages' line-parity words against a bitwise model and fixed vectors,
// and whole four-socket jobs whose devices are read back against the test's
// own table and partition layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QxfBbtScheme.h"
#include "common/scheme_job.h"
#include "image_page.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;
using Bytes = std::vector<u8>;

// Straight from the bit addresses: P_j over the set bits whose address has
// bit j set, Q_j over those with it clear.
u16 BitwiseEcc1(const u8* chunk) {
  u32 p = 0, q = 0;
  for (u32 a = 0; a < 2048; ++a)
    if ((chunk[a / 8] >> (a % 8)) & 1)
      for (u32 j = 0; j < 11; ++j) {
        if ((a >> j) & 1)
          p ^= 1u << j;
        else
          q ^= 1u << j;
      }
  u32 w = p | (q & 1) << 12 | ((q >> 1) & 1) << 13;
  u32 par = 0;
  for (u32 b = 1; b <= 10; ++b) par ^= (w >> b) & 1;
  par ^= (w >> 13) & 1;
  return u16(w | par << 15);
}

TEST(QxfEcc, VectorsAndTheBitwiseModelOnRandomChunks) {
  struct Case {
    const char* name;
    Bytes chunk;
    u16 word;
  };
  Bytes bit0(256, 0), bit2047(256, 0), abc(256, 0), header0(256, 0), header1(256, 0);
  bit0[0] = 0x01;
  bit2047[255] = 0x80;
  std::memcpy(abc.data(), "abc", 3);
  // the first 256 bytes of a header page with count 0, copies 0 and 1
  for (Bytes* h : {&header0, &header1}) {
    std::fill(h->begin() + 31, h->end(), 0xFF);
    std::memcpy(h->data(), "BBT", 3);
    (*h)[13] = 0x02;
  }
  header1[8] = 1;
  const Case cases[] = {
      {"zeros", Bytes(256, 0), 0x0000}, {"ones", Bytes(256, 0xFF), 0x0000}, {"bit 0", bit0, 0xB000},
      {"bit 2047", bit2047, 0x07FF},     {"abc", abc, 0xB00B},              {"BBT0 header", header0, 0x1079},
      {"BBT1 header", header1, 0x2039},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QxfBbtScheme::Ecc1Word(c.chunk.data()), c.word) << c.name;
    EXPECT_EQ(BitwiseEcc1(c.chunk.data()), c.word) << c.name;
  }
  std::mt19937 rng(11);
  Bytes buf(2048);
  for (int round = 0; round < 50; ++round) {
    for (u8& b : buf) b = u8(rng() >> (round % 3 == 0 ? 28 : 0));  // sparse and dense
    u16 words[9] = {};
    EXPECT_EQ(QxfBbtScheme::NAND_m_Ecc1Calculate(buf.data(), words, 2048), words + 8);
    for (u32 m = 0; m < 8; ++m) ASSERT_EQ(words[m], BitwiseEcc1(buf.data() + 256 * m)) << round << "/" << m;
    EXPECT_EQ(words[8], 0);
  }
}

// ---- whole jobs -----------------------------------------------------------

constexpr u32 kPage = 2112;

bool IsBad(const std::vector<u32>& bad, u32 b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); }

std::vector<u32> Good(const std::vector<u32>& bad, u32 dev) {
  std::vector<u32> good;
  for (u32 b = 0; b < dev; ++b)
    if (!IsBad(bad, b)) good.push_back(b);
  return good;
}

void PutEcc(Bytes& p) {
  for (u32 m = 0; m < 8; ++m) {
    const u16 w = BitwiseEcc1(p.data() + 256 * m);
    p[2048 + 2 * m] = u8(w);
    p[2048 + 2 * m + 1] = u8(w >> 8);
  }
}

Bytes HeaderPage(u32 copy, u32 count) {
  Bytes p(kPage, 0xFF);
  std::fill(p.begin(), p.begin() + 31, 0);
  std::memcpy(p.data(), "BBT", 3);
  p[8] = u8(copy);
  p[13] = 0x02;
  for (int k = 0; k < 4; ++k) p[16 + k] = u8(count >> (8 * k));
  PutEcc(p);
  return p;
}

Bytes MapPage(const std::vector<u32>& bad) {
  Bytes p(kPage, 0xFF);
  for (u32 b : bad) p[b / 4] &= u8(~(3u << (2 * (b % 4))));
  PutEcc(p);
  return p;
}

using tables1::ImagePage;

// 64 blocks, four of them allowed bad, the tables' work space.
Job TableJob(u32 scheme, u32 imageBlocks, u32 seed) {
  Job job;
  job.scheme = scheme;
  job.badBlockMax = 4;
  job.workSpaceBytes = 16 * kPage;
  job.image = scheme_job::MakeImage(job.geometry, imageBlocks, seed);
  // the engine reads the marks at the scheme's offset, spare byte 48
  for (scheme_job::Socket& s : job.sockets) s.markBytes = {2048 + 48};
  return job;
}

Job QxfJob(u32 imageBlocks) {
  Job job = TableJob(0xE3, imageBlocks, 4);
  job.socket(1).factoryBad = {63};  // the top block: BBT0 on 62, BBT1 on 61
  job.socket(2).factoryBad = {7, 30};
  job.socket(3).factoryBad = {1, 62};
  return job;
}

// The image on the good blocks from block 0, BBT0 and BBT1 on the two
// highest good blocks, nothing else written.
void CheckQxfLayout(const Job& job, const Result& r, int n, u32 imageBlocks) {
  SCOPED_TRACE("socket " + std::to_string(n));
  const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
  const std::vector<u32> good = Good(bad, 64);
  std::vector<bool> written(64, false);
  for (u32 l = 0; l < imageBlocks; ++l) {
    written[good[l]] = true;
    for (u32 pg = 0; pg < 64; ++pg) ASSERT_EQ(r.page(n, good[l], pg), ImagePage(job, l, pg)) << l << "/" << pg;
  }
  std::vector<u32> sorted = bad;
  std::sort(sorted.begin(), sorted.end());
  const u32 bbt0 = good[good.size() - 1], bbt1 = good[good.size() - 2];
  EXPECT_EQ(r.page(n, bbt0, 0), HeaderPage(0, u32(bad.size())));
  EXPECT_EQ(r.page(n, bbt0, 1), MapPage(sorted));
  EXPECT_EQ(r.page(n, bbt1, 0), HeaderPage(1, u32(bad.size())));
  EXPECT_EQ(r.page(n, bbt1, 1), MapPage(sorted));
  written[bbt0] = written[bbt1] = true;
  for (u32 pg = 2; pg < 64; ++pg) EXPECT_TRUE(r.pageErased(n, bbt0, pg) && r.pageErased(n, bbt1, pg));
  for (u32 b = 0; b < 64; ++b)
    if (!written[b] && !IsBad(bad, b)) {
      EXPECT_TRUE(r.blockErased(n, b)) << b;
    }
}

TEST(QxfJobs, ImageSkippedAndBothTablesOnTheTwoHighestGoodBlocks) {
  const Job job = QxfJob(10);
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_EQ(r.page(1, 62, 1)[15], 0x3F);  // block 63 bad
  for (int n = 1; n <= 4; ++n) CheckQxfLayout(job, r, n, 10);
  // the two table blocks enabled for programming, committed once
  ASSERT_GE(r.sectorEnableCalls.size(), 2u);
  EXPECT_EQ(r.sectorEnableCalls[0], (host::SectorEnableCall{1, 63, true}));
  EXPECT_EQ(r.sectorEnableCalls[1], (host::SectorEnableCall{1, 62, true}));
  EXPECT_EQ(r.sectorTableUpdates, 1u);
}

// A socket whose image would reach its lower table block is failed; the
// others keep their image and tables.
TEST(QxfJobs, ImageReachingATableBlockFailsItsSocket) {
  Job job = QxfJob(60);
  job.socket(4).factoryBad = {2, 3, 50};  // 61 good blocks: image block 59 is BBT1's block
  const Result r = scheme_job::run(job);
  EXPECT_TRUE(r.failed(4)) << r.summary();
  EXPECT_TRUE(r.logged("Image reaches the bad block table on DUT4"));
  for (const scheme_job::OpResult& o : r.operations) EXPECT_TRUE(o.ran && !o.fatal) << r.summary();
  for (int n = 1; n <= 3; ++n) {
    EXPECT_FALSE(r.failed(n));
    CheckQxfLayout(job, r, n, 60);
  }
}

// A 16-bit bus (2048 words of main area): the table pages built byte for
// byte as on an 8-bit device, the eight words over the 256 bytes that
// begin every 512 bytes of the 4096-byte main area, from spare byte 0.
TEST(QxfJobs, SixteenBitTablePages) {
  nand::Geometry g = scheme_job::Page4096(128, 64);
  g.busWidth = 16;
  const u32 page = g.pageBytes();
  Job job;
  job.scheme = 0xE3;
  job.geometry = g;
  job.badBlockMax = 4;
  job.workSpaceBytes = 16 * page;
  job.image = scheme_job::MakeImage(g, 4, 6);
  for (scheme_job::Socket& s : job.sockets) s.markBytes = {4096 + 96};  // bus word 48
  job.socket(2).factoryBad = {5, 63};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  ASSERT_TRUE(r.failures.empty()) << r.summary();
  auto withEcc = [&](Bytes p) {
    for (u32 m = 0; m < 8; ++m) {
      const u16 w = BitwiseEcc1(p.data() + 512 * m);
      p[4096 + 2 * m] = u8(w);
      p[4096 + 2 * m + 1] = u8(w >> 8);
    }
    return p;
  };
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
    Bytes head(page, 0xFF), map(page, 0xFF);
    std::fill(head.begin(), head.begin() + 31, 0);
    std::memcpy(head.data(), "BBT", 3);
    head[13] = 0x02;
    head[16] = u8(bad.size());
    for (u32 b : bad) map[b / 4] &= u8(~(3u << (2 * (b % 4))));
    const std::vector<u32> good = Good(bad, 64);
    for (u32 copy = 0; copy < 2; ++copy) {
      head[8] = u8(copy);
      const u32 block = good[good.size() - 1 - copy];
      EXPECT_EQ(r.page(n, block, 0), withEcc(head)) << copy;
      EXPECT_EQ(r.page(n, block, 1), withEcc(map)) << copy;
    }
    for (u32 l = 0; l < 4; ++l) EXPECT_EQ(r.page(n, good[l], 3), ImagePage(job, l, 3)) << l;
  }
}

TEST(QxfJobs, RefusedSetUps) {
  struct Case {
    const char* name;
    nand::Geometry g;
    u32 workSpace;
    u32 code;
    const char* message;
  };
  const Case cases[] = {
      {"512-byte pages", scheme_job::SmallPage16(64), 16 * 528, 553, "Not supported NAND GEOMETRY "},
      {"work space a byte short", scheme_job::DefaultGeometry(64), 16 * kPage - 1, 545,
       "Work Space not large enough, check Database !!!"},
      {"no work space", scheme_job::DefaultGeometry(64), 0, 545, "Work Space not large enough, check Database !!!"},
      {"8193 blocks", scheme_job::DefaultGeometry(8193), 16 * kPage, 553, "Device blocks do not fit the bad block table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    job.scheme = 0xE3;
    job.geometry = c.g;
    job.workSpaceBytes = c.workSpace;
    job.image = scheme_job::MakeImage(c.g, 1);
    const Result r = scheme_job::run(job);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors[0].code, c.code);
    EXPECT_EQ(r.errors[0].message, c.message);
  }
}


// ---- with partitions (0xF4) -------------------------------------------------

struct Partition {
  u32 start, end, length;
};

Job MpfJob(const std::vector<Partition>& parts, u32 imageBlocks = 64) {
  Job job = TableJob(0xF4, imageBlocks, 9);
  for (u32 n = 1; n <= 16; ++n) {
    const std::string name = "QMP Partition " + std::to_string(n);
    const bool used = n <= parts.size();
    job.settings[name + " Start"] = used ? parts[n - 1].start : 0xFFFFFFFFu;
    job.settings[name + " End"] = used ? parts[n - 1].end : 0xFFFFFFFFu;
    job.settings[name + " Length"] = used ? parts[n - 1].length : 0u;
    job.settings[name + " Attribute"] = 7u;  // no effect
  }
  return job;
}

// Physical block -> the image block it holds, on one socket: partition by
// partition the k-th good block from Start on holds data block Start + k;
// the two highest good blocks hold the tables in pages 0-1 and the image
// blocks D-1 and D-2 from page 2 on.
void CheckMpfLayout(const Job& job, const Result& r, int n, const std::vector<Partition>& parts) {
  SCOPED_TRACE("socket " + std::to_string(n));
  const u32 dev = job.geometry.blocks;
  const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
  std::vector<long> holds(dev, -1);
  for (const Partition& p : parts) {
    u32 phys = p.start;
    for (u32 k = 0; k <= p.end - p.start; ++k, ++phys) {
      while (IsBad(bad, phys)) ++phys;
      if (k < p.length) holds.at(phys) = p.start + k;
    }
  }
  const std::vector<u32> good = Good(bad, dev);
  const u32 bbt0 = good[good.size() - 1], bbt1 = good[good.size() - 2];
  std::vector<u32> sorted = bad;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(r.page(n, bbt0, 0), HeaderPage(0, u32(bad.size())));
  EXPECT_EQ(r.page(n, bbt0, 1), MapPage(sorted));
  EXPECT_EQ(r.page(n, bbt1, 0), HeaderPage(1, u32(bad.size())));
  EXPECT_EQ(r.page(n, bbt1, 1), MapPage(sorted));
  holds[bbt0] = dev - 1;
  holds[bbt1] = dev - 2;
  for (u32 b = 0; b < dev; ++b) {
    if (IsBad(bad, b)) continue;
    const u32 from = b == bbt0 || b == bbt1 ? 2 : 0;
    for (u32 pg = from; pg < job.geometry.pagesPerBlock; ++pg) {
      if (holds[b] < 0)
        ASSERT_TRUE(r.pageErased(n, b, pg)) << b << "/" << pg;
      else
        ASSERT_EQ(r.page(n, b, pg), ImagePage(job, u32(holds[b]), pg)) << b << "/" << pg << " of " << holds[b];
    }
  }
}

const std::vector<Partition> kParts = {{0, 9, 8}, {12, 29, 15}, {32, 39, 8}, {48, 61, 13}};

TEST(QxfMpfJobs, PartitionsOnTheirGoodBlocksAndTablesOnTheTwoHighestGoodBlocks) {
  Job job = MpfJob(kParts);
  job.socket(1).factoryBad = {63};          // BBT0 on 62, BBT1 on 61
  job.socket(2).factoryBad = {3, 5, 13};    // two of P1's spares, one of P2's
  job.socket(3).factoryBad = {10, 11, 62};  // below P2's Start: no shift
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  for (int n = 1; n <= 4; ++n) CheckMpfLayout(job, r, n, kParts);
  // every block disabled, the data ranges enabled, then the table blocks,
  // one commit
  std::vector<host::SectorEnableCall> want;
  for (u32 b = 0; b < 64; ++b) want.push_back({1, b, false});
  for (const Partition& p : kParts)
    for (u32 b = p.start; b < p.start + p.length; ++b) want.push_back({1, b, true});
  want.push_back({1, 63, true});
  want.push_back({1, 62, true});
  ASSERT_GE(r.sectorEnableCalls.size(), want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), r.sectorEnableCalls.begin()));
  EXPECT_EQ(r.sectorTableUpdates, 1u);
}

TEST(QxfMpfJobs, NoPartitionAndAPartitionUnderTheTables) {
  const std::vector<std::vector<Partition>> layouts = {
      {},             // only the table blocks
      {{50, 63, 14}}, // the table blocks inside the partition's data
  };
  for (const std::vector<Partition>& parts : layouts) {
    SCOPED_TRACE(parts.size());
    Job job = MpfJob(parts);
    job.socket(2).factoryBad = {20};
    job.socket(3).factoryBad = {5, 40};
    const Result r = scheme_job::run(job);
    ASSERT_TRUE(r.passed()) << r.summary();
    for (int n = 1; n <= 4; ++n) CheckMpfLayout(job, r, n, parts);
  }
}

// A partition short of good blocks fails its socket (kept in the job here,
// so that its blocks show: the last data block lands past End); a data block
// on a table block fails its socket too.
TEST(QxfMpfJobs, SocketsThatCannotHoldTheirPartitionsFail) {
  {
    Job job = MpfJob(kParts);
    job.keepSocketsOnMisCompare = true;
    job.socket(4).factoryBad = {35};  // P3 (exact fit) one short: block 39 on 40
    const Result r = scheme_job::run(job);
    for (const scheme_job::OpResult& o : r.operations) EXPECT_TRUE(o.ran && !o.fatal) << r.summary();
    EXPECT_TRUE(r.logged("Not enough blocks in partition 2 on DUT4 \n"));
    ASSERT_EQ(r.failures.size(), 1u) << r.summary();
    EXPECT_EQ(r.failures[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(r.failures[0].mask, 0x1);
    EXPECT_EQ(r.failures[0].data, 1);
    EXPECT_EQ(r.page(4, 40, 0), ImagePage(job, 39, 0));
    for (int n = 1; n <= 4; ++n) CheckMpfLayout(job, r, n, kParts);
  }
  Job job = MpfJob(kParts);
  job.socket(1).factoryBad = {50, 63};  // P4's block 60 on 61, BBT1's block
  job.socket(3).factoryBad = {49};
  const Result r = scheme_job::run(job);
  EXPECT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_TRUE(r.failed(1));
  EXPECT_TRUE(r.logged("Image reaches the bad block table on DUT1"));
  for (int n = 2; n <= 4; ++n) {
    EXPECT_FALSE(r.failed(n));
    CheckMpfLayout(job, r, n, kParts);
  }
}

TEST(QxfMpfJobs, AShortageLeavingNoSocketEndsThePowerUp) {
  Job job = MpfJob(kParts);
  job.misCompareAnswer = false;
  job.socket(2).factoryBad = {33};
  const Result r = scheme_job::run(job);
  ASSERT_FALSE(r.errors.empty()) << r.summary();
  EXPECT_EQ(r.errors[0].code, 553u);
  EXPECT_EQ(r.errors[0].message, "unexpected number or position of bad blocks see eventlog");
  EXPECT_TRUE(r.op(scheme_job::Op::PowerUp)->fatal);
}

// Partitions whose [Start, End] share a block are refused before anything
// is written; partitions apart from each other pass in any order.
TEST(QxfMpfJobs, OverlappingPartitionsAreRefusedAndDisjointOnesPassInAnyOrder) {
  const std::vector<std::vector<Partition>> refused = {
      {{0, 29, 10}, {20, 39, 10}},  // ranges meet, data apart
      {{0, 29, 25}, {20, 49, 20}},  // data ranges meet
      {{30, 49, 10}, {0, 30, 10}},  // one shared block, descending
      {{0, 49, 10}, {20, 29, 5}},   // one inside the other
  };
  for (const std::vector<Partition>& parts : refused) {
    SCOPED_TRACE(std::to_string(parts[1].start) + "-" + std::to_string(parts[1].end));
    Job job = MpfJob(parts);
    job.socket(2).factoryBad = {3};
    scheme_job::ExpectRefused(job, scheme_job::run(job), "BBMgr_Skip_QXF_BBT_MPF", "Partition overlap.");
  }

  const std::vector<Partition> descending(kParts.rbegin(), kParts.rend());
  Job job = MpfJob(descending);
  job.socket(1).factoryBad = {63};
  job.socket(2).factoryBad = {3, 5, 13};
  job.socket(3).factoryBad = {10, 11, 62};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  for (int n = 1; n <= 4; ++n) CheckMpfLayout(job, r, n, descending);
}

TEST(QxfMpfJobs, RefusedPartitions) {
  struct Case {
    const char* name;
    Partition part;
    u32 code;
    const char* message;
  };
  const Case cases[] = {
      {"Length past End", {10, 19, 11}, 553, "Partition Length is invalid value."},
      {"data past the device", {60, 63, 5}, 553, "Partition Length is invalid value."},
      {"End past the device", {10, 65, 4}, 553, "Partition End Address exceeds device size."},
      {"Start past the device", {65, 63, 0}, 553, "Partition Start Address is invalid value."},
      {"Start negative", {0x80000000u, 20, 1}, 553, "Partition Start Address is invalid value."},
      {"End on the device end", {10, 64, 4}, 32, "assert failed: endPart<m_dev_blocks"},
      {"End unset", {10, 0xFFFFFFFFu, 4}, 32, "assert failed: endPart<m_dev_blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = scheme_job::run(MpfJob({{0, 3, 2}, c.part}));
    ASSERT_FALSE(r.errors.empty()) << r.summary();
    EXPECT_EQ(r.errors[0].code, c.code);
    EXPECT_EQ(r.errors[0].message, c.message);
  }
  Job job = MpfJob({});
  job.settings.erase("QMP Partition 9 Attribute");
  const Result r = scheme_job::run(job);
  ASSERT_FALSE(r.errors.empty());
  EXPECT_EQ(r.errors[0].message, "Missing parameter: QMP Partition 9 Attribute");
}

}  // namespace
