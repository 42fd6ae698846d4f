// The MTK FTL engine's block mapping with FMD 4.x: each socket's logical
// (image) blocks placed on physical blocks around its bad blocks, the code
// partitions by the skip rule or one after another, the file-system area in
// 256-block regions with a pattern block each.
//
// Everything here is worked out from its inputs alone; the scheme reads the
// settings and the image, posts a socket's failure line and reports the
// socket failed.
#pragma once

#include <string>
#include <vector>

#include "types.h"

namespace mtk_ftl {

constexpr u32 kUnmapped = 0xFFFFFFFF;
// Blocks of one file-system region, and those of them that can hold data.
constexpr u32 kRegionBlocks = 256;
constexpr u32 kRegionDataBlocks = 244;

// One socket's listed bad blocks, ascending.
class BadBlocks {
 public:
  explicit BadBlocks(std::vector<u32> listed);
  bool Listed(u64 b) const;
  // Listed blocks b with lo <= b <= hi.
  u32 CountIn(u64 lo, u64 hi) const;
  // The j-th good block at or above lo (j = 0: the first).
  u64 Skip(u64 j, u64 lo = 0) const;
  // The first good block at or above x.
  u64 FirstGood(u64 x) const;

 private:
  std::vector<u32> listed_;
};

struct Partition {
  u32 start;
  u32 size;
  u32 attribute;
  u32 maxBlocks;
};

// What the FMD 4.x mapping reads. format: "Feature set" bits 0-1. code: the
// N code partitions. fsStartL: the logical first file-system block (the
// device's block count without a file system). table: the image block
// table's D entries T(i), the file-system positions of the data blocks.
struct Fmd4Layout {
  u32 format = 0;
  u32 deviceBlocks = 0;
  std::vector<Partition> code;
  u32 fsStartL = 0;
  bool hasFs = false;
  u32 fsStartP = 0;
  u32 regions = 0;
  std::vector<u32> table;
  // Skip-mapped code blocks at or past this logical block are left
  // unmapped (they lie past the program range and are never written); 0 =
  // the device's block count.
  u32 skipLimit = 0;
  // Skip-mapped code blocks from this logical block on (up to skipLimit)
  // are off in the program map: they get their block for the record (a
  // block-map page lists them) but are not held against the file-system
  // start, and one past the device stays unmapped. 0 = none.
  u32 unprogrammedFrom = 0;
};

// One socket's maps: map[logical] = physical block or kUnmapped;
// badInRegion[r] the listed bad blocks of region r. failure, when not empty,
// is the event line of the reason the socket fails (its blocks placed before
// the failure stay in map).
struct SocketMap {
  std::vector<u32> map;
  std::vector<u32> badInRegion;
  std::string failure;
};

// dut: the socket's number as its lines show it ("DUT%d").
SocketMap Fmd4MapBlocks(const Fmd4Layout& layout, const BadBlocks& bad, int dut);

}  // namespace mtk_ftl
