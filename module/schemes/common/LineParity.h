// Hamming line parities, the one core of every Hamming code the schemes write.
//
// The bits of a block are numbered by address a = 8 * byte index + bit (bit 0
// the least significant); for address bit j, P_j is the XOR of the bits whose
// address has bit j set and Q_j the XOR of those whose address has bit j
// clear. A code is a packing of these bits (order, complement, byte order),
// which stays with the routine that owns the code.
//
// Three views of a block:
//  - bytes: a block of 3 to 2048 bytes;
//  - 16-bit values: bit k of value m has the address 16 m + k (a sector handed
//    over as words, up to 1024 of them);
//  - lanes: a sector of 16-bit words w_i split into an even lane (byte i bit k
//    = bit 2k of w_i) and an odd lane (bit 2k+1), each a block of its own.
//
// The block is read as 64-bit words: one XOR sum of all words gives the column
// and in-word parities, one sum per word-index bit the line parities; the
// sums are folded to single bits at the end.
//
// Users: the shared 512- and 256-byte codes (EccGen3, make_ecc_512, EccGen_S,
// yaffs_ECCCalculate, EccGen_6Byte) and their callers (the control-block
// schemes, GetECC of their structure pages, make_ecc_512 of the Samsung
// Windows CE table), DclEccGenerate of the FlashFX 3.0 and 4.1 schemes,
// NANDCalcSwEcc of the BCM5892 header, the three codes of the MTK FTL pages,
// the codes of the Tonavexia2, QXF, Carrowind, YLR, Fendrick and VARNHOLT
// tables, the check word of the HCC EFFS page, the Monahans 6-byte code and
// Compute256, the i.MX NFC codes (make_ecc_512byte, make_ecc_3byte,
// make_ecc_256word) and mphalnand_ECCCalculate of the ICERA scheme.
#pragma once

#include "types.h"

namespace line_parity {

// Bit j of p is P_j, bit j of q is Q_j, for j below the block's address width
// (at most 14: a 2048-byte block). Higher bits carry P = 0, Q = total parity.
struct Parities {
  u32 p;
  u32 q;

  // Bit 2j = Q_j, bit 2j + 1 = P_j: the Q, P pairs most codes are built of.
  u32 Pairs() const;
};

// Bit 2j = bit j of even, bit 2j + 1 = bit j of odd, for j < 16.
u32 Interleave(u32 even, u32 odd);

struct LaneParities {
  Parities even;
  Parities odd;
};

// Blocks are read up to kMaxBytes; longer ones are cut there.
constexpr u32 kMaxBytes = 2048;

// bytes: 1 to kMaxBytes.
Parities OfBytes(const u8* data, u32 bytes);

// Two blocks of the same length at once (bytes: 1 to kMaxBytes).
struct BlockPair {
  Parities a;
  Parities b;
};
BlockPair OfBytePair(const u8* a, const u8* b, u32 bytes);

// count: 1 to kMaxBytes / 2 values.
Parities OfWords(const u16* words, u32 count);

// A sector of bytes / 2 words, taken from byte pairs: low byte first
// (an 8-bit device's sector) or high byte first (a page buffer of 16-bit bus
// words). bytes: even, 2 to kMaxBytes.
LaneParities OfLanes(const u8* sector, u32 bytes, bool highByteFirst);

}  // namespace line_parity
