// The slots every partition-slot scheme shares on the engine: map lookup,
// the device's blocks as the program range, the base checks followed by the
// maps after each power-up, and the scheme's mark list. A scheme adds its
// Initialize (the engine's, then its mark list), its HasSpecialBBmark and its
// registry entry.
#pragma once

#include "BBMarkCodeList.h"
#include "PartitionEngine.h"
#include "schemes/skip_partition/BBMgr_Qualcomm.h"

class PartitionSlotScheme : public BBMgr_Qualcomm {
 public:
  using BBMgr_Skip::BlockNumTranslate;

  // phys[d] = socket index d's map entry; 0xFFFFFFFF where it has none.
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override;
  // The base checks; when they leave sockets, the maps are rebuilt.
  bool BadBlocksReadNotify() override;
  u16* GetSpecialBBmark() override;

  void MapBlocks();
  bool IsPartitionUsed(u32 slot) const { return m_parts.IsPartitionUsed(slot); }

 protected:
  PartitionSlotScheme(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                      u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                      u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset,
                      const PartitionEngine::Config& layout);
  // BadBlockMgr::Initialize, then the engine's.
  void InitializeSlots();

  PartitionEngine m_parts;
  SpecialBBMarkList m_bb_mark_table;
};

// A scheme class on Base (PartitionSlotScheme, or a slot scheme that takes
// its unit's file text) with the 14 BadBlockMgr arguments; Scheme::Layout()
// gives what Base takes besides them.
template <class Scheme, class Base = PartitionSlotScheme>
class PartitionSchemeOf : public Base {
 public:
  PartitionSchemeOf(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                    u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                    u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset)
      : Base(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width, die_start,
             die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset, Scheme::Layout()) {}

  static BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* p) { return BadBlockMgr::ConstructInPool<Scheme>(p); }
};
