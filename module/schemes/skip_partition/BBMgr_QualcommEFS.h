// "Qualcomm MSM6100 EFS style" (ID 0x09): the two-part EFS layout with the
// image blocks between the parts unmapped and a bad device FS start block
// failing the socket. Base of the MSM6280 EFS scheme.
#pragma once

#include "EfsTwoPartScheme.h"

class BBMgr_QualcommEFS : public EfsTwoPartScheme {
 public:
  BBMgr_QualcommEFS(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                    u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                    u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  ~BBMgr_QualcommEFS() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  static constexpr const char* kFile = "..\\BBMgr_QualcommEFS.cpp";
};
