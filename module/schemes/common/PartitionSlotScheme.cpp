#include "PartitionSlotScheme.h"

PartitionSlotScheme::PartitionSlotScheme(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                         u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                                         u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
                                         u32 dev_max_bytes, u32 bb_mark_offset,
                                         const PartitionEngine::Config& layout)
    : BBMgr_Qualcomm(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                     die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset),
      m_parts(*this, layout) {}

void PartitionSlotScheme::InitializeSlots() {
  BadBlockMgr::Initialize();
  m_parts.Initialize();
}

void PartitionSlotScheme::BlockNumTranslate(u32 log, u32 phys[4]) { m_parts.Translate(log, phys); }

u32 PartitionSlotScheme::NumBlocksProgGet() { return m_dev_blocks; }

bool PartitionSlotScheme::BadBlocksReadNotify() {
  const bool r = BadBlockMgr::BadBlocksReadNotify();
  if (!r) MapBlocks();
  return r;
}

void PartitionSlotScheme::MapBlocks() { m_parts.MapBlocks(); }

u16* PartitionSlotScheme::GetSpecialBBmark() { return m_bb_mark_table.Codes(); }
