// The MTK FTL engine shared by the MTK KPZ, FDM 4.5, File Trans and IM-file
// schemes: the three Hamming codes of its pages and the two spare layouts
// that carry them.
//
// Pages are byte buffers as the target sees them (a 16-bit device's page is
// pair-swapped by the caller before and after); every multi-byte field is
// composed byte by byte, little-endian, whatever the host's byte order.
#pragma once

#include "types.h"

namespace mtk_ftl {

// 4 bytes over a 512-byte sector: the 12 Q line parities as a little-endian
// 16-bit value, then the 12 P parities alike; not inverted.
void GetECCVal(const u8* sector, u8* ecc);

// 3 bytes over 256 bytes, every parity inverted:
// ~Q4..~Q10 0 | ~P8 ~P9 ~P10 0 ~Q0..~Q3 | ~P0..~P7 (bit 0 first).
void Ecc256(u8* ecc, const u8* data);

// 2 bytes over 8 spare bytes, inverted, T the parity of all 64 bits:
// ~Q0..~Q5 ~T 0 | ~P0..~P5 1 0.
void Ecc8(u8* ecc, const u8* data);

// The page the spare is built for: main bytes (M) and spare bytes (S). A
// 2048-byte main area is four 512-byte sectors, any other size one (main
// bytes 0-511; a shorter main area reads as if padded with 0xFF).
// dataSectors: the sectors a four-sector page's data spare covers (the
// first ones; the FDM 4.5 family covers two).
struct PageGeometry {
  u32 mainBytes;
  u32 spareBytes;
  u32 dataSectors = 4;
  u32 Sectors() const { return mainBytes == 2048 ? 4 : 1; }
  u32 Sectors(bool isData) const { return isData && Sectors() == 4 && dataSectors < 4 ? dataSectors : Sectors(); }
};

// Spare layout 1. Metadata spare (isData false): each sector's GetECCVal
// (at 44 + 4i with four sectors, at 8 with one), then the 16-bit sum of the
// S/2 - 1 little-endian words of spare bytes 0 to S-3 at S-2. Data spare:
// GetECCVal at 16i + 8 (four sectors) or 0 (one), and, when writeValue, the
// u32 value at 4 (four sectors) or 12 (one). Fields that do not fit in the
// spare area are not written; all other spare bytes are left as they are.
void SetSpareAreaValues(const u8* page, u8* spare, const PageGeometry& g, bool isData, u32 value,
                        bool writeValue);

// Spare layout 2, per sector i with base B = 16i + 8 (four sectors) or 8
// (one): Ecc256 of the sector's two halves at B and B+3; for the data spare
// also Ecc8 of spare bytes B-8 .. B-1 at B+6. Fields that do not fit are not
// written.
void SetSpareAreaValues_Ver2(const u8* page, u8* spare, const PageGeometry& g, bool isData);

}  // namespace mtk_ftl
