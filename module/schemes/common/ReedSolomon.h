// Reed-Solomon codes over GF(2^m): the generator g(x) = (x - alpha^fcr)
// (x - alpha^(fcr+1)) ... (x - alpha^(fcr+roots-1)) and the systematic
// remainder r(x) = m(x) x^roots mod g(x), one message symbol a step: the
// feedback value picks a precomputed row of its products with g_0 .. g_(roots-1).
// The owner of a code keeps its symbol order, bit order and packing.
//
// Users: the i.MX NFC spare code over GF(2^9) (calc_ecc, calc_spare and
// ComputeNFC_ECC_IMX35, below), the mixed-style map chunks over GF(2^10)
// (fcr 1, 8 roots) and EccGen520 of the Orsolan system block (GF(2^10),
// fcr 0, 6 roots, symbol bits reversed).
#pragma once

#include <vector>

#include "BinaryGaloisField.h"
#include "types.h"

// g_0 .. g_roots (g_roots = 1), built as the product of (x + alpha^(fcr+i)):
// each factor appends a 1 on top, g_n = g_(n-1) + alpha^(fcr+i) g_n for n
// down to 1, and g_0 = alpha^(sum of the exponents so far).
std::vector<u32> ReedSolomonGenerator(const BinaryGaloisField& field, u32 fcr, u32 roots);

class ReedSolomonEncoder {
 public:
  static constexpr u32 kMaxRoots = 8;

  // roots: 1 to kMaxRoots.
  ReedSolomonEncoder(const BinaryGaloisField& field, u32 fcr, u32 roots);

  // Eight 16-bit lanes, lane j of word j / 4: r_i in lane i + 8 - roots, so
  // that the highest coefficient is always the top lane.
  struct Register {
    u64 w[2] = {};
  };

  // The next message symbol, the highest power first.
  void Feed(Register& r, u32 symbol) const {
    const u32 f = static_cast<u32>(r.w[1] >> 48 ^ symbol) & m_symbolMask;
    const u64* row = &m_rows[2 * f];
    r.w[1] = (r.w[1] << 16 | r.w[0] >> 48) ^ row[1];
    r.w[0] = r.w[0] << 16 ^ row[0];
  }

  // Coefficient of x^i of the remainder.
  u32 Parity(const Register& r, u32 i) const {
    const u32 lane = i + m_offset;
    return static_cast<u32>(r.w[lane / 4] >> (16 * (lane % 4)) & 0xFFFF);
  }

  const std::vector<u32>& Generator() const { return m_generator; }

 private:
  std::vector<u32> m_generator;
  u32 m_offset;  // lane of r_0
  u32 m_symbolMask;
  std::vector<u64> m_rows;  // two words per feedback value
};

// The i.MX NFC spare code: Reed-Solomon over GF(2^9) (x^9 + x^4 + 1), fcr 1,
// 8 roots, over a sector's 512 data bytes and spare bytes 0-6. The message
// bytes are inverted and read as a bit stream from bit 0 of byte 0, cut into
// 9-bit symbols (the first the highest power, the 462nd of 3 bits); the
// remainder r7 .. r0 is packed the same way, 9 bits each from bit 0, and
// inverted: an erased sector is a code word.

// dec2gf[i] = alpha^i (i < 511), dec2gf[511] = 1; gf2dec[0] = 0, gf2dec[1] =
// 511, gf2dec[v] = log v. Filled before the module's process starts.
extern u32 dec2gf[512];
extern u32 gf2dec[512];

// Parity of the 519 bytes at msg into spare[7..15]; spare[0..6] untouched.
int calc_ecc(const unsigned char* msg, unsigned char* spare);
// Packs r[2t-1] .. r[0] and, when flag is 0, stores the 9t/4 bytes inverted
// at sector[519] onwards. t: 1 to 8.
void calc_spare(int flag, int t, unsigned int* r, unsigned char* sector);
void calc_spare(int t, unsigned int* r, unsigned char* sector);

// The nine inverted parity bytes of the message at msg into out9. With
// readsByte519, 520 bytes are read and bits 0-5 of inverted byte 519 fill
// bits 3-8 of the last symbol (an 0xFF there leaves the code unchanged).
void NfcSectorParity(const u8* msg, bool readsByte519, u8* out9);
