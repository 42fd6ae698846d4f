// Whole jobs of the MTK FTL schemes as the tests check them: job set-up
// helpers, a socket's expected blocks, the built pages' layouts worked out
// plainly, and the check of a socket's device against them.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/scheme_job.h"
#include "mtk_model.h"

namespace mtk_job {

using mtk_model::Bytes;
using mtk_model::Le32;
using mtk_model::PutLe32;
using scheme_job::Job;
using scheme_job::Result;

inline constexpr u32 kNone = 0xFFFFFFFF;
inline constexpr u32 kMain = 2048, kSpare = 64, kPages = 32;

inline nand::Geometry Geometry(u32 blocks) {
  nand::Geometry g = scheme_job::DefaultGeometry(blocks);
  g.pagesPerBlock = kPages;
  return g;
}

inline u8* ImagePage(Bytes& image, const nand::Geometry& g, u32 block, u32 page) {
  return image.data() + (size_t(block) * g.pagesPerBlock + page) * g.pageBytes();
}

// The image: random main bytes and random spare bytes (spare byte 0, where
// the scan looks for marks, left 0xFF).
inline Bytes RandomImage(const nand::Geometry& g, u32 blocks, u32 seed) {
  Bytes image = scheme_job::MakeImage(g, blocks, seed);
  u32 x = seed * 7919u + 13;
  for (size_t p = 0; p < image.size() / g.pageBytes(); ++p)
    for (u32 i = 1; i < g.spareBytes; ++i) {
      x = x * 1103515245u + 12345u;
      image[p * g.pageBytes() + g.mainBytes + i] = u8(x >> 16);
    }
  return image;
}

inline void SwapPairs(Bytes& b) {
  for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
}

inline void Setting(Job& job, const std::string& name, u32 v) { job.settings[name] = v; }

struct Part {
  u32 start, size, attribute, maxBlocks;
};

inline void Partitions(Job& job, const std::vector<Part>& parts) {
  Setting(job, "Max Partitions", u32(parts.size()));
  for (size_t d = 0; d < parts.size(); ++d) {
    const std::string p = "MTK Partition " + std::to_string(d) + " ";
    Setting(job, p + "Start", parts[d].start);
    Setting(job, p + "Size", parts[d].size);
    Setting(job, p + "Attribute", parts[d].attribute);
    Setting(job, p + "Max Blks", parts[d].maxBlocks);
  }
}

// A socket as the test expects it: the physical block of each programmed
// logical block, and the recorded block of a logical block (the block map,
// or the block table position with FMD 5.0).
struct SocketModel {
  std::map<u32, u32> phys;
  std::map<u32, u32> recorded;
  u32 Phys(u32 l) const { return phys.count(l) ? phys.at(l) : kNone; }
  u32 Rec(u32 l) const { return recorded.count(l) ? recorded.at(l) : kNone; }
};

// A built page: its main bytes from the image page with the fields written,
// and the spare form it takes.
enum class SpareForm { kBare, kMeta, kData };
struct Built {
  Bytes page;
  SpareForm form = SpareForm::kMeta;
  u32 value = 0;
};

using Builder = std::function<std::optional<Built>(int socket, u32 log, u32 pg, const Bytes& imagePage)>;

// Socket n's devices hold each programmed logical block's pages (built or
// the image's) on its block, every other good block erased.
inline void CheckDevice(const Result& r, const Job& job, int n, const SocketModel& m, const Builder& build, int layout,
                 bool writeValue, u32 dataSectors = 4) {
  SCOPED_TRACE("socket " + std::to_string(n));
  const nand::Geometry& g = job.geometry;
  std::set<u32> used;
  for (const auto& [log, phys] : m.phys) {
    ASSERT_TRUE(used.insert(phys).second) << "two logical blocks on block " << phys;
    for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
      const size_t at = (size_t(log) * g.pagesPerBlock + pg) * g.pageBytes();
      Bytes want(g.pageBytes(), 0xFF);
      if (at < job.image.size()) want.assign(job.image.begin() + long(at), job.image.begin() + long(at + g.pageBytes()));
      // A 16-bit device's pages are built in the target's byte order: each
      // bus word's two bytes swapped before and after.
      const bool wide = g.busWidth == 16;
      if (wide) SwapPairs(want);
      if (std::optional<Built> b = build(n, log, pg, want)) {
        want = b->page;
        if (b->form != SpareForm::kBare) {
          const Bytes before(want.begin() + g.mainBytes, want.end());
          const Bytes spare = mtk_model::RefSpare(want.data(), g.mainBytes, before, layout,
                                                  b->form == SpareForm::kData, b->value, writeValue, dataSectors);
          std::copy(spare.begin(), spare.end(), want.begin() + g.mainBytes);
        }
      }
      if (wide) SwapPairs(want);
      EXPECT_EQ(r.page(n, phys, pg), want) << "logical " << log << " on block " << phys << ", page " << pg;
    }
  }
  const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
  for (u32 b = 0; b < g.blocks; ++b) {
    if (used.count(b) || std::count(bad.begin(), bad.end(), b)) continue;
    EXPECT_TRUE(r.blockErased(n, b)) << "block " << b << " written";
  }
}

// The logical blocks that the program map leaves enabled (the last call per
// block decides; the host starts with every block enabled).
inline std::set<u32> Enabled(const Result& r, u32 blocks) {
  std::vector<bool> on(blocks, true);
  for (const host::SectorEnableCall& c : r.sectorEnableCalls)
    if (c.op == 1 && c.block < blocks) on[c.block] = c.enable;
  std::set<u32> out;
  for (u32 b = 0; b < blocks; ++b)
    if (on[b]) out.insert(b);
  return out;
}

