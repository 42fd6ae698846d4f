// The paired table scheme's layout as the tests compute it on their own:
// the sector code bit by bit (GF(2^13) with x^13 + x^4 + x^3 + x + 1, t = 8,
// generator 0x115F914E07B0C138741C5C4FB23 of degree 104), the pair
// placement, and the page a table page must become.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "types.h"

namespace partition_test {

// g(x) without its x^104 term, as coefficients 0-63 and 64-103.
inline std::array<u64, 2> TableGenerator() {
  const std::string hex = "115F914E07B0C138741C5C4FB23";
  std::array<u64, 2> g{};
  u32 bit = 0;
  for (size_t i = hex.size(); i-- > 0;) {
    const char c = hex[i];
    const u64 v = static_cast<u64>(c <= '9' ? c - '0' : c - 'A' + 10);
    for (u32 k = 0; k < 4; ++k, ++bit)
      if (bit < 104 && (v >> k & 1)) g[bit / 64] |= u64{1} << (bit % 64);
  }
  return g;
}

// r(x) = m(x) x^104 mod g(x), one register step per message bit: message
// bytes in order, each from bit 0 up, the first bit the highest power;
// feedback = bit XOR r_103, r = r x mod x^104, then r += g when fed back.
// ECC byte q bit n = r_(8q + n).
inline std::array<u8, 13> BitSerialParity(const u8* msg, size_t n) {
  static const std::array<u64, 2> g = TableGenerator();
  constexpr u64 kHighMask = (u64{1} << 40) - 1;  // r_64 .. r_103
  u64 lo = 0, hi = 0;
  for (size_t i = 0; i < n; ++i) {
    for (u32 b = 0; b < 8; ++b) {
      const bool feedback = ((msg[i] >> b & 1) != 0) != ((hi >> 39 & 1) != 0);
      hi = (hi << 1 | lo >> 63) & kHighMask;
      lo <<= 1;
      if (feedback) {
        lo ^= g[0];
        hi ^= g[1];
      }
    }
  }
  std::array<u8, 13> out{};
  for (u32 q = 0; q < 13; ++q) out[q] = static_cast<u8>(q < 8 ? lo >> (8 * q) : hi >> (8 * (q - 8)));
  return out;
}

// The code of a sector as it stands in a page: the 512 sector bytes with
// each pair swapped, then the chunk's spare bytes 2, 1, 0.
inline std::array<u8, 13> SectorParity(const u8* sector, const u8* chunk) {
  u8 msg[515];
  for (u32 i = 0; i < 512; ++i) msg[i] = sector[i ^ 1];
  msg[512] = chunk[2];
  msg[513] = chunk[1];
  msg[514] = chunk[0];
  return BitSerialParity(msg, sizeof msg);
}

// Logical block log placed in pairs from physical block start: a pair
// holding a bad block is passed over whole.
inline u32 PairPlaced(u32 log, const std::vector<u32>& bad, u32 start) {
  auto isBad = [&](u32 b) {
    for (u32 x : bad)
      if (x == b) return true;
    return false;
  };
  u32 j = start;
  for (u32 k = start;; k += 2) {
    while (isBad(j) || isBad(j + 1)) j += 2;
    if (log <= k + 1) return j + (log - k);
    j += 2;
  }
}

struct TableSettings {
  u32 dev = 4096;
  u32 ppb = 128;
  u32 mainBytes = 4096;
  u32 t = 64;
  u32 d = 112;
  u32 f = 208;
};

// One socket as the layout sees it: every logical block's pair place
// (partition 0 from block 0, the rest from T on), the free-area pairs below
// the device end, and the blocks of the aligned pairs from T holding a bad
// block.
struct SocketTable {
  std::vector<u32> map;
  u32 freePairs = 0;
  u32 badPairBlocks = 0;
};

inline SocketTable TableOf(const TableSettings& s, const std::vector<u32>& bad) {
  std::vector<bool> isBad(s.dev + 2, false);
  for (u32 b : bad) isBad[b] = true;
  SocketTable t;
  t.map.resize(s.dev);
  auto walk = [&](u32 from, u32 to) {
    u32 j = from;
    for (u32 k = from; k < to; k += 2) {
      while (j + 1 < s.dev + 2 && (isBad[j] || isBad[j + 1])) j += 2;
      t.map[k] = j;
      if (k + 1 < to) t.map[k + 1] = j + 1;
      j += 2;
    }
  };
  walk(0, s.t);
  walk(s.t, s.dev);
  while (t.freePairs < s.f / 2 && t.map[s.dev - s.f + 2 * t.freePairs] < s.dev) ++t.freePairs;
  std::vector<bool> pair(s.dev / 2 + 1, false);
  for (u32 b : bad)
    if (b >= s.t && !pair[b / 2]) {
      pair[b / 2] = true;
      t.badPairBlocks += 2;
    }
  return t;
}

// The fields (offset, value) of table block blk's page pg, and the sectors
// whose code is new; none when the page keeps the image's bytes.
struct TablePage {
  std::vector<std::pair<u32, u32>> fields;
  std::vector<u32> sectors;
};

inline TablePage TableFields(const TableSettings& s, u32 blk, u32 pg, const SocketTable& t) {
  TablePage e;
  const u32 i = (blk - s.t) / 2 * s.ppb / 2 + pg / 2;
  if (i >= 236) return e;
  const std::vector<u32>& map = t.map;
  if (pg % 2 == 0) {
    for (u32 k = 0; k < 24; ++k) e.fields.push_back({12 + 4 * k, map[64 + 2 * k]});
    for (u32 k = 0; k < 8; ++k) e.fields.push_back({1208 + 4 * k, map[s.d + 16 * i + 2 * k]});
    e.fields.push_back({1804, map[blk & ~1u]});
    if (i == 235) {
      const u32 pairs = t.freePairs < 256 ? t.freePairs : 256;
      e.fields.push_back({2256, pairs});
      for (u32 j = 0; j < pairs; ++j) e.fields.push_back({2260 + 4 * j, map[s.dev - s.f + 2 * j]});
      for (u32 k = 0; k < s.mainBytes / 512; ++k) e.sectors.push_back(k);
    } else {
      e.sectors = {0, 2, 3, 6};
    }
    e.fields.push_back({3284, s.dev - s.t - t.badPairBlocks});
    e.fields.push_back({3288, t.badPairBlocks});
  } else {
    for (u32 k = 0; k < 8; ++k) e.fields.push_back({16 + 4 * k, map[s.d + 16 * i + 2 * k]});
    e.sectors = {0};
  }
  return e;
}

// The image page with the fields written (low 16 bits little-endian, then
// 00 00) and the sectors' codes recomputed.
inline std::vector<u8> PatchedPage(const TableSettings& s, std::vector<u8> page, const TablePage& e) {
  for (const auto& [at, v] : e.fields) {
    page[at] = static_cast<u8>(v);
    page[at + 1] = static_cast<u8>(v >> 8);
    page[at + 2] = 0;
    page[at + 3] = 0;
  }
  for (u32 k : e.sectors) {
    const std::array<u8, 13> ecc = SectorParity(page.data() + 512 * k, page.data() + s.mainBytes + 16 * k);
    for (u32 q = 0; q < 13; ++q) page[s.mainBytes + 16 * k + 3 + q] = ecc[q];
  }
  return page;
}

}  // namespace partition_test
