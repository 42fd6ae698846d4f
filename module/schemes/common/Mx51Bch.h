// The BCH code word of the i.MX51 NAND controller over GF(2^13) with
// x^13 + x^4 + x^3 + x + 1, shared by ECC_Skip_MX51_14BYTE (t = 8, 524
// bytes) and ECC_Skip_iMX51_8BYTE (t = 4, 520 bytes).
//
// Message: the data bytes in pairs, the byte at the odd offset first, each
// from bit 7 down, every bit complemented. Parity: a value V whose low bits
// are a fixed fill (t = 8: bits 0-15 zero, 16-23 one; t = 4: bits 0-11 one)
// and whose bit fill + i is NOT r_i; V is written as 16-bit words, the most
// significant first, each low byte first.
#pragma once

#include "BinaryRemainder.h"

namespace mx51_bch {

constexpr u32 kFieldPoly = 0x201B;

// The code for t = 8 (104 parity bits) and t = 4 (52), built once.
const BinaryRemainder<2>& Code8();
const BinaryRemainder<1>& Code4();

// data: `bytes` bytes (even); out: 16 bytes for t = 8, 8 for t = 4.
void Parity8(const u8* data, u32 bytes, u8* out);
void Parity4(const u8* data, u32 bytes, u8* out);

}  // namespace mx51_bch
