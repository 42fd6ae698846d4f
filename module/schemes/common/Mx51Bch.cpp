#include "Mx51Bch.h"

namespace mx51_bch {
namespace {

template <int Words>
BinaryPoly Remainder(const BinaryRemainder<Words>& code, const u8* data, u32 bytes) {
  typename BinaryRemainder<Words>::Register r;
  u8 chunk[256];
  for (u32 at = 0; at < bytes; at += sizeof chunk) {
    const u32 n = bytes - at < sizeof chunk ? bytes - at : static_cast<u32>(sizeof chunk);
    for (u32 i = 0; i + 1 < n; i += 2) {
      chunk[i] = static_cast<u8>(~data[at + i + 1]);
      chunk[i + 1] = static_cast<u8>(~data[at + i]);
    }
    code.Feed(r, chunk, n & ~1u);
  }
  return code.Remainder(r);
}

// V = fill | NOT r << fillBits, in `words` 16-bit words, most significant
// word first, each low byte first.
void Pack(const BinaryPoly& r, u32 degree, u32 fillBits, u64 fill, u32 words, u8* out) {
  BinaryPoly v;
  v.w[0] = fill;
  for (u32 i = 0; i < degree; ++i) {
    if (!r.Coefficient(i)) v.Flip(fillBits + i);
  }
  for (u32 k = 0; k < words; ++k) {
    const u32 low = 16 * (words - 1 - k);
    const u32 word = static_cast<u32>(v.w[low / 64] >> (low % 64) & 0xFFFF);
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
