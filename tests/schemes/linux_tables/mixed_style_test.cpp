// "Mixed style Multiple Partition" (0x9C): whole four-socket jobs with one
// partition of each style whose dumps are read back against the test's own
// placement (skip up, in place, skip down from the end) and map pages (the
// chunk codes recomputed by the reference encoder), kept devices read
// through their maps (a block marked worn adopted; maps whose chunk fails
// on every copy left for the factory marks), and a socket over a
// partition's bad-block limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbt_model.h"

namespace {

using bbt_model::Bytes;
using bbt_model::Hex;
using scheme_job::Job;
using scheme_job::Op;
using scheme_job::Result;

constexpr u32 kMixed = 0x9C;
constexpr u32 kBlocks = 64;

struct Part {
  u32 start, end, length, attribute;
};
// style 1 (max 6), style 0 (max 2), the map partition in place (style 3,
// max 1), style 2 from the end (max 4)
const std::vector<Part> kParts = {
    {0, 29, 24, 0x00060001}, {30, 39, 10, 0x00020000}, {60, 63, 4, 0x00010003}, {40, 59, 16, 0x00040002}};

Job MixedJob(const std::vector<Part>& parts = kParts, const nand::Geometry& g = scheme_job::DefaultGeometry(kBlocks),
             u32 imageBlocks = kBlocks) {
  Job job;
  job.scheme = kMixed;
  job.geometry = g;
  job.badBlockMax = 8;
  job.settings["bad block detection"] = 2u;
  for (u32 n = 1; n <= parts.size(); ++n) {
    const Part& p = parts[n - 1];
    const std::string s = "QMP Partition " + std::to_string(n);
    job.settings[s + " Start"] = p.start;
    job.settings[s + " End"] = p.end;
    job.settings[s + " Length"] = p.length;
    job.settings[s + " Attribute"] = p.attribute;
  }
  job.image = scheme_job::MakeImage(job.geometry, imageBlocks, 6);
  return job;
}

// A map page over the image's page: each chunk's data the codes of its
// 2048 blocks, chunk 1's byte 512 0x01, chunk 0's spare 2-5 the pattern
// (chunk 1-3's spare bytes are the image's), spare 6-15 the chunk code.
Bytes MapPage(const Bytes& image, const std::vector<u32>& bad, bool main) {
  Bytes page = image;
  for (u32 c = 0; c < 4; ++c) {
    const Bytes codes = bbt_model::Bitmap(bad, 512, 2048 * c);
    std::copy(codes.begin(), codes.end(), page.begin() + 528 * c);
    if (c == 1) page[528 + 512] = 0x01;
    if (c == 0) {
      const Bytes p = main ? bbt_model::MainPattern(4) : bbt_model::MirrorPattern(4);
      std::copy(p.begin(), p.end(), page.begin() + 514);
    }
    const Bytes parity = reference_codes::NaiveChunk(codes);
    std::copy(parity.begin(), parity.end(), page.begin() + 528 * c + 518);
  }
  return page;
}

// The k-th good block (from 0) counting down from top.
u32 GoodDown(const std::vector<u32>& bad, u32 top, u32 k) { return bbt_model::NthGoodDown(bad, top, k); }

void CheckMixedDevice(const Job& job, const Result& r, int n, const std::vector<u32>& bad) {
  SCOPED_TRACE("socket " + std::to_string(n));
  std::vector<bool> written(kBlocks, false);
  auto block = [&](u32 l, u32 phys, bool map) {
    written[phys] = true;
    if (map) {
      EXPECT_EQ(r.page(n, phys, 0), MapPage(bbt_model::ImagePage(job, l, 0), bad, l == kBlocks - 1)) << "block " << l;
      bbt_model::ExpectImageBlock(job, r, n, l, phys, 1);
    } else {
      bbt_model::ExpectImageBlock(job, r, n, l, phys);
    }
  };
  for (u32 l = 0; l < 24; ++l) block(l, bbt_model::NthGoodUp(bad, 0, l, kBlocks), false);  // skip up
  for (u32 l = 30; l < 40; ++l)
    if (!bbt_model::Has(bad, l)) block(l, l, false);  // in place
  for (u32 l = 60; l < 64; ++l)
    if (!bbt_model::Has(bad, l)) block(l, l, true);  // the map partition in place
  for (u32 l = 44; l < 60; ++l) block(l, GoodDown(bad, 59, 59 - l), true);  // down from the end
  bbt_model::ExpectRestErased(r, n, bad, written);
}

TEST(MixedJobs, EachStyleAndTheMapsOfEverySocket) {
  Job job = MixedJob();
  const std::array<std::vector<u32>, 4> bad = {{{5}, {33, 45}, {}, {2, 59}}};
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  EXPECT_TRUE(r.failures.empty()) << r.summary();
  for (int n = 1; n <= 4; ++n) CheckMixedDevice(job, r, n, bad[size_t(n - 1)]);
  // the chunks without bad blocks carry the code of 512 x FF
  const Bytes map = r.page(3, 61, 0);
  EXPECT_EQ(Bytes(map.begin() + 518, map.begin() + 528), Hex("3F 27 56 F5 29 D8 61 D9 9D 14 "));
  EXPECT_EQ(Bytes(map.begin() + 514, map.begin() + 518), Hex("31 74 62 42 "));
  const Bytes last = r.page(3, 63, 0);
  EXPECT_EQ(Bytes(last.begin() + 514, last.begin() + 518), Hex("42 62 74 30 "));

  // Kept devices: socket 3's maps mark block 20 worn (code 10), parity
  // recomputed; they are adopted, and the image passes block 20.
  Job again = MixedJob();
  for (int n = 1; n <= 4; ++n) {
    again.socket(n).factoryBad = bad[size_t(n - 1)];
    again.socket(n).contents = r.raw(n);
  }
  for (u32 b = 60; b < 64; ++b) {
    u8* chunk = again.socket(3).contents.data() + size_t(b) * 64 * 2112;
    chunk[5] = u8((chunk[5] & ~3u) | 2u);
    const Bytes parity = reference_codes::NaiveChunk(Bytes(chunk, chunk + 512));
    std::copy(parity.begin(), parity.end(), chunk + 518);
  }
  const Result k = scheme_job::run(again);
  ASSERT_TRUE(k.passed()) << k.summary();
  std::array<std::vector<u32>, 4> now = bad;
  now[2].push_back(20);
  for (int n = 1; n <= 4; ++n) CheckMixedDevice(again, k, n, now[size_t(n - 1)]);

  // Chunk 0 of socket 3 fails its code on every copy: no map is adopted and
  // the factory marks decide, so block 20 carries data again.
  Job broken = MixedJob();
  for (int n = 1; n <= 4; ++n) {
    broken.socket(n).factoryBad = bad[size_t(n - 1)];
    broken.socket(n).contents = again.socket(n).contents;
  }
  for (u32 b = 60; b < 64; ++b) broken.socket(3).contents[size_t(b) * 64 * 2112 + 520] ^= 0x01;
  const Result f = scheme_job::run(broken);
  ASSERT_TRUE(f.passed()) << f.summary();
  for (int n = 1; n <= 4; ++n) CheckMixedDevice(broken, f, n, bad[size_t(n - 1)]);
}

TEST(MixedJobs, TooManyBadBlocksInAPartitionFailsTheSocket) {
  Job job = MixedJob();
  job.socket(2).factoryBad = {31, 32, 35};  // three in the style-0 partition, two allowed
  job.socket(4).factoryBad = {9};
  const Result r = scheme_job::run(job);
  EXPECT_TRUE(r.failed(2)) << r.summary();
  EXPECT_TRUE(r.logged("There are too many bad blocks(3) in partition#1 on DUT2, only #2 BB allowed\n"));
  ASSERT_EQ(r.failures.size(), 1u);
  EXPECT_EQ(r.failures[0].op, AlgorithmTypes::BBDETECT);
  for (int n : {1, 3, 4}) CheckMixedDevice(job, r, n, job.sockets[size_t(n - 1)].factoryBad);
}

// A NO PADDING partition leaves its unused blocks out of the image: the
// image blocks after its data belong to the next partition, from its Start.
TEST(MixedJobs, NoPaddingMovesTheNextPartitionsImageBlocksDown) {
  Job job;
  job.scheme = kMixed;
  job.badBlockMax = 8;
  job.settings["bad block detection"] = 2u;
  const std::vector<Part> parts = {{0, 9, 5, 0x00050081}, {10, 19, 8, 0x00020001}};  // style 1, the first NO PADDING
  for (u32 n = 1; n <= parts.size(); ++n) {
    const std::string s = "QMP Partition " + std::to_string(n);
    job.settings[s + " Start"] = parts[n - 1].start;
    job.settings[s + " End"] = parts[n - 1].end;
    job.settings[s + " Length"] = parts[n - 1].length;
    job.settings[s + " Attribute"] = parts[n - 1].attribute;
  }
  job.image = scheme_job::MakeImage(job.geometry, kBlocks, 6);
  job.socket(2).factoryBad = {11};
  job.socket(3).factoryBad = {2, 10, 12};
  job.socket(4).factoryBad = {5, 9};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
    std::vector<bool> written(kBlocks, false);
    for (u32 l = 0; l < 13; ++l) {
      // image blocks 0-4 skip up from block 0, 5-12 from block 10
      const u32 phys = l < 5 ? bbt_model::NthGoodUp(bad, 0, l, kBlocks) : bbt_model::NthGoodUp(bad, 10, l - 5, kBlocks);
      written[phys] = true;
      bbt_model::ExpectImageBlock(job, r, n, l, phys);
    }
    bbt_model::ExpectRestErased(r, n, bad, written);
  }
}

