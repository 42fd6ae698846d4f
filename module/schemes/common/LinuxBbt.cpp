#include "LinuxBbt.h"

#include <cstring>

namespace linux_bbt {

namespace {

constexpr u8 kMain[kPatternBytes] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF};
constexpr u8 kMirror[kPatternBytes] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xFF};

}  // namespace

const u8* Pattern(Copy copy) { return copy == MAIN ? kMain : kMirror; }

void PutPattern(u8* at, Copy copy, u32 n) { std::memcpy(at, Pattern(copy), n < kPatternBytes ? n : kPatternBytes); }

bool HasPattern(const u8* at, Copy copy, u32 n) {
  return std::memcmp(at, Pattern(copy), n < kPatternBytes ? n : kPatternBytes) == 0;
}

u32 AreaEnd(const Placement& p) { return p.capacity ? ByteAt(p, p.capacity - 1) + 1 : 0; }

void FillGood(u8* page, const Placement& p) {
  if (p.kind == Placement::FLAT) {
    std::memset(page, 0xFF, p.capacity);
    return;
  }
  for (u32 k = 0; k < p.capacity; k += kSectorData) {
    const u32 n = p.capacity - k < kSectorData ? p.capacity - k : kSectorData;
    std::memset(page + ByteAt(p, k), 0xFF, n);
  }
}

bool ClearBlock(u8* page, const Placement& p, u32 b) {
  if (b < p.first_block) return false;
  const u32 k = (b - p.first_block) / 4;
  if (k >= p.capacity) return false;
  page[ByteAt(p, k)] &= static_cast<u8>(~(3u << (2 * ((b - p.first_block) % 4))));
  return true;
}

void ClearListed(u8* page, const Placement& p, const BadBlockMgr& mgr, int dut) {
  const BadBlockMgr::BadBlkTable* list = mgr.m_bad_blk_list[dut];
  if (list == nullptr) return;
  for (u32 i = 0; i < mgr.m_bad_blk_listed[dut]; ++i) ClearBlock(page, p, list[i].block);
}

void MarkBad(const u8* page, const Placement& p, u32 dev_blocks, int dut, u8* masks) {
  ForEachBad(page, p, dev_blocks, [&](u32 b) { masks[b] = static_cast<u8>(masks[b] | 1u << dut); });
}

void SwapPairs(u8* page, u32 len) {
  for (u32 k = 0; k + 1 < len; k += 2) {
    const u8 t = page[k];
    page[k] = page[k + 1];
    page[k + 1] = t;
  }
}

void CodeSectors(u8* page, u32 sectors, SectorCode code) {
  for (u32 i = 0; i < sectors; ++i) code(page, kSectorBytes * i);
}

}  // namespace linux_bbt
