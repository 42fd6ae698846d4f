// BBM ICERA 4bit ECC fragments: header and bitmap pages are cut into 528-byte
// fragments (the last one 520 bytes); fragment j's 52-bit BCH parity (t = 4
// over GF(2^13) with x^13 + x^10 + x^8 + x^7 + x^5 + x^3 + x^2 + x + 1) is
// stored as two little-endian words at spare bytes 16 j + 8 to 16 j + 15.
#include "BBMgr_ICERA_4bitECC.h"

#include "BinaryRemainder.h"

namespace {

constexpr unsigned kFieldPoly = 0x25AF;
constexpr unsigned kLongestMessageBits = 8139;

// Bits enter from bit 0 of each byte: the reflected register, whose bit k
// holds r_(51-k).
const BinaryRemainder<1>& Code() {
  static const BinaryRemainder<1> code(
      BinaryGenerator(BinaryGaloisField(13, kFieldPoly), ExponentsUpTo(8)), true);
  return code;
}

}  // namespace

void BBMgr_ICERA_4bitECC::CalculateParity(unsigned int* words, int len, unsigned int* out) {
  u32 bits = 0;
  if (len > 0) {
    const u64 wanted = static_cast<u64>(len) * 8;
    bits = wanted >= kLongestMessageBits ? kLongestMessageBits
                                         : static_cast<u32>((wanted + 31) / 32 * 32);
  }
  // Two words make the next 64 bits, the first word's bit 0 first; the last
  // bits, past the whole pairs, go a byte at a time.
  const BinaryRemainder<1>& code = Code();
  BinaryRemainder<1>::Register r;
  u32 w = 0;
  for (; 64 * (w / 2 + 1) <= bits; w += 2) {
    code.FeedChunk(r, static_cast<u64>(words[w]) | static_cast<u64>(words[w + 1]) << 32);
  }
  for (u32 fed = 32 * w; fed < bits; fed += 8) {
    const u32 byte = words[fed / 32] >> (fed % 32) & 0xFF;
    code.FeedBits(r, byte, bits - fed < 8 ? bits - fed : 8);
  }
  const BinaryPoly rem = code.Remainder(r);
  u64 reg = 0;
  for (u32 k = 0; k < 52; ++k) reg |= static_cast<u64>(rem.Coefficient(51 - k)) << k;
  out[0] = static_cast<unsigned int>(reg & 0xFFFFFFFF);
  out[1] = static_cast<unsigned int>(reg >> 32);
}
