// "Mixed style Multiple Partition": the Reed-Solomon code of its map chunks.
#pragma once

#include "BinaryGaloisField.h"

class BBMgr_MixedStyleMPF {
 public:
  // Primitive polynomials for degrees 2 to 16; the map chunks use degree 10.
  static constexpr unsigned kPrimitivePolys[15] = {7,    11,   19,   37,    67,    137,   285,  529,
                                                   1033, 2053, 4179, 8219, 17475, 32771, 69643};
  static constexpr unsigned kRsN = 520;
  static constexpr unsigned kRsK = 512;
  static constexpr unsigned kRsT = 4;

  // The field GF(2^10) of the chunks.
  static BinaryGaloisField ChunkField() { return BinaryGaloisField(10, kPrimitivePolys[10 - 2]); }

  // The 10 parity bytes of a chunk's 512 data bytes (spare bytes 6-15 of the
  // 528-byte chunk): D[0] is the coefficient of x^519, D[511] of x^8; the
  // remainder p0 .. p7 packed 10 bits each from bit 0, p0 first.
  static void ChunkParity(const unsigned char* data, unsigned char* parity);
};
