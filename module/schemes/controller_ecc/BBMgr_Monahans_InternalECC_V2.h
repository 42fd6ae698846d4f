// "Monahans with InternalECC V2" (ID 0xE9): the relocation and NR page of
// "Monahans BBM" (BBMgr_Monahans.h, same settings and checks). With "Spare
// area" nonzero the NR page's spare area gets, when "OMAP ECC Block Cnt"
// (default 1, read right after the base settings) is above 0, the 6-byte
// Monahans code of main sector k at spare 40 + 6k to 45 + 6k; otherwise FF at
// spare 16k + 8 to 16k + 15. Blocks from "OMAP ECC Block Cnt" on are written
// with the controller's on-chip ECC (both comparisons signed).
#pragma once

#include "RelocationScheme.h"

class BBMgr_Monahans_InternalECC_V2 : public RelocationScheme {
 public:
  static constexpr const char* m_spec_func_omap_ecc_block_cnt = "OMAP ECC Block Cnt";

  BBMgr_Monahans_InternalECC_V2(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare,
                                FlashProgAPI* api, u8 width, u32 ds, u32 dis, u32 de, u32 die,
                                u32 dmax, u32 mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  // 0 below "OMAP ECC Block Cnt", 15 from it on.
  int QueryExpOnChipECCState(int blk) override;

  // The Monahans 6-byte code (ECC_Monahans_6BYTE of BBMgr_Monahans.h).
  static void ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* out, unsigned char type);

  u32 m_omap_ecc_block_cnt = 1;
};