inline std::set<u32> Blocks(std::initializer_list<std::pair<u32, u32>> ranges) {
  std::set<u32> out;
  for (const auto& [from, to] : ranges)
    for (u32 b = from; b <= to; ++b) out.insert(b);
  return out;
}

// Runs the job and checks it passed, the blocks left enabled, the commits
// and every socket's device.
inline Result ExpectJob(const Job& job, const std::set<u32>& enabled, u32 commits, SocketModel (*model)(int),
                 const Builder& pages, int layout, bool writeValue, u32 dataSectors = 4) {
  const Result r = scheme_job::run(job);
  EXPECT_TRUE(r.passed()) << r.summary();
  if (!r.passed()) return r;
  EXPECT_EQ(r.failedSockets, 0) << r.summary();
  EXPECT_EQ(Enabled(r, job.geometry.blocks), enabled);
  EXPECT_EQ(r.sectorTableUpdates, commits);
  for (int n = 1; n <= 4; ++n) CheckDevice(r, job, n, model(n), pages, layout, writeValue, dataSectors);
  // Read goes over the program range through the same maps: each
  // programmed logical block reads back as its block holds it.
  EXPECT_EQ(r.readCount, r.programCount);
  const nand::Geometry& g = job.geometry;
  for (int n = 1; n <= 4; ++n) {
    const std::vector<u8>& back = r.readBack[size_t(n - 1)];
    for (const auto& [log, phys] : model(n).phys)
      for (u32 pg = 0; pg < g.pagesPerBlock; ++pg) {
        const size_t at = (size_t(log) * g.pagesPerBlock + pg) * g.pageBytes();
        if (at + g.pageBytes() > back.size()) break;
        EXPECT_EQ(Bytes(back.begin() + long(at), back.begin() + long(at + g.pageBytes())), r.page(n, phys, pg))
            << "socket " << n << " read of logical " << log << ", page " << pg;
      }
  }
  return r;
}

// ---- the pages, worked from their layouts --------------------------------------------

inline void Put32(Bytes& p, u32 at, u32 v) { PutLe32(p.data() + at, v); }

inline Bytes Header(Bytes p) {
  const char text[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";
  std::copy(text, text + 31, p.begin());
  return p;
}

// The space page: the count at 4, ten three-word records from 8 (the
// given ones, then zeros), the four words at 128, zeros from 144 to 267,
// the sum of the 67 words before it at 268.
inline Bytes SpacePage(Bytes p, u32 count, const std::vector<std::array<u32, 3>>& records, const std::array<u32, 4>& extra) {
  Put32(p, 4, count);
  for (u32 k = 0; k < 10; ++k)
    for (u32 f = 0; f < 3; ++f) Put32(p, 8 + 12 * k + 4 * f, k < records.size() ? records[k][f] : 0);
  for (u32 w = 0; w < 4; ++w) Put32(p, 128 + 4 * w, extra[w]);
  std::fill(p.begin() + 144, p.begin() + 268, 0);
  u32 sum = 0;
  for (u32 w = 0; w < 67; ++w) sum += Le32(p.data() + 4 * w);
  Put32(p, 268, sum);
  return p;
}

// The list page: entry k's block at 16k + 8 (the given ones, then zeros;
// entry `kept` left alone), "ENFB" in the entries of enfb, the count at 160.
inline Bytes ListPage(Bytes p, const std::vector<u32>& blocks, const std::set<u32>& enfb, u32 count, int kept = -1) {
  for (u32 k = 0; k < 10; ++k)
    if (int(k) != kept) Put32(p, 16 * k + 8, k < blocks.size() ? blocks[k] : 0);
  for (u32 k : enfb) std::copy_n("ENFB", 4, p.begin() + 16 * k + 12);
  Put32(p, 160, count);
  return p;
}

// Eight boot records: low 16 bits of the block of logical start0 + k at
// 0x32 + 2(k - 1) while below start1; with an Ex-Header record, the u32 at
// 0x18 XORed with its 32 words.
inline Bytes BootHeader(Bytes p, const SocketModel& m, u32 start0, u32 start1, const Bytes* ex) {
  u32 fold = 0;
  if (ex)
    for (u32 w = 0; w < 32; ++w) fold ^= Le32(ex->data() + 4 * w);
  for (u32 r = 0; r < 8; ++r) {
    if (ex) Put32(p, 64 * r + 0x18, Le32(p.data() + 64 * r + 0x18) ^ fold);
    for (u32 k = 1; k <= 6; ++k) {
      const u32 v = start0 + k < start1 ? m.Phys(start0 + k) & 0xFFFF : 0;
      p[64 * r + 0x32 + 2 * (k - 1)] = u8(v);
      p[64 * r + 0x33 + 2 * (k - 1)] = u8(v >> 8);
    }
  }
  return p;
}

// A file-system region's page 0: the header words from 0, the block list
// entries (block, group) from 48.
inline void Region(Bytes& image, const nand::Geometry& g, u32 block, const std::vector<u32>& words,
            const std::vector<std::pair<u32, u32>>& entries) {
  u8* p = ImagePage(image, g, block, 0);
  for (size_t w = 0; w < words.size(); ++w) PutLe32(p + 4 * w, words[w]);
  for (size_t e = 0; e < entries.size(); ++e) PutLe32(p + 48 + 4 * e, entries[e].first << 8 | entries[e].second);
}

// A region pattern page: 12 + the region's bad blocks at 0x40 and 0x140,
// data spare with that value.
inline Built PatternPage(Bytes p, u32 badInRegion) {
  Built b{std::move(p)};
  b.value = 12 + badInRegion;
  Put32(b.page, 0x40, b.value);
  Put32(b.page, 0x140, b.value);
  b.form = SpareForm::kData;
  return b;
}

}  // namespace mtk_job
