#include "LineParity.h"

#include <initializer_list>

#include "WordLoad.h"

namespace line_parity {
namespace {

// Word sums of a block read as 64-bit words: total is the XOR of all words,
// line[k] the XOR of the words whose index has bit k set; lines is how many
// index bits the block has. 256 words at most. Add sets every field.
struct Sums {
  u64 total;
  u64 line[8];
  u32 lines;
};

inline u64 Select(u64 v, u32 bit) { return v & (0 - static_cast<u64>(bit & 1u)); }

// Eight words (or sums) at once: the index bits within the eight come from
// which of them are XORed, so no per-word mask is needed.
struct Eight {
  u64 sum, b0, b1, b2;
};

inline Eight SumEight(u64 w0, u64 w1, u64 w2, u64 w3, u64 w4, u64 w5, u64 w6, u64 w7) {
  const u64 x23 = w2 ^ w3, x45 = w4 ^ w5, x67 = w6 ^ w7;
  return {w0 ^ w1 ^ x23 ^ x45 ^ x67, w1 ^ w3 ^ w5 ^ w7, x23 ^ x67, x45 ^ x67};
}

inline u32 IndexBits(u32 count) {
  u32 bits = 0;
  while ((1u << bits) < count) ++bits;
  return bits;
}

// Adds words 0 .. count-1 (word(i) gives word i, count <= 256): groups of
// eight words give their sums, and the sums, eight at a time again, give
// the index bits above the group.
template <class Word>
inline void Add(Sums& s, u32 count, Word word) {
  u64 g[32];
  u64 l0 = 0, l1 = 0, l2 = 0;
  const u32 groups = count / 8;
  for (u32 k = 0; k < groups; ++k) {
    const u32 i = 8 * k;
    const Eight e = SumEight(word(i), word(i + 1), word(i + 2), word(i + 3), word(i + 4), word(i + 5),
                             word(i + 6), word(i + 7));
    l0 ^= e.b0;
    l1 ^= e.b1;
    l2 ^= e.b2;
    g[k] = e.sum;
  }
  for (u32 k = groups; k % 8; ++k) g[k] = 0;
  u64 l3 = 0, l4 = 0, l5 = 0, l6 = 0, l7 = 0, total = 0;
  for (u32 k = 0; k < groups; k += 8) {
    const Eight e = SumEight(g[k], g[k + 1], g[k + 2], g[k + 3], g[k + 4], g[k + 5], g[k + 6], g[k + 7]);
    l3 ^= e.b0;
    l4 ^= e.b1;
    l5 ^= e.b2;
    l6 ^= Select(e.sum, k >> 3);
    l7 ^= Select(e.sum, k >> 4);
    total ^= e.sum;
  }
  u64* line = s.line;
  line[0] = l0, line[1] = l1, line[2] = l2, line[3] = l3;
  line[4] = l4, line[5] = l5, line[6] = l6, line[7] = l7;
  for (u32 i = 8 * groups; i < count; ++i) {
    const u64 w = word(i);
    total ^= w;
    for (u32 k = 0; k < 8; ++k) line[k] ^= Select(w, i >> k);
  }
  s.total = total;
  s.lines = IndexBits(count);
}

// The one partial word after the whole ones: its bytes, the rest zero.
inline void AddTail(Sums& s, u32 index, u64 w) {
  s.total ^= w;
  for (u32 k = 0; k < 8; ++k) s.line[k] ^= Select(w, index >> k);
  s.lines = IndexBits(index + 1);
}

inline u64 PartialLittle(const u8* p, u32 n) {
  u64 v = 0;
  for (u32 b = 0; b < n; ++b) v |= static_cast<u64>(p[b]) << (8 * b);
  return v;
}

inline u32 Parity64(u64 x) {
  x ^= x >> 32;
  x ^= x >> 16;
  x ^= x >> 8;
  x ^= x >> 4;
  return 0x6996u >> (x & 0xF) & 1u;
}

// Both lane parities of a word: bit 0 the XOR of its even bits, bit 1 of
// its odd bits.
inline u32 LanePair(u64 x) {
  x ^= x >> 32;
  x ^= x >> 16;
  x ^= x >> 8;
  x ^= x >> 4;
  x ^= x >> 2;
  return static_cast<u32>(x & 3);
}

// Entry v: bits 0-2 the parities of v's bits with bit 0, 1, 2 of their
// position set (P0-P2 of a byte), bit 3 the parity of v.
struct ByteColumns {
  u8 v[256];
};

constexpr ByteColumns MakeByteColumns() {
  ByteColumns t{};
  for (u32 v = 0; v < 256; ++v) {
    u32 e = 0;
    for (u32 b = 0; b < 8; ++b) {
      if (!(v >> b & 1)) continue;
      e ^= (b & 1) | (b & 2) | (b & 4) | 8;
    }
    t.v[v] = static_cast<u8>(e);
  }
  return t;
}

constexpr ByteColumns kByteColumns = MakeByteColumns();

constexpr u32 kAllPairs = 0x3FFF;

// Address = bit position in the word (6 bits), then the word index. The
// position bits come from halving the total: each half's parity is one P.
inline Parities FoldAddress(const Sums& s) {
  const u32 hi = static_cast<u32>(s.total >> 32);
  u32 x = static_cast<u32>(s.total) ^ hi;
  u32 p = Parity64(hi) << 5;
  p |= Parity64(x >> 16) << 4;
  x = (x ^ x >> 16) & 0xFFFF;
  p |= Parity64(x >> 8) << 3;
  const u32 columns = kByteColumns.v[(x ^ x >> 8) & 0xFF];
  p |= columns & 7;
  for (u32 k = 0; k < s.lines; ++k) p |= Parity64(s.line[k]) << (6 + k);
  const u32 all = columns & 8 ? kAllPairs : 0;
  return {p, p ^ all};
}

// Bits 0, 2, .., 14 of x into bits 0-7.
inline u32 EvenBits(u32 x) {
  x &= 0x5555;
  x = (x | x >> 1) & 0x3333;
  x = (x | x >> 2) & 0x0F0F;
  return (x | x >> 4) & 0x00FF;
}

// Word position 16 (i mod 4) + 2k + lane: lane address bits 0-2 are k, 3-4
// are i mod 4, the higher ones the word index.
LaneParities FoldLanes(const Sums& s) {
  const u32 hi = static_cast<u32>(s.total >> 32);
  u32 x = static_cast<u32>(s.total) ^ hi;
  const u32 p4 = LanePair(hi);
  const u32 p3 = LanePair(x >> 16);
  x = (x ^ x >> 16) & 0xFFFF;
  const u32 even = kByteColumns.v[EvenBits(x)];
  const u32 odd = kByteColumns.v[EvenBits(x >> 1)];
  u32 pe = (even & 7) | (p3 & 1) << 3 | (p4 & 1) << 4;
  u32 po = (odd & 7) | (p3 >> 1) << 3 | (p4 >> 1) << 4;
  for (u32 k = 0; k < s.lines; ++k) {
    const u32 pair = LanePair(s.line[k]);
    pe |= (pair & 1) << (5 + k);
    po |= (pair >> 1) << (5 + k);
  }
  return {{pe, pe ^ (even & 8 ? kAllPairs : 0)}, {po, po ^ (odd & 8 ? kAllPairs : 0)}};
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

namespace {

// The sums of a block of bytes read as 64-bit words, the last one partial.
inline void AddBytes(Sums& s, const u8* data, u32 bytes) {
  const u32 full = bytes / 8;
  auto word = [data](u32 i) { return LoadLittle64(data + 8 * i); };
  // The yaffs code's 256-byte streams with the loops' bounds fixed.
  if (full == 32)
    Add(s, 32, word);
  else
    Add(s, full, word);
  if (bytes % 8) AddTail(s, full, PartialLittle(data + 8 * full, bytes % 8));
}

}  // namespace

Parities OfBytes(const u8* data, u32 bytes) {
  if (bytes > kMaxBytes) bytes = kMaxBytes;
  Sums s;
  AddBytes(s, data, bytes);
  return FoldAddress(s);
}

BlockPair OfBytePair(const u8* a, const u8* b, u32 bytes) {
  if (bytes > kMaxBytes) bytes = kMaxBytes;
  Sums sa, sb;
  AddBytes(sa, a, bytes);
  AddBytes(sb, b, bytes);
  return {FoldAddress(sa), FoldAddress(sb)};
}

Parities OfWords(const u16* words, u32 count) {
  if (count > kMaxBytes / 2) count = kMaxBytes / 2;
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
  if (bytes > kMaxBytes) bytes = kMaxBytes;
  Sums s;
  AddBytes(s, sector, bytes);
  LaneParities lanes = FoldLanes(s);
  if (highByteFirst) {
    // Read low byte first, each bit sits 8 positions off its place in the
    // bus word: only lane address bit 2 is inverted, so P2 and Q2 change
    // places.
    for (Parities* lane : {&lanes.even, &lanes.odd}) {
      const u32 swap = (lane->p ^ lane->q) & 4;
      lane->p ^= swap;
      lane->q ^= swap;
    }
  }
  return lanes;
}

}  // namespace line_parity
