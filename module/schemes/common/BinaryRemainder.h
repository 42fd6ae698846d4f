// Binary (BCH) codes: generator polynomials built from a field and a list of
// exponents, and the systematic remainder r(x) = u(x) x^D mod g(x) of a
// message u, computed by table over eight message bytes a step.
//
// The first message bit is the highest power of u(x). A plain register takes
// the bits of each byte from bit 7 down, a reflected one from bit 0 up. The
// owner of a code keeps its message transforms (complement, byte-pair swap,
// 4-byte reversal) and its output packing.
//
// Users: the BCH parities over GF(2^13) of the HVRS list pages and the paired
// skip table (0x201B, t = 8), enc_reg of the PocketMory spare parity (53 bits,
// exponents {0, 1, 3, 5, 7}), make_ecc_512_4bit_v31 of the MTK V310 sectors,
// the boot-ROM page code over GF(2^15) (BCH, CalBootRomEcc), and the Skip_MX51,
// Skip_iMX51_2Kpage and ICERA 4-bit codes.
#pragma once

#include <vector>

#include "BinaryGaloisField.h"
#include "types.h"

// A polynomial over GF(2) of degree below 256: bit i of the 256-bit number
// w[3]:w[2]:w[1]:w[0] is the coefficient of x^i.
struct BinaryPoly {
  u64 w[4] = {};

  bool Coefficient(u32 i) const { return w[i / 64] >> (i % 64) & 1; }
  void Flip(u32 i) { w[i / 64] ^= u64{1} << (i % 64); }
  // -1 for the zero polynomial.
  int Degree() const;
  bool operator==(const BinaryPoly& o) const;
  bool operator!=(const BinaryPoly& o) const { return !(*this == o); }
};

// The exponents of the cyclotomic cosets {e, 2e, 4e, ...} mod 2^m - 1 of the
// given exponents, ascending, each once.
std::vector<u32> CosetExponents(const BinaryGaloisField& field, const std::vector<u32>& exponents);

// The product of (x + alpha^e) over CosetExponents(exponents): the product of
// the distinct minimal polynomials of alpha^e. Its degree must stay below 256.
BinaryPoly BinaryGenerator(const BinaryGaloisField& field, const std::vector<u32>& exponents);

// The exponents 1 .. n: the roots list of a t-error code with n = 2t.
std::vector<u32> ExponentsUpTo(u32 n);

// Remainder by a generator of degree D, 1 <= D <= 64 * Words. The register
// holds r(x) in 64 * Words bits: plain, r_i at bit 64 * Words - D + i (the top
// bit is x^(D-1)); reflected, r_i at bit D - 1 - i.
template <int Words>
class BinaryRemainder {
 public:
  struct Register {
    u64 w[Words] = {};
  };

  BinaryRemainder(const BinaryPoly& generator, bool reflected);

  // Whole bytes of the message, in order.
  void Feed(Register& r, const u8* data, size_t bytes) const;
  // The next 64 message bits: plain from bit 63 down, reflected from bit 0
  // up (eight bytes loaded big- or little-endian, or words an owner has
  // rearranged).
  void FeedChunk(Register& r, u64 chunk) const;
  // The next `bits` (1 to 8; other counts feed nothing) message bits: plain
  // from bit bits - 1 of value down, reflected from bit 0 up.
  void FeedBits(Register& r, u32 value, u32 bits) const;
  // r(x), bit i = r_i.
  BinaryPoly Remainder(const Register& r) const;

  u32 Degree() const { return m_degree; }

 private:
  void StepByte(Register& r, u32 byte) const;
  void FeedBit(Register& r, u32 bit) const;

  u32 m_degree;
  bool m_reflected;
  Register m_feedback;  // g(x) - x^D in register form
  // m_table[k][v]: the register contribution of byte v at byte k of a chunk
  // of eight message bytes (k = 0 enters first).
  std::vector<Register> m_table;
};

template <int Words>
inline void BinaryRemainder<Words>::FeedChunk(Register& r, u64 chunk) const {
  const Register* t = m_table.data();
  if (m_reflected) {
    const u64 c = r.w[0] ^ chunk;
    for (int i = 0; i + 1 < Words; ++i) r.w[i] = r.w[i + 1];
    r.w[Words - 1] = 0;
    for (u32 k = 0; k < 8; ++k) {
      const Register& e = t[256 * k + (c >> (8 * k) & 0xFF)];
      for (int i = 0; i < Words; ++i) r.w[i] ^= e.w[i];
    }
  } else {
    const u64 c = r.w[Words - 1] ^ chunk;
    for (int i = Words - 1; i > 0; --i) r.w[i] = r.w[i - 1];
    r.w[0] = 0;
    for (u32 k = 0; k < 8; ++k) {
      const Register& e = t[256 * k + (c >> (56 - 8 * k) & 0xFF)];
      for (int i = 0; i < Words; ++i) r.w[i] ^= e.w[i];
    }
  }
}

extern template class BinaryRemainder<1>;
extern template class BinaryRemainder<2>;
extern template class BinaryRemainder<4>;
