// "Generic Multiple Partition" (ID 0x74): up to 16 partition slots from the
// "QMP Partition N ..." settings (N 1-16); per socket each slot's image
// blocks go onto the slot's good blocks; the program map is cleared and each
// slot's data range enabled again, without a commit. Base of "X-Loader Skip",
// "NFC MPF" and the other generic partition schemes.
#pragma once

#include "PartitionSlotScheme.h"

class BBMgr_GenericMPF : public PartitionSlotScheme {
 public:
  BBMgr_GenericMPF(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                   u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                   u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);

  void Initialize() override;
  // 1 only with at most 512 main-area words per page.
  int HasSpecialBBmark() override;
  ~BBMgr_GenericMPF() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

 protected:
  // A derived scheme's reports name its own unit.
  BBMgr_GenericMPF(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                   u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                   u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset, const char* file);

  const char* m_file;
};
