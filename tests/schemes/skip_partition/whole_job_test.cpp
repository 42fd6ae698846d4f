// Whole jobs of the skip-with-partition schemes on four sockets whose
// factory bad blocks differ: the test places every image block itself from
// the partition rules (good blocks in order inside a partition, good pairs
// in a pair range) and reads the devices back: each block holds the image
// block placed there, every other good block is erased, and the sockets
// short of blocks are failed with their line.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "common/scheme_job.h"

namespace {

using scheme_job::Job;
using scheme_job::Result;

constexpr u32 kPpb = 64;

// A partition as the test models it: image blocks logStart..logStart+count-1
// on the good blocks of [start, end] from start, in pairs for the logical
// blocks pairFirst..pairLast.
struct Part {
  u32 start, end, logStart, count;
  u32 pairFirst = 1, pairLast = 0;  // none
};

// physical block -> image block, for one socket.
using Placement = std::map<u32, u32>;

bool IsBad(const std::vector<u32>& bad, u32 b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); }

void Place(Placement& out, const Part& p, const std::vector<u32>& bad, u32 image = ~0u) {
  u32 m = p.start;
  for (u32 n = 0; n < p.count; ++n) {
    const u32 log = p.logStart + n;
    if (log >= p.pairFirst && log <= p.pairLast) {
      if ((log - p.pairFirst) % 2 == 0)
        while (IsBad(bad, m) || IsBad(bad, m + 1)) m += 2;
    } else {
      while (IsBad(bad, m)) ++m;
    }
    out[m++] = image == ~0u ? log : image;
  }
}

std::vector<u8> ImageBlockPage(const Job& job, u32 block, u32 page) {
  const size_t bytes = job.geometry.pageBytes();
  const size_t at = (size_t(block) * job.geometry.pagesPerBlock + page) * bytes;
  std::vector<u8> p(bytes, 0xFF);
  if (at < job.image.size()) std::copy(job.image.begin() + at, job.image.begin() + std::min(job.image.size(), at + bytes), p.begin());
  return p;
}

// Each good block of the socket holds its placed image block or is erased.
void CheckSocket(const Job& job, const Result& r, int socket, const Placement& placed) {
  SCOPED_TRACE("socket " + std::to_string(socket));
  const auto& bad = job.sockets[socket - 1].factoryBad;
  for (u32 b = 0; b < job.geometry.blocks; ++b) {
    if (IsBad(bad, b)) continue;
    const auto it = placed.find(b);
    if (it == placed.end()) {
      EXPECT_TRUE(r.blockErased(socket, b)) << "block " << b << " is not erased";
      continue;
    }
    for (u32 pg = 0; pg < job.geometry.pagesPerBlock; ++pg) {
      if (r.page(socket, b, pg) != ImageBlockPage(job, it->second, pg)) {
        ADD_FAILURE() << "block " << b << " page " << pg << " is not image block " << it->second;
        break;
      }
    }
  }
}

Job PartitionJob(u32 scheme, u32 blocks, const std::vector<std::array<u32, 3>>& parts) {
  Job job;
  job.scheme = scheme;
  job.geometry = scheme_job::DefaultGeometry(blocks);
  job.badBlockMax = 8;
  job.image = scheme_job::MakeImage(job.geometry, blocks);
  job.settings["SMP Partition Number"] = u32(parts.size());
  for (size_t n = 0; n < parts.size(); ++n) {
    const std::string p = "SMP Partition " + std::to_string(n + 1);
    job.settings[p + " Start"] = parts[n][0] * kPpb;
    job.settings[p + " End"] = parts[n][1] * kPpb + kPpb - 1;
    job.settings[p + " Length"] = parts[n][2] * kPpb;
  }
  return job;
}

