// The MTK FTL engine's block mapping with FMD 5.0: the image carries the
// reference block numbers (its block table for the code partitions, a block
// list per file-system region); each socket steps over its own bad blocks
// and takes replacements for bad file-system blocks from the reserved
// entries of the same group, recording each replacement for the region's
// mapping table.
//
// Everything here is worked out from its inputs alone; the scheme reads the
// image (and checks its numbers) and posts the socket's failure lines.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "MtkFtlMap.h"
#include "types.h"

namespace mtk_ftl {

// Groups a region's block list may name.
constexpr u32 kMaxGroups = 8;
// Bytes of the region header before the block list.
constexpr u32 kRegionHeaderBytes = 48;

// One file-system region as the image describes it (page 0 of its first
// block: the header words, then the block list). entries[e]: bits 8-31 the
// block, bits 0-7 the group.
struct Fmd5Region {
  u32 firstBlock = 0;  // logical
  u32 mapBlkOffset = 0;
  u32 groupNum = 0;
  u32 physicalBlkNum = 0;
  u32 dataBlkNum = 0;
  u32 rvdBlkStartAddr = 0;
  u32 rvdBlkStartLogAddr = 0;
  u32 mappingTableSize = 0;
  bool firstDisk = false;
  std::vector<u32> entries;

  u32 MapBlock() const { return firstBlock + mapBlkOffset; }
  // The header's first problem for a device of deviceBlocks blocks, named
  // by its field ("" when sound): the advance past the device, GroupNum 0
  // or above kMaxGroups, an entry past the device or of a group not below
  // GroupNum, too few entries for the data blocks, the reserve start past
  // the list or among the data blocks' entries, a mapping table shorter
  // than its counters or than the data blocks' rows need, or longer than
  // blockMainBytes.
  std::string Problem(u32 deviceBlocks, u64 blockMainBytes) const;
};

// One replacement: the bad data block's index in its region, the group it
// was replaced from, and the row of the reserved entry (plus one).
struct RemapRecord {
  u8 region;
  u16 dataIndex;
  u8 group;
  u16 rowPlus1;
  u16 row;
};

// T(i): entry i of the image's block table; false when the image holds no
// such entry.
using BlockTable = std::function<bool(u64 i, u32* value)>;

struct Fmd5Layout {
  u32 deviceBlocks = 0;
  std::vector<Partition> code;  // the N code partitions
  // The start of the partition table's slot 3 (whether or not it is a code
  // partition); kUnmapped when there is none.
  u32 start3 = kUnmapped;
  BlockTable table;
  bool hasFs = false;
  u32 fsStartP = 0;
  std::vector<Fmd5Region> regions;  // every region of every disk, in order
  u32 maxRemaps = 0;
};

// One socket's maps: map[logical] = physical block, fileIdx[logical] = the
// block table position it came from (code partitions 1 on), kUnmapped
// elsewhere; the replacements in order. failures: the event lines of the
// reasons the socket fails, in order; stopped when one of them ended the
// mapping.
struct Fmd5SocketMap {
  std::vector<u32> map;
  std::vector<u32> fileIdx;
  std::vector<RemapRecord> remaps;
  std::vector<std::string> failures;
  bool stopped = false;
};

// dut: the socket's number as its lines show it ("DUT%d").
Fmd5SocketMap Fmd5MapBlocks(const Fmd5Layout& layout, const BadBlocks& bad, int dut);

// Page p of region `index`'s map block: the table bytes p M to (p + 1) M - 1
// (M = mainBytes) at main offset 0. For each of the socket's replacements in
// the region, in order, the u16 row at table byte 2 x data index and the u16
// row + 1 at table byte mappingTableSize - 16 + 2 x group, each written only
// where it lies wholly in this page and in the table. false (nothing
// written) for a page at or past the table's end.
bool MakeMappingTablePage(u8* page, u32 mainBytes, u32 p, const Fmd5Region& region, u32 index,
                          const std::vector<RemapRecord>& remaps);

}  // namespace mtk_ftl
