// "Boot Rom" (ID 0xE1): reserved-area relocation with the NR page
// (RelocationScheme.h) for a boot ROM. The area is [S, T): S = "RBA area:
// Start block" (default D - 2% of D), T = S + R when that is below D, else D.
// Bad blocks get the next good block counting down from T - 1 ("Reserved
// block direction" 1 or absent) or up from S (any other value). The NR page
// in the last page of block 0 lists them ("NR", n, {bad, replacement} u16
// LE, FFFF for bad blocks >= T - R, FF up to byte 4R + 3, then the image's
// bytes) and always carries the BCH parity below over page bytes 0 to 2079,
// reversed into spare bytes 32 to 61 (16-bit devices: bus word 16 + i holds
// parity byte 29 - 2i in its low byte, 28 - 2i in its high byte).
// Settings: "RBA area: Number of blocks" (R, required, 4R + 4 below the main
// area), "Reserved block direction", "RBA area: Start block" (below D).
// Only pages of 2048 + 64 bytes.
//
// The code:
// One code word over GF(2) per 2048-byte page, in GF(2^15) with
// x^15 + x + 1: the generator is the product of the minimal polynomials of
// alpha^1 .. alpha^32 (degree 240, 16 bit errors corrected). The message is
// the page's first 2080 bytes, byte b bit k the coefficient of
// x^(16879 - 8b - k); parity byte q bit k is the coefficient of
// x^(8q + 7 - k) of the remainder.
#pragma once

#include <vector>

#include "BinaryRemainder.h"
#include "RelocationScheme.h"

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

class BBMgr_BootRom : public RelocationScheme {
 public:
  BBMgr_BootRom(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare, FlashProgAPI* api,
                u8 width, u32 ds, u32 dis, u32 de, u32 die, u32 dmax, u32 mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
