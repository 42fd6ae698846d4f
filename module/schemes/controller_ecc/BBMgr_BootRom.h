// "Boot Rom": the boot-ROM BCH code of the NR page.
//
// One code word over GF(2) per 2048-byte page, in GF(2^15) with
// x^15 + x + 1: the generator is the product of the minimal polynomials of
// alpha^1 .. alpha^32 (degree 240, 16 bit errors corrected). The message is
// the page's first 2080 bytes, byte b bit k the coefficient of
// x^(16879 - 8b - k); parity byte q bit k is the coefficient of
// x^(8q + 7 - k) of the remainder.
#pragma once

#include <vector>

#include "BinaryRemainder.h"

class BCH {
 public:
  static constexpr int kFieldElements = 32768;
  static constexpr int kZero = 32767;  // the zero element in exponent form
  static constexpr int kMessageBytes = 2080;
  static constexpr int kParityBits = 240;
  static constexpr int kCodeBits = 16880;

  // p(x) from x^15 down to x^0.
  static const int pp[16];
  // alpha^i as a 15-bit number for i < 32767; entry 32767 = 0.
  static int exp2IntConversionTable[kFieldElements];
  // The 240 generator exponents, ascending.
  static int root[kParityBits];

  BCH();

  // message: 16880 coefficients, index = power; entries 0 .. 239 are cleared
  // and the 240 remainder coefficients written to parity (index = power).
  void encode(int* message, int* parity) const;
  // Exponent form: the logarithm of alpha^a + alpha^b, and a + b mod 32767
  // (kZero when either is kZero).
  int add(int a, int b) const;
  static int multiply(int a, int b);

  // Entry v = the exponent of v; entry 0 = kZero.
  int Log(int v) const { return m_log[v]; }
  // Coefficient of x^i of the generator, 0 or 1 (i = 0 .. 240).
  int Generator(int i) const { return m_generator[i]; }
  // The 30 parity bytes of data[0 .. 2079].
  void Parity(const unsigned char* data, unsigned char* parity) const;

 private:
  std::vector<int> m_log;
  std::vector<int> m_generator;
  BinaryRemainder<4> m_code;
};

// The 30 parity bytes of the 2080 bytes at data, before the reversal of the
// NR page's placement. The BCH object is built on the first call.
void CalBootRomEcc(const unsigned char* data, unsigned char* parity);
