// "Monahans with BCH ECC" (ID 0xF8): the relocation and NR page of "Monahans
// BBM" (BBMgr_Monahans.h, same settings and checks); with "Spare area"
// nonzero, spare bytes 32 to 61 of the NR page hold, in reverse order, the
// boot-ROM BCH parity (BBMgr_BootRom.h) of page bytes 0 to 2079 (2048 main
// bytes and spare bytes 0 to 31, table and image bytes in place; on 16-bit
// devices bus word 16 + i holds parity byte 29 - 2i in its low byte and
// 28 - 2i in its high byte). Only 2048-byte main areas.
#pragma once

#include "BBMgr_BootRom.h"
#include "RelocationScheme.h"

using BCH0 = BCH;

// CalBootRomEcc: the 30 parity bytes of the 2080 bytes at data.
void CalBootRomEcc0(const unsigned char* data, unsigned char* parity);

class BBMgr_Monahans_with_BCH_ECC : public RelocationScheme {
 public:
  BBMgr_Monahans_with_BCH_ECC(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare,
                              FlashProgAPI* api, u8 width, u32 ds, u32 dis, u32 de, u32 die,
                              u32 dmax, u32 mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
