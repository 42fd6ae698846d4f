#include "MtkFtlFmd5.h"

#include <algorithm>

namespace mtk_ftl {
namespace {

std::string N(u64 v) { return std::to_string(v); }
std::string N(int v) { return std::to_string(v); }

u32 BlockOf(u32 entry) { return entry >> 8; }
u32 GroupOf(u32 entry) { return entry & 0xFF; }

}  // namespace

std::string Fmd5Region::Problem(u32 deviceBlocks, u64 blockMainBytes) const {
  if (u64{firstBlock} + mapBlkOffset + dataBlkNum >= deviceBlocks) return "MapBlkOffset/DataBlknum";
  if (groupNum == 0 || groupNum > kMaxGroups) return "GroupNum";
  if (physicalBlkNum < dataBlkNum || physicalBlkNum == 0) return "PhysicalBlkNum";
  // Reserved entries among the data blocks' would be handed out twice.
  if (rvdBlkStartAddr > physicalBlkNum || rvdBlkStartAddr < dataBlkNum) return "RvdBlkStartAddr";
  if (mappingTableSize < 16 || u64{dataBlkNum} * 2 > mappingTableSize - 16 || mappingTableSize > blockMainBytes)
    return "mapping_table_size";
  if (entries.size() < physicalBlkNum) return "block list";
  for (u32 e = 0; e < physicalBlkNum; ++e) {
    if (BlockOf(entries[e]) >= deviceBlocks) return "block list entry " + N(u64{e});
    if (GroupOf(entries[e]) >= groupNum) return "group of block list entry " + N(u64{e});
  }
  return "";
}

Fmd5SocketMap Fmd5MapBlocks(const Fmd5Layout& L, const BadBlocks& bad, int dut) {
  Fmd5SocketMap out;
  const u32 d = L.deviceBlocks;
  out.map.assign(d, kUnmapped);
  out.fileIdx.assign(d, kUnmapped);
  const auto stop = [&](std::string line) {
    out.failures.push_back(std::move(line));
    out.stopped = true;
  };
  const auto put = [&](u64 log, u64 phys) {
    if (phys >= d) {
      stop("Not enough good blocks on DUT" + N(dut) + ", block " + N(phys) + " is past the device end \n");
      return false;
    }
    if (log >= d) {
      stop("Logical block " + N(log) + " is past the device end on DUT" + N(dut) + " \n");
      return false;
    }
    out.map[log] = static_cast<u32>(phys);
    return true;
  };

  // Partition 0 by the skip rule; the others from the block table, from the
  // entry after partition 0's last block on.
  const u32 n = static_cast<u32>(L.code.size());
  if (n > 0) {
    const Partition& p0 = L.code[0];
    for (u64 b = p0.start; b < u64{p0.start} + p0.size; ++b)
      if (!put(b, bad.Skip(b - p0.start))) return out;
  }
  if (n > 1) {
    const u64 last0 = u64{L.code[0].start} + L.code[0].size - 1;
    const u32 target = L.code[0].size && last0 < d ? out.map[last0] : kUnmapped;
    u64 idx = 0;
    bool found = false;
    u32 v = 0;
    for (u64 i = 0; target != kUnmapped && L.table(i, &v); ++i)
      if (v == target) {
        idx = i + 1;
        found = true;
        break;
      }
    if (!found) {
      stop("No block table entry holds block " + N(u64{target}) + " on DUT" + N(dut) + " \n");
      return out;
    }
    for (u32 k = 1; k < n; ++k) {
      const Partition& prev = L.code[k - 1];
      if (k >= 2 && prev.maxBlocks) {
        const u32 first = prev.start < d ? out.fileIdx[prev.start] : kUnmapped;
        if (prev.size == 0 || first == kUnmapped) {
          stop("Partition " + N(u64{k}) + " follows a partition with no block on DUT" + N(dut) + " \n");
          return out;
        }
        idx = u64{first} + prev.maxBlocks;
      }
      if (u64{prev.start} + prev.size == L.start3) idx += 5;
      const Partition& part = L.code[k];
      u64 first = idx;
      for (u64 b = part.start; b < u64{part.start} + part.size; ++b) {
        for (;; ++idx) {
          if (!L.table(idx, &v)) {
            stop("The block table ends before partition " + N(u64{k}) + " is placed on DUT" + N(dut) + " \n");
            return out;
          }
          if (!bad.Listed(v)) break;
        }
        if (b == part.start) first = idx;
        if (part.maxBlocks && idx >= first + part.maxBlocks) {
          stop("Partition " + N(u64{k}) + " exceeds its Max Blks on DUT" + N(dut) + " \n");
          return out;
        }
        if (!put(b, v)) return out;
        out.fileIdx[b] = static_cast<u32>(idx);
        ++idx;
      }
    }
  }
  if (!L.hasFs) return out;

  // The regions: data blocks from their entries, bad ones replaced from the
  // reserved entries of their group; the map block from the top of the list.
  for (u32 c = 0; c < L.regions.size(); ++c) {
    const Fmd5Region& r = L.regions[c];
    u32 rvd[kMaxGroups];
    std::fill(rvd, rvd + kMaxGroups, r.rvdBlkStartAddr);
    const u32 mapBlk = r.MapBlock();
    for (u32 u = 0; u < r.dataBlkNum; ++u) {
      const u32 g = GroupOf(r.entries[u]);
      u32 blk = BlockOf(r.entries[u]);
      while (bad.Listed(blk)) {
        while (rvd[g] < r.physicalBlkNum && GroupOf(r.entries[rvd[g]]) != g) ++rvd[g];
        if (rvd[g] >= r.physicalBlkNum) {
          stop("Found too many bad blocks on DUT" + N(dut) + ", no reserved block of group " + N(u64{g}) +
               " left in FS region " + N(u64{c}) + " \n");
          return out;
        }
        if (out.remaps.size() >= L.maxRemaps) {
          stop("Too many FS remap records on DUT" + N(dut) + " \n");
          return out;
        }
        blk = BlockOf(r.entries[rvd[g]]);
        const u32 row = rvd[g] / r.groupNum;
        out.remaps.push_back({static_cast<u8>(c), static_cast<u16>(u), static_cast<u8>(g),
                              static_cast<u16>(row + 1), static_cast<u16>(row)});
        ++rvd[g];
      }
      if (!put(u64{mapBlk} + 1 + u, blk)) return out;
      if (r.firstDisk && u == 0 && blk < L.fsStartP)
        out.failures.push_back("FS Image start after " + N(u64{L.fsStartP}) + ", on DUT" + N(dut) + ", currently " +
                               N(u64{blk}) + " \n");
    }
    // Never below the next reserved entry of group 0, bad entries included.
    for (long long j = static_cast<long long>(r.physicalBlkNum) - 1;;) {
      if (static_cast<long long>(rvd[0]) >= j) {
        out.failures.push_back("Found too many bad blocks on DUT" + N(dut) + ", Can not allocate FS remap block \n");
        break;
      }
      const u32 e = r.entries[static_cast<size_t>(j--)];
      if (bad.Listed(BlockOf(e))) continue;
      if (GroupOf(e) == 0) {
        put(mapBlk, BlockOf(e));
        break;
      }
    }
  }
  return out;
}

bool MakeMappingTablePage(u8* page, u32 mainBytes, u32 p, const Fmd5Region& region, u32 index,
                          const std::vector<RemapRecord>& remaps) {
  const u64 base = u64{p} * mainBytes;
  const u64 size = region.mappingTableSize;
  if (mainBytes == 0 || base >= size) return false;
  const auto put16 = [&](u64 at, u32 v) {
    if (at < base || at + 2 > base + mainBytes || at + 2 > size) return;
    page[at - base] = static_cast<u8>(v);
    page[at - base + 1] = static_cast<u8>(v >> 8);
  };
  for (const RemapRecord& r : remaps) {
    if (r.region != index) continue;
    put16(u64{r.dataIndex} * 2, r.row);
    if (size >= 16 && r.group < kMaxGroups) put16(size - 16 + u64{r.group} * 2, r.rowPlus1);
  }
  return true;
}

}  // namespace mtk_ftl
