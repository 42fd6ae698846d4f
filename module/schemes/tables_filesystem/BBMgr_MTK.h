// "MTK File Trans format" (ID 0x63) on the MTK FTL engine (MtkFdmScheme.h).
#pragma once

#include "MtkFdmScheme.h"

class BBMgr_MTK : public MtkFdmScheme {
 public:
  BBMgr_MTK(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words, u32 spare_words,
            FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
            u32 dev_max_bytes, u32 bb_mark_offset);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
