// "MTK KPZ/RN4/TB7 Style V306" (ID 0xB9) on the MTK FTL engine
// (MtkKpzScheme.h).
#pragma once

#include "MtkKpzScheme.h"

class BBMgr_MTK_KPZ_V306 : public MtkKpzScheme {
 public:
  BBMgr_MTK_KPZ_V306(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                     u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                     u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);

  // A new device set: with FMD 5.0 and a file system, the remap records
  // cleared too.
  void NewDevicesNotify() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
