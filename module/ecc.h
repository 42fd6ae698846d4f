// Hamming codes that schemes put in the spare area of the pages they build.
//
// Bits of a buffer are numbered by address a = 8 * byte index + bit (bit 0 =
// least significant). For address bit j, P_j is the XOR of the data bits whose
// address has bit j set and Q_j the XOR of those whose address has bit j clear.
// A 512-byte sector has address bits a0-a11, a 256-byte stream a0-a10.
//
// Layouts, most significant bit first:
//   EccGen3       byte 0: P6 Q6 P5 Q5 P4 Q4 P3 Q3
//                 byte 1: P10 Q10 P9 Q9 P8 Q8 P7 Q7
//                 byte 2: P2 Q2 P1 Q1 P0 Q0 P11 Q11
//   make_ecc_512  byte 0: P6 Q6 P5 Q5 Q4 P4 Q3 P3, bytes 1-2 as EccGen3
//   yaffs code    24 bits per 256-byte stream, first bit first:
//                 Q7..Q0, P4..P0 Q10 Q9 Q8, 0 0 P10..P5
//
// The parities come from the shared line-parity core (LineParity.h). No
// routine allocates; none keeps state other than ecc_gen.
#pragma once

#include "types.h"

// Result of EccGen3 and make_ecc_512; read it right after the call.
extern u8 ecc_gen[3];

// Code of 512 bytes into ecc_gen; invert complements all 24 bits.
void EccGen3(const u8* data, bool invert);

// Code of 512 bytes into ecc_gen in the second layout, never complemented.
void make_ecc_512(u8* data);

// Complemented EccGen3 code of 512 bytes into out[0..2]; ecc_gen untouched.
void EccGen_S(u8* data, u8* out);

// Splits 256 16-bit words, each taken as byte 2i + 256 * byte 2i+1 of the
// buffer, into two 256-byte streams: bit k of odd[i] is word bit 2k+1, bit k
// of even[i] is word bit 2k.
void stream_split(u16* words, u8* odd, u8* even);

// Codes of the 256-byte streams a and b, interleaved bit by bit into bytes
// 8-13 of the 16-byte spare image out (bits 7, 5, 3, 1 from a, 6, 4, 2, 0
// from b); bytes 0-7 and 14-15 are set to 0xFF. out must hold 16 bytes.
void yaffs_ECCCalculate(const u8* a, const u8* b, u8* out);

// stream_split of a 512-byte buffer, then yaffs_ECCCalculate(odd, even, out).
void EccGen_6Byte(u16* data, u8* out);
