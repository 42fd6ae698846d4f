// The slots every partition-slot scheme shares on the engine: Initialize
// (the base's, the engine's slot settings, the scheme's own settings, the
// engine's cut and maps, then the scheme's mark list), map lookup, the
// device's blocks as the program range, the base checks followed by the maps
// after each power-up, and the mark list with the rule for handing it to the
// engine. A scheme gives its layout, its debug line and its registry entry.
#pragma once

#include "BBMarkCodeList.h"
#include "PartitionEngine.h"
#include "schemes/skip_partition/BBMgr_Qualcomm.h"

class PartitionSlotScheme : public BBMgr_Qualcomm {
 public:
  enum MarkList {
    MARK_SETTINGS_SPARE_BYTES,  // settings builder, one entry per spare byte
    MARK_SETTINGS_64,           // settings builder, 64 entries
    MARK_SETTINGS_MAIN_BYTES,   // settings builder, 16/64/224 by main bytes
    MARK_GENERIC,               // {3, 0, 0, 0, 0, 3, 15}
    MARK_INFINION,              // 55 entries, bytes 0, 52, 53
    MARK_POSITION,              // "BB Mark position" in bytes
    MARK_POSITION_AS_INDEX,     // "BB Mark position" as the entry index
  };
  enum MarkUse { USE_ALWAYS, USE_UP_TO_512_MAIN_WORDS, USE_ABOVE_512_MAIN_WORDS };
  struct SchemeLayout {
    PartitionEngine::Config slots;
    MarkList list;
    MarkUse use;
  };

  // Sixteen slots numbered from 1, read from "<prefix>N ...".
  static SchemeLayout SixteenSlots(const char* file, PartitionEngine::Exclusion cut,
                                   PartitionEngine::Wording wording, MarkList list, MarkUse use = USE_ALWAYS,
                                   const char* prefix = "QMP Partition ");
  // "QMP Max Partitions" slots numbered from 0 behind "QMP Data Offset".
  static SchemeLayout OffsetSlots(const char* file, PartitionEngine::Walk walk, MarkList list);

  using BBMgr_Skip::BlockNumTranslate;

  void Initialize() override;
  // phys[d] = socket index d's map entry; 0xFFFFFFFF where it has none.
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override;
  // The base checks; when they leave sockets, the maps are rebuilt.
  bool BadBlocksReadNotify() override;
  int HasSpecialBBmark() override;
  u16* GetSpecialBBmark() override;

  void MapBlocks();
  bool IsPartitionUsed(u32 slot) const { return m_parts.IsPartitionUsed(slot); }

 protected:
  PartitionSlotScheme(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                      u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                      u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset,
                      const SchemeLayout& layout);

  // Settings of the scheme's own that follow the slots' (read and checked),
  // before the program map is cut.
  virtual void ReadSlotSettings() {}

  // A slot in use, or one given an End, needs an End on the device: the
  // program map, the maps and the tables are cut from it. Refused at
  // Initialize with 553 "Partition End Address exceeds device size.".
  bool SlotEndsPastDevice(u32 start, u32 end) const {
    return (start != PartitionEngine::kUnused || end != PartitionEngine::kUnused) && end >= m_dev_blocks;
  }

  const SchemeLayout m_layout;
  PartitionEngine m_parts;
  SpecialBBMarkList m_bb_mark_table;
};

// A scheme class on Base (PartitionSlotScheme or a scheme derived from it)
// with the 14 BadBlockMgr arguments, laid out by Scheme::Layout(); a class
// derived from it may pass a layout of its own (its unit's file text).
template <class Scheme, class Base = PartitionSlotScheme>
class PartitionSchemeOf : public Base {
 public:
  PartitionSchemeOf(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                    u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                    u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset)
      : Base(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width, die_start,
             die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset, Scheme::Layout()) {}

  static BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* p) { return BadBlockMgr::ConstructInPool<Scheme>(p); }

 protected:
  PartitionSchemeOf(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                    u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                    u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset,
                    const PartitionSlotScheme::SchemeLayout& layout)
      : Base(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width, die_start,
             die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset, layout) {}
};
