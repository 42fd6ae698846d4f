#include "ecc.h"

u8 ecc_gen[3];

namespace {

struct ByteTable {
  u8 v[256];
};

constexpr u8 Parity(u32 x) {
  x ^= x >> 4;
  x ^= x >> 2;
  x ^= x >> 1;
  return static_cast<u8>(x & 1);
}

constexpr ByteTable MakeColumnParity() {
  ByteTable t{};
  for (u32 v = 0; v < 256; ++v) {
    t.v[v] = static_cast<u8>(Parity(v) | Parity(v & 0x55) << 2 | Parity(v & 0xAA) << 3 |
                             Parity(v & 0x33) << 4 | Parity(v & 0xCC) << 5 |
                             Parity(v & 0x0F) << 6 | Parity(v & 0xF0) << 7);
  }
  return t;
}

// Nibble bit k to byte bit 2k; the odd positions are this shifted by one.
constexpr ByteTable MakeSpread() {
  ByteTable t{};
  for (u32 n = 0; n < 16; ++n) {
    t.v[n] = static_cast<u8>((n & 1) | (n & 2) << 1 | (n & 4) << 2 | (n & 8) << 3);
  }
  return t;
}

// Low nibble: bits 0, 2, 4, 6 of v; high nibble: bits 1, 3, 5, 7.
constexpr ByteTable MakeUnzip() {
  ByteTable t{};
  for (u32 v = 0; v < 256; ++v) {
    u32 even = 0;
    u32 odd = 0;
    for (u32 k = 0; k < 4; ++k) {
      even |= (v >> (2 * k) & 1) << k;
      odd |= (v >> (2 * k + 1) & 1) << k;
    }
    t.v[v] = static_cast<u8>(even | odd << 4);
  }
  return t;
}

constexpr ByteTable kColumn = MakeColumnParity();
constexpr ByteTable kSpread = MakeSpread();
constexpr ByteTable kUnzip = MakeUnzip();

// One pass over the buffer: the XOR of all bytes (column sums) and the XOR of
// the indexes of the bytes with odd parity, whose bit j is the line parity
// P_{j+3}. Q of a pair is P XOR the parity of the whole buffer.
struct Sums {
  u32 line_p;
  u32 line_q;
  u8 column;  // kColumnParity entry of the column sums
};

inline Sums Accumulate(const u8* data, u32 bytes, u32 line_mask) {
  u32 acc0 = 0, acc1 = 0, acc2 = 0, acc3 = 0;
  u32 col = 0;
  for (u32 i = 0; i < bytes; i += 4) {
    const u8 b0 = data[i], b1 = data[i + 1], b2 = data[i + 2], b3 = data[i + 3];
    col ^= static_cast<u32>(b0 ^ b1 ^ b2 ^ b3);
    acc0 ^= i & (0u - (kColumn.v[b0] & 1u));
    acc1 ^= (i + 1) & (0u - (kColumn.v[b1] & 1u));
    acc2 ^= (i + 2) & (0u - (kColumn.v[b2] & 1u));
    acc3 ^= (i + 3) & (0u - (kColumn.v[b3] & 1u));
  }
  Sums s;
  s.column = kColumn.v[col];
  s.line_p = acc0 ^ acc1 ^ acc2 ^ acc3;
  s.line_q = s.line_p ^ (line_mask & (0u - (s.column & 1u)));
  return s;
}

inline u8 PairByte(u32 p_nibble, u32 q_nibble) {
  return static_cast<u8>(kSpread.v[p_nibble & 0xF] << 1 | kSpread.v[q_nibble & 0xF]);
}

void Code512(const u8* data, u8* out) {
  const Sums s = Accumulate(data, 512, 0x1FF);
  out[0] = PairByte(s.line_p, s.line_q);
  out[1] = PairByte(s.line_p >> 4, s.line_q >> 4);
  out[2] = static_cast<u8>((s.column & 0xFC) | (s.line_p >> 8 & 1) << 1 | (s.line_q >> 8 & 1));
}

// The 24-bit code of one 256-byte stream, its first bit in bit 23.
u32 YaffsCode(const u8* data) {
  const Sums s = Accumulate(data, 256, 0xFF);
  const u32 c = s.column;
  const u32 p = s.line_p << 3 | (c >> 7 & 1) << 2 | (c >> 5 & 1) << 1 | (c >> 3 & 1);
  const u32 q = s.line_q << 3 | (c >> 6 & 1) << 2 | (c >> 4 & 1) << 1 | (c >> 2 & 1);
  return (q & 0xFF) << 16 | ((p & 0x1F) << 3 | (q >> 8 & 7)) << 8 | (p >> 5 & 0x3F);
}

}  // namespace

void EccGen3(const u8* data, bool invert) {
  Code512(data, ecc_gen);
  if (invert) {
    for (u8& b : ecc_gen) b = static_cast<u8>(~b);
  }
}

void make_ecc_512(u8* data) {
  Code512(data, ecc_gen);
  const u8 b = ecc_gen[0];
  ecc_gen[0] = static_cast<u8>((b & 0xF0) | (b & 0x0A) >> 1 | (b & 0x05) << 1);
}

void EccGen_S(u8* data, u8* out) {
  Code512(data, out);
  for (int i = 0; i < 3; ++i) out[i] = static_cast<u8>(~out[i]);
}

void stream_split(u16* words, u8* odd, u8* even) {
  // The word's bytes in buffer order, whatever the machine's byte order.
  const u8* bytes = reinterpret_cast<const u8*>(words);
  for (u32 i = 0; i < 256; ++i) {
    const u8 lo = kUnzip.v[bytes[2 * i]];
    const u8 hi = kUnzip.v[bytes[2 * i + 1]];
    even[i] = static_cast<u8>((lo & 0x0F) | (hi & 0x0F) << 4);
    odd[i] = static_cast<u8>(lo >> 4 | (hi & 0xF0));
  }
}

void yaffs_ECCCalculate(const u8* a, const u8* b, u8* out) {
  const u32 ca = YaffsCode(a);
  const u32 cb = YaffsCode(b);
  for (int i = 0; i < 8; ++i) out[i] = 0xFF;
  for (int k = 0; k < 6; ++k) {
    const int shift = 20 - 4 * k;
    out[8 + k] = PairByte(ca >> shift, cb >> shift);
  }
  out[14] = 0xFF;
  out[15] = 0xFF;
}

void EccGen_6Byte(u16* data, u8* out) {
  u8 odd[256];
  u8 even[256];
  stream_split(data, odd, even);
  yaffs_ECCCalculate(odd, even, out);
}
