#include "PartitionSlotScheme.h"

PartitionSlotScheme::PartitionSlotScheme(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                         u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                                         u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
                                         u32 dev_max_bytes, u32 bb_mark_offset, const SchemeLayout& layout)
    : BBMgr_Qualcomm(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                     die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset),
      m_layout(layout),
      m_parts(*this, layout.slots) {}

PartitionSlotScheme::SchemeLayout PartitionSlotScheme::SixteenSlots(const char* file, PartitionEngine::Exclusion cut,
                                                                  PartitionEngine::Wording wording, MarkList list,
                                                                  MarkUse use, const char* prefix) {
  return {{file, prefix, 1, false, cut, PartitionEngine::WALK_SKIP, wording}, list, use};
}

PartitionSlotScheme::SchemeLayout PartitionSlotScheme::OffsetSlots(const char* file, PartitionEngine::Walk walk,
                                                                 MarkList list) {
  return {{file, "QMP Partition ", 0, true, PartitionEngine::EXCL_OFFSET, walk, PartitionEngine::WORD_DUT},
          list,
          USE_ALWAYS};
}

void PartitionSlotScheme::Initialize() {
  BadBlockMgr::Initialize();
  m_parts.ReadSettings();
  ReadSlotSettings();
  m_parts.CutAndAllocate();
  const char* file = m_layout.slots.file;
  switch (m_layout.list) {
    case MARK_SETTINGS_SPARE_BYTES:
      m_bb_mark_table.BuildFromSettings(*this, SpecialBBMarkList::LEN_SPARE_BYTES, file);
      break;
    case MARK_SETTINGS_64:
      m_bb_mark_table.BuildFromSettings(*this, SpecialBBMarkList::LEN_FIXED_64, file);
      break;
    case MARK_SETTINGS_MAIN_BYTES:
      m_bb_mark_table.BuildFromSettings(*this, SpecialBBMarkList::LEN_MAIN_BYTES, file);
      break;
    case MARK_GENERIC:
      m_bb_mark_table.BuildFixed(*this, SpecialBBMarkList::FIXED_GENERIC_MPF, file);
      break;
    case MARK_INFINION:
      m_bb_mark_table.BuildFixed(*this, SpecialBBMarkList::FIXED_INFINION_MPF, file);
      break;
    case MARK_POSITION:
      m_bb_mark_table.BuildPosition(*this, file);
      break;
    case MARK_POSITION_AS_INDEX:
      m_bb_mark_table.BuildPosition(*this, file, false);
      break;
  }
}

void PartitionSlotScheme::BlockNumTranslate(u32 log, u32 phys[4]) { m_parts.Translate(log, phys); }

u32 PartitionSlotScheme::NumBlocksProgGet() { return m_dev_blocks; }

bool PartitionSlotScheme::BadBlocksReadNotify() {
  const bool r = BadBlockMgr::BadBlocksReadNotify();
  if (!r) MapBlocks();
  return r;
}

void PartitionSlotScheme::MapBlocks() { m_parts.MapBlocks(); }

int PartitionSlotScheme::HasSpecialBBmark() {
  switch (m_layout.use) {
    case USE_UP_TO_512_MAIN_WORDS:
      return m_mainarea_sz_words <= 512 ? 1 : 0;
    case USE_ABOVE_512_MAIN_WORDS:
      return m_mainarea_sz_words > 512 ? 1 : 0;
    case USE_ALWAYS:
      break;
  }
  return 1;
}

u16* PartitionSlotScheme::GetSpecialBBmark() { return m_bb_mark_table.Codes(); }