// Partitions whose [Start, End] share a block would put two image blocks on
// one device block, whatever their styles: refused before anything is
// written. (The partitions of the jobs above stand out of order.)
TEST(MixedJobs, PartitionsSharingBlocksAreRefused) {
  const struct Case {
    const char* what;
    std::vector<Part> parts;
  } cases[] = {
      {"two skip-up partitions, data apart", {{0, 29, 10, 0x00060001}, {20, 39, 10, 0x00060001}}},
      {"in place and the map partition", {{0, 9, 5, 0x00050000}, {8, 11, 4, 0x00010003}}},
      {"descending, one shared block", {{30, 49, 10, 0x00040002}, {0, 30, 10, 0x00060001}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = MixedJob(c.parts);
    job.socket(2).factoryBad = {3};
    scheme_job::ExpectRefused(job, scheme_job::run(job), "BBMgr_MixedStyleMPF", "Partition overlap.");
  }
}

// A partition too small for its Length would drop image blocks (or look
// for maps outside itself): refused at power-up.
TEST(MixedJobs, LengthPastThePartitionIsRefused) {
  const struct Case {
    const char* what;
    Part part;
  } cases[] = {
      {"skip up, Length one past End", {0, 9, 11, 0x00050001}},
      {"map partition from the end", {60, 63, 5, 0x00010002}},
      {"Start above End", {20, 19, 1, 0x00010003}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job;
    job.scheme = kMixed;
    job.badBlockMax = 8;
    job.settings["bad block detection"] = 2u;
    job.settings["QMP Partition 1 Start"] = c.part.start;
    job.settings["QMP Partition 1 End"] = c.part.end;
    job.settings["QMP Partition 1 Length"] = c.part.length;
    job.settings["QMP Partition 1 Attribute"] = c.part.attribute;
    job.image = scheme_job::MakeImage(job.geometry, kBlocks, 6);
    const Result r = scheme_job::run(job);
    ASSERT_EQ(r.errors.size(), 1u) << r.summary();
    EXPECT_EQ(r.errors[0].code, 553u);
    EXPECT_EQ(r.errors[0].message, "Partition length exceeds partition size.");
  }
}

// A skip-down partition from block 0 whose Length is End + 1 takes every
// block up to End: its image blocks and maps are all on the device.
TEST(MixedJobs, SkipDownFromBlockZeroHoldsEndPlusOneBlocks) {
  // style 2 (no bad block allowed), style 1 (two allowed)
  Job job = MixedJob({{0, 2, 3, 0x00000002}, {3, 9, 5, 0x00020001}});
  const std::array<std::vector<u32>, 4> bad = {{{}, {4}, {9, 40}, {63}}};
  for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("socket " + std::to_string(n));
    const std::vector<u32>& b = bad[size_t(n - 1)];
    std::vector<bool> written(kBlocks, false);
    for (u32 l = 0; l < 3; ++l) {
      written[l] = true;
      EXPECT_EQ(r.page(n, l, 0), MapPage(bbt_model::ImagePage(job, l, 0), b, false)) << "block " << l;
      bbt_model::ExpectImageBlock(job, r, n, l, l, 1);
    }
    for (u32 l = 3; l < 8; ++l) {
      const u32 phys = bbt_model::NthGoodUp(b, 3, l - 3, kBlocks);
      written[phys] = true;
      bbt_model::ExpectImageBlock(job, r, n, l, phys);
    }
    bbt_model::ExpectRestErased(r, n, b, written);
  }
}

// Program and verify give the map block block 0's turn; with block 0 off
// the program map (outside every partition, or taken off by the host) that
// turn never comes, and the job ends with error 40 when the map block's own
// turn comes instead of passing without the maps.
TEST(MixedJobs, BlockZeroOffTheProgramMapEndsTheProgramWithError40) {
  const struct Case {
    const char* what;
    std::vector<Part> parts;
    bool hostOff;
  } cases[] = {
      {"block 0 in no partition", {{1, 40, 30, 0x00050001}, {60, 63, 4, 0x00010003}}, false},
      {"block 0 taken off by the host", kParts, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = MixedJob(c.parts);
    job.socket(2).factoryBad = {7};
    if (c.hostOff) job.host = [](host::Host& h) { h.setSectorEnabled(1, 0, false); };
    const Result r = scheme_job::run(job);
    ASSERT_EQ(r.errors.size(), 1u) << r.summary();
    EXPECT_EQ(r.errors[0].code, 40u);
    EXPECT_TRUE(r.op(Op::Program)->fatal) << r.summary();
    EXPECT_FALSE(r.op(Op::Verify)->ran) << r.summary();
  }
}

// Devices of more blocks than one chunk covers: chunk 1 of a map page
// holds blocks 2048 on with its own code, the pattern only in chunk 0.
// Kept devices are read through the maps the first job wrote, a block
// marked worn in chunk 0 or chunk 1 adopted; a chunk 1 failing its code on
// every copy leaves the devices to their factory marks.
TEST(MixedJobs, KeptMapsOfMoreThan2048BlocksAreReadBack) {
  constexpr u32 kBig = 2080;
  nand::Geometry g = scheme_job::DefaultGeometry(kBig);
  g.pagesPerBlock = 32;
  const size_t blockBytes = size_t(g.blockBytes());
  // style 1 (two allowed), the map partition in place (one allowed)
  const std::vector<Part> parts = {{0, 7, 6, 0x00020001}, {8, 11, 4, 0x00010003}};
  const std::array<std::vector<u32>, 4> bad = {{{}, {3, 2070}, {2050}, {9}}};
  const auto big = [&] {
    Job job = MixedJob(parts, g, 12);
    for (int n = 1; n <= 4; ++n) job.socket(n).factoryBad = bad[size_t(n - 1)];
    return job;
  };
  const auto check = [&](const Job& job, const Result& r, int n, const std::vector<u32>& b) {
    SCOPED_TRACE("socket " + std::to_string(n));
    std::vector<bool> written(kBig, false);
    for (u32 l = 0; l < 6; ++l) {
      const u32 phys = bbt_model::NthGoodUp(b, 0, l, kBig);
      written[phys] = true;
      bbt_model::ExpectImageBlock(job, r, n, l, phys);
    }
    for (u32 l = 8; l < 12; ++l) {
      if (bbt_model::Has(b, l)) continue;
      written[l] = true;
      EXPECT_EQ(r.page(n, l, 0), MapPage(bbt_model::ImagePage(job, l, 0), b, false)) << "block " << l;
      bbt_model::ExpectImageBlock(job, r, n, l, l, 1);
    }
    bbt_model::ExpectRestErased(r, n, b, written);
  };
  const Job first = big();
  const Result r = scheme_job::run(first);
  ASSERT_TRUE(r.passed()) << r.summary();
  for (int n = 1; n <= 4; ++n) check(first, r, n, bad[size_t(n - 1)]);

  // Socket 3's maps mark blocks 4 (chunk 0) and 2060 (chunk 1) worn (code
  // 10), each chunk's code recomputed.
  Job again = big();
  for (int n = 1; n <= 4; ++n) again.socket(n).contents = r.raw(n);
  for (u32 b = 8; b < 12; ++b) {
    u8* page = again.socket(3).contents.data() + b * blockBytes;
    page[1] = u8((page[1] & ~3u) | 2u);
    page[528 + 3] = u8((page[528 + 3] & ~3u) | 2u);
    for (u32 c = 0; c < 2; ++c) {
      u8* chunk = page + 528 * c;
      const Bytes parity = reference_codes::NaiveChunk(Bytes(chunk, chunk + 512));
      std::copy(parity.begin(), parity.end(), chunk + 518);
    }
  }
  const Result k = scheme_job::run(again);
  ASSERT_TRUE(k.passed()) << k.summary();
  EXPECT_FALSE(k.logged("Use BBMARK_DEFAULT BB mark style As error met\n")) << k.summary();
  std::array<std::vector<u32>, 4> now = bad;
  now[2] = {4, 2050, 2060};
  for (int n = 1; n <= 4; ++n) check(again, k, n, now[size_t(n - 1)]);

  // Chunk 1 of socket 3 fails its code on every copy: the factory marks
  // decide, and block 4 carries data again.
  for (u32 b = 8; b < 12; ++b) again.socket(3).contents[b * blockBytes + 528 + 520] ^= 0x01;
  const Result f = scheme_job::run(again);
  ASSERT_TRUE(f.passed()) << f.summary();
  EXPECT_TRUE(f.logged("Use BBMARK_DEFAULT BB mark style As error met\n")) << f.summary();
  for (int n = 1; n <= 4; ++n) check(again, f, n, bad[size_t(n - 1)]);
}

}  // namespace
