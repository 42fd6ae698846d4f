// Zone skip of 1000 logical blocks per 1024-block zone: zone z covers device
// blocks 1024 z to 1024 z + 1023 and holds 1000 image blocks, placed on the
// socket's good blocks by the skip from the zone's first block; the other 24
// blocks are the zone's reserve. With a leading block (the first scheme),
// image block 0 sits alone before zone 0's 1000 blocks. Blocks after the last
// whole zone are used like a zone as far as the capacity reaches.
#pragma once

#include "BadBlockMgr.h"

class ZoneSkipMgr : public BadBlockMgr {
 public:
  static constexpr u32 kZoneBlocks = 1024;
  static constexpr u32 kZoneLogical = 1000;
  static constexpr u32 kZoneReserve = kZoneBlocks - kZoneLogical;

  ZoneSkipMgr(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
              u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
              u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset,
              bool leading_block, const char* file)
      : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                    api, width, die_start, die_img_start, die_end, die_img_end, dev_max_bytes,
                    bb_mark_offset),
        m_leading_block(leading_block),
        m_file(file) {}

  // Error 553 without a whole zone, then the base Initialize.
  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  // The smaller of the image blocks and the zones' capacity.
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;

  u16 m_zone_count = 0;

 protected:
  // Fails each socket with more than limit listed bad blocks in one whole
  // zone ("Too many bad blocks in DUT%d (Zone %d: %d blks)", the first such
  // zone); true when no socket is left.
  bool FailCrowdedZones(u32 limit);
  void SetZoneCount() { m_zone_count = static_cast<u16>(m_dev_blocks >> 10); }

 private:
  bool m_leading_block;
  const char* m_file;
};
