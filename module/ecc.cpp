#include "ecc.h"

#include <cstring>

#include "LineParity.h"
#include "WordLoad.h"

u8 ecc_gen[3];

namespace {

struct ByteTable {
  u8 v[256];
};

// Nibble bit k to byte bit 2k; the odd positions are this shifted by one.
constexpr ByteTable MakeSpread() {
  ByteTable t{};
  for (u32 n = 0; n < 16; ++n) {
    t.v[n] = static_cast<u8>((n & 1) | (n & 2) << 1 | (n & 4) << 2 | (n & 8) << 3);
  }
  return t;
}

constexpr ByteTable kSpread = MakeSpread();

inline u8 PairByte(u32 p_nibble, u32 q_nibble) {
  return static_cast<u8>(kSpread.v[p_nibble & 0xF] << 1 | kSpread.v[q_nibble & 0xF]);
}

void Code512(const u8* data, u8* out) {
  const u32 pairs = line_parity::OfBytes(data, 512).Pairs();
  out[0] = static_cast<u8>(pairs >> 6);
  out[1] = static_cast<u8>(pairs >> 14);
  out[2] = static_cast<u8>((pairs & 0x3F) << 2 | (pairs >> 22 & 3));
}

// The 24-bit code of one 256-byte stream, its first bit in bit 23.
u32 YaffsCode(line_parity::Parities s) {
  return (s.q & 0xFF) << 16 | ((s.p & 0x1F) << 3 | (s.q >> 8 & 7)) << 8 | (s.p >> 5 & 0x3F);
}

void YaffsSpare(u32 ca, u32 cb, u8* out) {
  for (int i = 0; i < 8; ++i) out[i] = 0xFF;
  for (int k = 0; k < 6; ++k) {
    const int shift = 20 - 4 * k;
    out[8 + k] = PairByte(ca >> shift, cb >> shift);
  }
  out[14] = 0xFF;
  out[15] = 0xFF;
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

// Bits 0, 2, .., 14 of each 16-bit lane of x into the lane's low byte.
inline u64 EvenBitsPerLane(u64 x) {
  x &= 0x5555555555555555ull;
  x = (x | x >> 1) & 0x3333333333333333ull;
  x = (x | x >> 2) & 0x0F0F0F0F0F0F0F0Full;
  return (x | x >> 4) & 0x00FF00FF00FF00FFull;
}

inline void StoreLittle32(u8* p, u32 v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  std::memcpy(p, &v, 4);
}

// The four lane bytes of x as one 32-bit value, lane 0 lowest.
inline u32 LaneBytes(u64 x) {
  x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
  return static_cast<u32>(x | x >> 16);
}

void stream_split(u16* words, u8* odd, u8* even) {
  // The words' bytes in buffer order, whatever the machine's byte order:
  // four words a step, word i's low byte at bits 16i.
  const u8* bytes = reinterpret_cast<const u8*>(words);
  for (u32 i = 0; i < 256; i += 4) {
    const u64 w = LoadLittle64(bytes + 2 * i);
    const u32 e = LaneBytes(EvenBitsPerLane(w));
    const u32 o = LaneBytes(EvenBitsPerLane(w >> 1));
    StoreLittle32(even + i, e);
    StoreLittle32(odd + i, o);
  }
}

void yaffs_ECCCalculate(const u8* a, const u8* b, u8* out) {
  const line_parity::BlockPair codes = line_parity::OfBytePair(a, b, 256);
  YaffsSpare(YaffsCode(codes.a), YaffsCode(codes.b), out);
}

// The odd and even streams are the lanes of the buffer's words.
void EccGen_6Byte(u16* data, u8* out) {
  const auto lanes = line_parity::OfLanes(reinterpret_cast<const u8*>(data), 512, false);
  YaffsSpare(YaffsCode(lanes.odd), YaffsCode(lanes.even), out);
}
