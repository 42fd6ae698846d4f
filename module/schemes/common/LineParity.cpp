#include "LineParity.h"

#include "WordLoad.h"

namespace line_parity {
namespace {

// Word sums of a block read as 64-bit words: total is the XOR of all words,
// line[k] the XOR of the words whose index has bit k set. 256 words at most.
struct Sums {
  u64 total = 0;
  u64 line[8] = {};
};

inline u64 SwapBytePairs(u64 v) {
  return (v & 0x00FF00FF00FF00FFull) << 8 | (v >> 8 & 0x00FF00FF00FF00FFull);
}

inline u32 Parity(u64 x) {
  x ^= x >> 32;
  x ^= x >> 16;
  x ^= x >> 8;
  x ^= x >> 4;
  return 0x6996u >> (x & 0xF) & 1u;
}

inline u64 Select(u64 v, u32 bit) { return v & (0 - static_cast<u64>(bit & 1u)); }

// Adds words 0 .. count-1 (word(i) gives word i); eight at a time, whose
// in-group index bits are taken by the XOR pattern, the group index by masks.
template <class Word>
inline void Add(Sums& s, u32 count, Word word) {
  u64 l0 = 0, l1 = 0, l2 = 0, l3 = 0, l4 = 0, l5 = 0, l6 = 0, l7 = 0, total = 0;
  u32 i = 0;
  for (; i + 8 <= count; i += 8) {
    const u64 w0 = word(i), w1 = word(i + 1), w2 = word(i + 2), w3 = word(i + 3);
    const u64 w4 = word(i + 4), w5 = word(i + 5), w6 = word(i + 6), w7 = word(i + 7);
    const u64 x23 = w2 ^ w3, x45 = w4 ^ w5, x67 = w6 ^ w7;
    l0 ^= w1 ^ w3 ^ w5 ^ w7;
    l1 ^= x23 ^ x67;
    l2 ^= x45 ^ x67;
    const u64 sum = w0 ^ w1 ^ x23 ^ x45 ^ x67;
    total ^= sum;
    const u32 g = i >> 3;
    l3 ^= Select(sum, g);
    l4 ^= Select(sum, g >> 1);
    l5 ^= Select(sum, g >> 2);
    l6 ^= Select(sum, g >> 3);
    l7 ^= Select(sum, g >> 4);
  }
  for (; i < count; ++i) {
    const u64 w = word(i);
    total ^= w;
    l0 ^= Select(w, i);
    l1 ^= Select(w, i >> 1);
    l2 ^= Select(w, i >> 2);
    l3 ^= Select(w, i >> 3);
    l4 ^= Select(w, i >> 4);
    l5 ^= Select(w, i >> 5);
    l6 ^= Select(w, i >> 6);
    l7 ^= Select(w, i >> 7);
  }
  s.total = total;
  s.line[0] = l0;
  s.line[1] = l1;
  s.line[2] = l2;
  s.line[3] = l3;
  s.line[4] = l4;
  s.line[5] = l5;
  s.line[6] = l6;
  s.line[7] = l7;
}

// The one partial word after `full` whole ones: its bytes, the rest zero.
inline void AddTail(Sums& s, u32 index, u64 w) {
  s.total ^= w;
  for (u32 k = 0; k < 8; ++k) s.line[k] ^= Select(w, index >> k);
}

inline u64 PartialLittle(const u8* p, u32 n) {
  u64 v = 0;
  for (u32 b = 0; b < n; ++b) v |= static_cast<u64>(p[b]) << (8 * b);
  return v;
}

// Bit positions of a 64-bit word whose address bit j (j < 6) is set, when
// the position is the address itself.
constexpr u64 kAddressMask[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull,
                                 0xF0F0F0F0F0F0F0F0ull, 0xFF00FF00FF00FF00ull,
                                 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};

// Even-lane positions (16 (i mod 4) + 2k) whose lane address bit j (j < 5)
// is set: bits 0-2 are k, bits 3-4 are i mod 4. The odd lane is one higher.
constexpr u64 kEvenLane = 0x5555555555555555ull;
constexpr u64 kLaneMask[5] = {0x4444444444444444ull, 0x5050505050505050ull,
                              0x5500550055005500ull, 0x5555000055550000ull,
                              0x5555555500000000ull};

constexpr u32 kAllPairs = 0x3FFF;

Parities FoldAddress(const Sums& s) {
  u32 p = 0;
  for (u32 j = 0; j < 6; ++j) p |= Parity(s.total & kAddressMask[j]) << j;
  for (u32 k = 0; k < 8; ++k) p |= Parity(s.line[k]) << (6 + k);
  const u32 all = Parity(s.total) ? kAllPairs : 0;
  return {p, p ^ all};
}

Parities FoldLane(const Sums& s, unsigned lane) {
  const u64 laneBits = kEvenLane << lane;
  u32 p = 0;
  for (u32 j = 0; j < 5; ++j) p |= Parity(s.total & kLaneMask[j] << lane) << j;
  for (u32 k = 0; k < 8; ++k) p |= Parity(s.line[k] & laneBits) << (5 + k);
  const u32 all = Parity(s.total & laneBits) ? kAllPairs : 0;
  return {p, p ^ all};
}

inline u32 Spread(u32 x) {
  x &= 0xFFFF;
  x = (x | x << 8) & 0x00FF00FF;
  x = (x | x << 4) & 0x0F0F0F0F;
  x = (x | x << 2) & 0x33333333;
  x = (x | x << 1) & 0x55555555;
  return x;
}

}  // namespace

u32 Interleave(u32 even, u32 odd) { return Spread(even) | Spread(odd) << 1; }

u32 Parities::Pairs() const { return Interleave(q, p); }

Parities OfBytes(const u8* data, u32 bytes) {
  Sums s;
  const u32 full = bytes / 8;
  Add(s, full, [data](u32 i) { return LoadLittle64(data + 8 * i); });
  if (bytes % 8) AddTail(s, full, PartialLittle(data + 8 * full, bytes % 8));
  return FoldAddress(s);
}

Parities OfWords(const u16* words, u32 count) {
  Sums s;
  const u32 full = count / 4;
  Add(s, full, [words](u32 i) {
    const u16* w = words + 4 * i;
    return static_cast<u64>(w[0]) | static_cast<u64>(w[1]) << 16 |
           static_cast<u64>(w[2]) << 32 | static_cast<u64>(w[3]) << 48;
  });
  u64 tail = 0;
  for (u32 m = 4 * full; m < count; ++m) tail |= static_cast<u64>(words[m]) << (16 * (m % 4));
  if (count % 4) AddTail(s, full, tail);
  return FoldAddress(s);
}

LaneParities OfLanes(const u8* sector, u32 bytes, bool highByteFirst) {
  Sums s;
  const u32 full = bytes / 8;
  if (highByteFirst) {
    Add(s, full, [sector](u32 i) { return SwapBytePairs(LoadLittle64(sector + 8 * i)); });
  } else {
    Add(s, full, [sector](u32 i) { return LoadLittle64(sector + 8 * i); });
  }
  if (bytes % 8) {
    const u64 tail = PartialLittle(sector + 8 * full, bytes % 8);
    AddTail(s, full, highByteFirst ? SwapBytePairs(tail) : tail);
  }
  return {FoldLane(s, 0), FoldLane(s, 1)};
}

}  // namespace line_parity
