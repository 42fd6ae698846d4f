// GF(2^m): the one field class of the schemes' codes. Elements are m-bit
// numbers whose bit i is the coefficient of alpha^i, alpha = x (2), reduced
// by the field polynomial.
//
// Tables, m_size = 2^m entries each:
//   m_index[k] = k;
//   m_exp[i] = alpha^i for i < m_size - 1, m_exp[m_size - 1] = 1;
//   m_log[alpha^i] = i for i = 1 .. m_size - 1 (so m_log[1] = m_size - 1),
//   m_log[0] = 1, a filler no operation reads.
//
// Users: the Reed-Solomon codes over GF(2^9) and GF(2^10) (calc_ecc,
// ComputeNFC_ECC_IMX35, the mixed-style map chunks, EccGen520 of the Orsolan
// system block) and the binary BCH generators over GF(2^13) and GF(2^15).
#pragma once

#include <vector>

#include "types.h"

class BinaryGaloisField {
 public:
  // degree: m, 2 to 16; poly: the field polynomial with its x^m term
  // (0x409 for x^10 + x^3 + 1), primitive, so that alpha generates the field.
  BinaryGaloisField(u32 degree, u32 poly);
  BinaryGaloisField(const BinaryGaloisField&) = default;
  BinaryGaloisField& operator=(const BinaryGaloisField&) = default;

  // Carry-less product of the low 16 bits of a with b, reduced by m_poly.
  u32 Multiply(u32 a, u32 b) const;
  // alpha^(i mod (m_size - 1)).
  u32 AlphaFromIndex(u32 i) const { return m_exp[i % (m_size - 1)]; }
  // Position of the highest set bit; 0 for 0 and 1.
  static int Order(u32 x);

  u32 Poly() const { return m_poly; }
  u32 Alpha() const { return m_alpha; }
  u32 Size() const { return m_size; }
  u32 Degree() const { return static_cast<u32>(Order(m_poly)); }
  u32 Index(u32 k) const { return m_index[k]; }
  u32 Exp(u32 i) const { return m_exp[i]; }
  // v nonzero; 1 answers m_size - 1.
  u32 Log(u32 v) const { return m_log[v]; }
  // Product of nonzero a with alpha^k, through the tables.
  u32 MulAlpha(u32 a, u32 k) const { return a ? AlphaFromIndex(m_log[a] + k) : 0; }

 private:
  u32 m_poly;
  u32 m_alpha;
  u32 m_size;
  std::vector<u16> m_index;
  std::vector<u16> m_exp;
  std::vector<u16> m_log;
};
