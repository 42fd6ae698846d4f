// "Monahans BBM" (ID 0x6C): reserved-area relocation with the NR page
// (RelocationScheme.h). Every bad block of a socket gets the next good block
// counting down from N - 1 (N = "MON: Next Block of Reserved Area", default
// the device's block count); the NR page in the last page of block 0 lists
// them ("NR", n, {bad, replacement} u16 LE, FFFF for bad blocks >= N - R, FF
// up to byte 4R + 3, then the image's bytes). With "Spare area" nonzero its
// spare bytes 40 + 6k to 45 + 6k carry the 6-byte Monahans code of main
// sector k. Pages P - 24 to P - 2 of block 0 stay erased with
// "MON: Force filling FF to reserved bad block tables" = 1.
// Settings: "MON: Number of Reserved blocks" (R, required, 4R + 4 below the
// main area), "Spare area", the force-filling setting, "MON: Next Block of
// Reserved Area". Only pages with a 64-byte spare area.
#pragma once

#include "RelocationScheme.h"

// The Monahans controller's code of one 512-byte sector into out[0..5]: two
// 256-byte Hamming codes over the even and the odd bits of the sector's 256
// 16-bit words, 44 parities as a bit stream from bit 0 of out[0]: Q_0(E),
// Q_0(O), Q_1(E), .., Q_10(O), then P_0(E) .. P_10(O), then four 0 bits.
// Nothing is complemented. type 1 (8-bit device): word i = byte 2i + 256 x
// byte 2i+1; type 2 (16-bit device, bus words high byte first): word i =
// 256 x byte 2i + byte 2i+1. Other types are taken as type 1.
void ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* out, unsigned char type);

class BBMgr_Monahans : public RelocationScheme {
 public:
  static constexpr const char* m_spec_func_reserved_blocks = "MON: Number of Reserved blocks";

  BBMgr_Monahans(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare, FlashProgAPI* api,
                 u8 width, u32 ds, u32 dis, u32 de, u32 die, u32 dmax, u32 mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