TEST(SkipPartitionJob, PartitionsOnEachSocketsGoodBlocks) {
  // Partitions 0-15 (12 image blocks), 20-39 (16), 40-63 (20); 16-19 lie
  // outside every partition. The settings may list them in any order.
  struct Case {
    const char* what;
    std::vector<std::array<u32, 3>> parts;
    std::vector<u32> disabled;  // reserves from the last setting down, then the outside blocks
  } cases[] = {
      {"ascending", {{0, 15, 12}, {20, 39, 16}, {40, 63, 20}},
       {63, 62, 61, 60, 39, 38, 37, 36, 15, 14, 13, 12, 16, 17, 18, 19}},
      {"descending", {{40, 63, 20}, {0, 15, 12}, {20, 39, 16}},
       {39, 38, 37, 36, 15, 14, 13, 12, 63, 62, 61, 60, 16, 17, 18, 19}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = PartitionJob(0x42, 64, c.parts);
    job.socket(1).factoryBad = {3};
    job.socket(2).factoryBad = {5, 22, 23};
    job.socket(3).factoryBad = {41, 50};
    const Result r = scheme_job::run(job);
    ASSERT_TRUE(r.passed()) << r.summary();
    EXPECT_TRUE(r.failures.empty()) << r.summary();
    EXPECT_EQ(r.programCount, 64u);
    EXPECT_EQ(r.sectorTableUpdates, 1u);
    std::vector<host::SectorEnableCall> want;
    for (u32 b : c.disabled) want.push_back({1, b, false});
    EXPECT_EQ(r.sectorEnableCalls, want);
    for (int s = 1; s <= 4; ++s) {
      Placement placed;
      for (const Part& p : {Part{0, 15, 0, 12}, Part{20, 39, 20, 16}, Part{40, 63, 40, 20}})
        Place(placed, p, job.sockets[s - 1].factoryBad);
      CheckSocket(job, r, s, placed);
      // Read-back of the partitions' image blocks.
      const auto& back = r.readBack[s - 1];
      ASSERT_EQ(back.size(), job.image.size());
      for (const auto& [phys, log] : placed) {
        const size_t bytes = job.geometry.blockBytes();
        EXPECT_TRUE(std::equal(back.begin() + log * bytes, back.begin() + (log + 1) * bytes, job.image.begin() + log * bytes))
            << "socket " << s << " read back of image block " << log;
      }
    }
  }
}

// Partitions are given in pages and taken as blocks: two whose blocks meet
// would share device blocks (partition 1's reserve cut would take partition
// 2's data blocks out of programming). Refused before anything is written.
TEST(SkipPartitionJob, PartitionsSharingBlocksAreRefused) {
  struct Case {
    const char* what;
    u32 scheme;
    const char* file;
    std::vector<std::array<u32, 3>> pages;  // Start, End, Length
  } cases[] = {
      {"pages 0-1279 and 640-1919", 0x42, "BBMgr_Skip_Partition", {{0, 1279, 768}, {640, 1919, 768}}},
      {"pages apart, block 10 shared", 0x42, "BBMgr_Skip_Partition", {{0, 650, 320}, {660, 1279, 320}}},
      {"descending, one inside the other", 0x42, "BBMgr_Skip_Partition", {{1280, 2559, 64}, {0, 4095, 64}}},
      {"pages 0-1279 and 640-1919", 0x78, "BBMgr_Skip_Partition_OMAP_boot", {{0, 1279, 768}, {640, 1919, 768}}},
      {"pages 0-1279 and 640-1919", 0x95, "BBMgr_Skip_Partition_NO_OMAP_boot", {{0, 1279, 768}, {640, 1919, 768}}},
      {"pages 0-1279 and 640-1919", 0xD7, "BBMgr_Skip_Partition_V21", {{0, 1279, 768}, {640, 1919, 768}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", scheme " + std::to_string(c.scheme));
    Job job = PartitionJob(c.scheme, 64, {});
    job.workSpaceBytes = u32(job.geometry.blockBytes());
    job.settings["SWP: Special Range Start Block"] = u32(40);
    job.settings["SWP: Special Range End Block"] = u32(41);
    job.settings["SMP Partition Number"] = u32(c.pages.size());
    for (size_t n = 0; n < c.pages.size(); ++n) {
      const std::string p = "SMP Partition " + std::to_string(n + 1);
      job.settings[p + " Start"] = c.pages[n][0];
      job.settings[p + " End"] = c.pages[n][1];
      job.settings[p + " Length"] = c.pages[n][2];
    }
    job.socket(2).factoryBad = {3};
    const Result r = scheme_job::run(job);
    ASSERT_EQ(r.errors.size(), 1u) << r.summary();
    EXPECT_EQ(r.errors[0].code, 553u);
    EXPECT_EQ(r.errors[0].file, c.file);
    EXPECT_EQ(r.errors[0].message, "Partition overlap.");
    for (const auto& o : r.operations) EXPECT_FALSE(o.ran) << scheme_job::OpName(o.op);
    for (int s = 1; s <= 4; ++s) CheckSocket(job, r, s, {});
  }
}

TEST(SkipPartitionJob, ShortPartitionFailsItsSocketOnly) {
  Job job = PartitionJob(0x42, 64, {{0, 31, 30}, {32, 63, 32}});
  job.socket(1).factoryBad = {40};  // no reserve in partition 2
  job.socket(2).factoryBad = {3, 7};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_TRUE(r.logged("Not enough blocks in partition 1 on DUT1 \n"));
  ASSERT_EQ(r.failures.size(), 1u) << r.summary();
  EXPECT_EQ(r.failures[0].op, AlgorithmTypes::READ);
  EXPECT_EQ(r.failures[0].mask, 0x8);
  EXPECT_TRUE(r.failed(1));
  for (int s = 2; s <= 4; ++s) {
    Placement placed;
    Place(placed, Part{0, 31, 0, 30}, job.sockets[s - 1].factoryBad);
    Place(placed, Part{32, 63, 32, 32}, job.sockets[s - 1].factoryBad);
    CheckSocket(job, r, s, placed);
  }
  for (u32 b = 0; b < 64; ++b)
    if (b != 40) {
      EXPECT_TRUE(r.blockErased(1, b)) << "failed socket, block " << b;
    }
}

TEST(SkipPartitionJob, OmapBootCopiesAndPartitions) {
  // Partition 1 = blocks 0-3 (boot copies of image block 0 on 0..2),
  // partition 2 = 4-63 with 56 image blocks; nothing outside.
  Job job = PartitionJob(0x78, 64, {{0, 3, 4}, {4, 63, 56}});
  job.workSpaceBytes = u32(job.geometry.blockBytes());
  job.socket(2).factoryBad = {1};
  job.socket(3).factoryBad = {1, 2};  // one reserve block in partition 1
  job.socket(4).factoryBad = {10, 11};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_TRUE(r.logged("Not enough blocks in partition 0 on DUT3 \n"));
  ASSERT_EQ(r.failures.size(), 1u) << r.summary();
  EXPECT_EQ(r.failures[0].mask, 0x2);
  for (int s : {1, 2, 4}) {
    Placement placed;
    Place(placed, Part{0, 3, 0, 3}, job.sockets[s - 1].factoryBad, 0);
    Place(placed, Part{4, 63, 4, 56}, job.sockets[s - 1].factoryBad);
    CheckSocket(job, r, s, placed);
  }
}

TEST(SkipPartitionJob, OmapWithoutWorkSpaceEndsTheJob) {
  Job job = PartitionJob(0x78, 64, {{0, 3, 4}, {4, 63, 56}});
  job.workSpaceBytes = u32(job.geometry.blockBytes()) - 1;
  const Result r = scheme_job::run(job);
  ASSERT_EQ(r.errors.size(), 1u) << r.summary();
  EXPECT_EQ(r.errors[0].code, 545u);
  EXPECT_EQ(r.errors[0].message, "Work Space not large enough, check Database !!!");
}

TEST(SkipPartitionJob, NoOmapLeavesOutsideBlocksUnwritten) {
  // Blocks 10-19 and 30-63 lie outside: the host's map keeps them, yet they
  // have no place on the devices.
  Job job = PartitionJob(0x95, 64, {{0, 9, 7}, {20, 29, 5}});
  job.socket(1).factoryBad = {2};
  job.socket(3).factoryBad = {20, 21, 22};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.passed()) << r.summary();
  std::vector<host::SectorEnableCall> want;
  for (u32 b : {29, 28, 27, 26, 25, 9, 8, 7}) want.push_back({1, b, false});
  EXPECT_EQ(r.sectorEnableCalls, want);
  for (int s = 1; s <= 4; ++s) {
    Placement placed;
    Place(placed, Part{0, 9, 0, 7}, job.sockets[s - 1].factoryBad);
    Place(placed, Part{20, 29, 20, 5}, job.sockets[s - 1].factoryBad);
    CheckSocket(job, r, s, placed);
  }
}

TEST(SkipPartitionJob, V21PairsInTheSpecialRange) {
  // Partition 0-99 with 90 image blocks and the special range 10-19;
  // partition 100-127 with 24.
  Job job = PartitionJob(0xD7, 128, {{0, 99, 90}, {100, 127, 24}});
  job.settings["SWP: Special Range Start Block"] = u32(10);
  job.settings["SWP: Special Range End Block"] = u32(19);
  job.socket(1).factoryBad = {3, 13};
  job.socket(2).factoryBad = {12, 13, 30, 101};
  // Five bad pairs and one block more: six bad blocks fit the reserve of
  // ten, the eleven blocks they take do not.
  job.socket(4).factoryBad = {11, 13, 15, 17, 19, 50};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_TRUE(r.logged("Not enough blocks in partition 0 on DUT4 \n"));
  ASSERT_EQ(r.failures.size(), 1u) << r.summary();
  EXPECT_EQ(r.failures[0].mask, 0x1);
  for (int s = 1; s <= 3; ++s) {
    Placement placed;
    Part first{0, 99, 0, 90};
    first.pairFirst = 10;
    first.pairLast = 19;
    Place(placed, first, job.sockets[s - 1].factoryBad);
    Place(placed, Part{100, 127, 100, 24}, job.sockets[s - 1].factoryBad);
    CheckSocket(job, r, s, placed);
  }
  // The worked example on socket 1.
  const auto& bad1 = job.sockets[0].factoryBad;
  Placement placed;
  Part first{0, 99, 0, 21};
  first.pairFirst = 10;
  first.pairLast = 19;
  Place(placed, first, bad1);
  std::vector<u32> phys(21);
  for (const auto& [p, l] : placed) phys[l] = p;
  EXPECT_EQ(phys, (std::vector<u32>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18, 19, 20, 21, 22, 23}));
}

