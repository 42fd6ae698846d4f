// The i.MX NFC Hamming codes, packings of the line parities (LineParity.h)
// with every parity complemented: first the byte-index pairs from j = 4 up
// (Q, P), then the column pairs j = 0-2, last the pair j = 3.
//   sector code (512 bytes, 24 bits): bits 0-15 ~Q4 ~P4 .. ~Q11 ~P11,
//     bits 16-21 ~Q0 ~P0 .. ~Q2 ~P2, bits 22-23 ~Q3 ~P3;
//   spare code (3 bytes, 10 bits): bits 0-1 ~Q4 ~P4, bits 2-7 ~Q0 .. ~P2,
//     bits 8-9 ~Q3 ~P3.
// Users: make_ecc_512byte and make_ecc_3byte of the Skip_MX31 and Generic MPF
// NFC_IMX_ECC & BBT schemes, make_ecc_256word of the Skip with DPS scheme.
#pragma once

#include "LineParity.h"

namespace nfc_hamming {

inline u32 SectorCode(const line_parity::Parities& s) {
  const u32 pairs = s.Pairs();
  return ~((pairs >> 8 & 0xFFFF) | (pairs & 0x3F) << 16 | (pairs >> 6 & 3) << 22) & 0xFFFFFF;
}

inline u32 SpareCode(const line_parity::Parities& s) {
  const u32 pairs = s.Pairs();
  return ~((pairs >> 8 & 3) | (pairs & 0x3F) << 2 | (pairs >> 6 & 3) << 8) & 0x3FF;
}

// The spare code of 3 bytes by table: the code is affine in the bytes, so
// it is the code of zero bytes XOR one entry per byte, each entry the core's
// answer for that byte alone.
u32 SpareCodeOf3(const u8* spare);

}  // namespace nfc_hamming
