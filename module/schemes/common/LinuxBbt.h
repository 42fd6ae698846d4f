// Linux-style bad-block table pages, the table the target's MTD layer or
// boot loader reads instead of scanning every block: two bits per device
// block (block b in byte b / 4, bits 2 (b mod 4) and 2 (b mod 4) + 1; 11 =
// good, 00 = bad), found by a signature ("Bbt0" main, "1tbB" mirror, then
// version 1 and 0xFF 0xFF; a scheme stores the first 4, 6, 7 or 8 bytes of
// it). Read back, any code but 11 is bad: the target stores blocks it wore
// out as 10.
//
// Placement of the bitmap in the page: flat (bitmap byte k at page byte
// k), or in 528-byte sectors / chunks of 512 data and 16 spare bytes
// (bitmap byte k at 528 (k / 512) + k mod 512), from a first block on (a
// chunk of 512 bytes covers 2048 blocks). The schemes add their codes over
// the sectors (SectorCode) and their 16-bit byte-pair rules (SwapPairs).
#pragma once

#include "BadBlockMgr.h"
#include "types.h"

namespace linux_bbt {

enum Copy { MAIN, MIRROR };

constexpr u32 kPatternBytes = 8;  // the longest form: "Bbt0" 01 FF FF FF
// The signature of a copy, kPatternBytes long.
const u8* Pattern(Copy copy);
// The first n (at most kPatternBytes) signature bytes of the copy at `at`.
void PutPattern(u8* at, Copy copy, u32 n);
bool HasPattern(const u8* at, Copy copy, u32 n);

struct Placement {
  enum Kind { FLAT, SECTORS_528 };
  Kind kind = FLAT;
  u32 capacity = 0;     // bitmap bytes the page area holds
  u32 first_block = 0;  // block of bits 0-1 of bitmap byte 0
};

constexpr u32 kSectorBytes = 528;
constexpr u32 kSectorData = 512;

// Page offset of bitmap byte k.
inline u32 ByteAt(const Placement& p, u32 k) {
  return p.kind == Placement::FLAT ? k : kSectorBytes * (k / kSectorData) + k % kSectorData;
}
// Highest page offset the bitmap reaches, plus one.
u32 AreaEnd(const Placement& p);

// Bitmap bytes set to 0xFF (every block good).
void FillGood(u8* page, const Placement& p);
// Clears block b's code; false when b lies outside the area.
bool ClearBlock(u8* page, const Placement& p, u32 b);
// Clears the code of every block on DUT dut's list inside the area.
void ClearListed(u8* page, const Placement& p, const BadBlockMgr& mgr, int dut);

// Calls bad(b) for each block of the area below dev_blocks whose code is
// not 11.
template <class Fn>
void ForEachBad(const u8* page, const Placement& p, u32 dev_blocks, Fn bad) {
  for (u32 k = 0; k < p.capacity; ++k) {
    const u8 v = page[ByteAt(p, k)];
    if (v == 0xFF) continue;
    for (u32 j = 0; j < 4; ++j) {
      const u64 b = u64(p.first_block) + 4ull * k + j;
      if (b >= dev_blocks) return;
      if (((v >> (2 * j)) & 3u) != 3u) bad(static_cast<u32>(b));
    }
  }
}
// Bit dut set in masks[b] (one byte per device block) for each bad block
// the page's bitmap lists.
void MarkBad(const u8* page, const Placement& p, u32 dev_blocks, int dut, u8* masks);

// Bytes 2k and 2k + 1 exchanged for 2k + 1 < len (16-bit bus order).
void SwapPairs(u8* page, u32 len);

// A sector code: computes the code of the sector at page + offset and stores
// it where the scheme keeps it.
using SectorCode = void (*)(u8* page, u32 offset);
// The code of sectors 0 .. sectors - 1, each kSectorBytes on.
void CodeSectors(u8* page, u32 sectors, SectorCode code);

}  // namespace linux_bbt
