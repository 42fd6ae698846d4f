// "Tonavexia2" (ID 0x33): the Tonavexia2 whole-device layout with three
// language regions and a three-block structure (TonavexiaScheme.h). Owner of
// the layout's ECC word, which "Tonavexia2" (ID 0x41) uses as well.
#pragma once

#include "TonavexiaScheme.h"

class BBMgr_Tonavexia2 : public TonavexiaScheme {
 public:
  BBMgr_Tonavexia2(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                   u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                   u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);

  // The ECC word of n bytes (128 or 4; at most 2048), as a u32 stored
  // big-endian: byte 0 = 0; byte 1 = Q0 P0 Q1 P1 Q2 P2 0 0; byte 2 = Q7 P7
  // Q8 P8 Q9 P9 0 0; byte 3 = Q3 P3 Q4 P4 Q5 P5 Q6 P6 (least significant bit
  // first), line parities beyond the block's address bits taken as 0.
  static u32 tools_calculate_ecc(const u8* data, u32 n);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

 protected:
  void RegionsGet(u32* count, u32* end_gap) override;
};