TEST(SkipPartitionJob, MixedStyleBootAndFileSystem) {
  // 64 blocks, 8 bad at most: file system 48 blocks (image 4-51 from block
  // 8), blocks 52-63 not programmed.
  Job job;
  job.scheme = 0xCB;
  job.badBlockMax = 8;
  job.image = scheme_job::MakeImage(job.geometry, 64);
  job.socket(1).factoryBad = {1};
  job.socket(2).factoryBad = {9, 20};
  job.socket(3).factoryBad = {1, 2, 3, 4, 5};
  const Result r = scheme_job::run(job);
  ASSERT_TRUE(r.errors.empty()) << r.summary();
  EXPECT_TRUE(r.logged("Not enough blocks in partition 0 on skt 3 \n"));
  ASSERT_EQ(r.failures.size(), 1u) << r.summary();
  EXPECT_EQ(r.failures[0].mask, 0x2);
  for (int s : {1, 2, 4}) {
    Placement placed;
    Place(placed, Part{0, 7, 0, 4}, job.sockets[s - 1].factoryBad);
    Place(placed, Part{8, 63, 4, 48}, job.sockets[s - 1].factoryBad);
    CheckSocket(job, r, s, placed);
  }
}

TEST(SkipPartitionJob, Block0OnlyProgramsBlock0) {
  struct Case {
    const char* name;
    bool lastEnabled;  // the host's program map for the device's last block
    std::array<std::vector<u32>, 4> bad;
    std::vector<u32> programmed;  // image blocks, Skip-placed
    bool error40;                 // the last block's place lies past the device
  } cases[] = {
      {"bad blocks, the host leaves out the last block", false, {{{}, {5}, {2, 9}, {}}}, {0}, false},
      // The last block keeps the host's enable.
      {"clean devices, the host enables the last block", true, {}, {0, 63}, false},
      {"bad blocks, the host enables the last block", true, {{{}, {5}, {}, {}}}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    job.scheme = 0xD1;
    job.image = scheme_job::MakeImage(job.geometry, 64);
    for (int s = 1; s <= 4; ++s) job.socket(s).factoryBad = c.bad[s - 1];
    job.host = [&c](host::Host& h) { h.setSectorEnabled(1, 63, c.lastEnabled); };
    const Result r = scheme_job::run(job);
    if (c.error40) {
      ASSERT_EQ(r.errors.size(), 1u) << r.summary();
      EXPECT_EQ(r.errors[0].code, 40u);
      EXPECT_TRUE(r.op(scheme_job::Op::Program)->fatal);
      continue;
    }
    ASSERT_TRUE(r.passed()) << r.summary();
    EXPECT_EQ(r.readCount, 62u);
    for (int s = 1; s <= 4; ++s) {
      Placement placed;
      for (u32 l : c.programmed) {
        u32 good = 0;
        for (u32 b = 0; b < 64; ++b) {
          if (IsBad(c.bad[s - 1], b)) continue;
          if (good++ == l) {
            placed[b] = l;
            break;
          }
        }
      }
      CheckSocket(job, r, s, placed);
    }
  }
}

}  // namespace
