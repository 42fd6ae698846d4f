// "None" (ID 0x00): logical block n is block n on every socket; any number
// and position of bad blocks is accepted. Writes nothing beside the image.
// Reads "Bad Block Marker Offset" (optional): 1 on a page of 2048 main words
// moves the engine's mark offset to 48.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_None : public BadBlockMgr {
 public:
  BBMgr_None(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
             u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
             u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);

  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;
  bool BadBlocksReadNotify() override;
  ~BBMgr_None() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
