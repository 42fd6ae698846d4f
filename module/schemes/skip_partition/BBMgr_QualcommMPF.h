// "Qualcomm Multiple Partition style" (ID 0x1A): up to 16 partition slots
// from the "QMP Partition N ..." settings (N 1-16); per socket each slot's
// image blocks go onto the slot's good blocks; blocks outside every slot's
// data are cut from the program map by the gap rule, with a commit per slot.
// Base of the schemes that add their own mark detection.
#pragma once

#include "PartitionSlotScheme.h"

class BBMgr_QualcommMPF : public PartitionSlotScheme {
 public:
  BBMgr_QualcommMPF(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                    u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                    u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);

  void Initialize() override;
  int HasSpecialBBmark() override;
  ~BBMgr_QualcommMPF() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

 protected:
  // A derived scheme's reports name its own unit.
  BBMgr_QualcommMPF(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                    u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                    u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset, const char* file);

  const char* m_file;
};
