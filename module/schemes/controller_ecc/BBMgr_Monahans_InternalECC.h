// "Monahans with InternalECC" (ID 0xE6): the relocation and NR page of
// "Monahans BBM" (BBMgr_Monahans.h, same settings and checks); with "Spare
// area" nonzero, spare bytes 16k + 8 to 16k + 15 of the NR page are FF for
// each main sector k (both bus widths), where the target's controller puts
// its own code. Every block is written with the controller's on-chip ECC.
#pragma once

#include "RelocationScheme.h"

class BBMgr_Monahans_InternalECC : public RelocationScheme {
 public:
  BBMgr_Monahans_InternalECC(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare,
                             FlashProgAPI* api, u8 width, u32 ds, u32 dis, u32 de, u32 die,
                             u32 dmax, u32 mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  // 15 for every block.
  int QueryExpOnChipECCState(int blk) override;
};
