#include "Mx51Bch.h"

#include "WordLoad.h"

namespace mx51_bch {
namespace {

// Eight data bytes as the next 64 message bits: the 16-bit words b1:b0,
// b3:b2, .. (each odd byte first) from the top down, complemented.
inline u64 Chunk(const u8* p) {
  const u64 x = LoadLittle64(p);
  return ~(x << 48 | (x << 16 & 0x0000FFFF00000000ull) | (x >> 16 & 0x00000000FFFF0000ull) | x >> 48);
}

template <int Words>
BinaryPoly Remainder(const BinaryRemainder<Words>& code, const u8* data, u32 bytes) {
  typename BinaryRemainder<Words>::Register r;
  u32 at = 0;
  for (; at + 8 <= bytes; at += 8) code.FeedChunk(r, Chunk(data + at));
  for (; at + 1 < bytes; at += 2) {
    code.FeedBits(r, static_cast<u8>(~data[at + 1]), 8);
    code.FeedBits(r, static_cast<u8>(~data[at]), 8);
  }
  return code.Remainder(r);
}

// V = fill | NOT r << fillBits (V of 64 or 128 bits), in `words` 16-bit
// words, most significant word first, each low byte first.
void Pack(const BinaryPoly& r, u32 degree, u32 fillBits, u64 fill, u32 words, u8* out) {
  const u64 lowMask = degree >= 64 ? ~u64{0} : (u64{1} << degree) - 1;
  const u64 r0 = ~r.w[0] & lowMask;
  const u64 r1 = degree > 64 ? ~r.w[1] & ((u64{1} << (degree - 64)) - 1) : 0;
  const u64 v[2] = {fill | r0 << fillBits, r0 >> (64 - fillBits) | r1 << fillBits};
  for (u32 k = 0; k < words; ++k) {
    const u32 low = 16 * (words - 1 - k);
    const u32 word = static_cast<u32>(v[low / 64] >> (low % 64) & 0xFFFF);
    out[2 * k] = static_cast<u8>(word);
    out[2 * k + 1] = static_cast<u8>(word >> 8);
  }
}

}  // namespace

const BinaryRemainder<2>& Code8() {
  static const BinaryRemainder<2> code(
      BinaryGenerator(BinaryGaloisField(13, kFieldPoly), ExponentsUpTo(16)), false);
  return code;
}

const BinaryRemainder<1>& Code4() {
  static const BinaryRemainder<1> code(
      BinaryGenerator(BinaryGaloisField(13, kFieldPoly), ExponentsUpTo(8)), false);
  return code;
}

void Parity8(const u8* data, u32 bytes, u8* out) {
  Pack(Remainder(Code8(), data, bytes), 104, 24, 0xFF0000, 8, out);
}

void Parity4(const u8* data, u32 bytes, u8* out) {
  Pack(Remainder(Code4(), data, bytes), 52, 12, 0xFFF, 4, out);
}

}  // namespace mx51_bch
