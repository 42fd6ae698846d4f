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

  using BadBlockMgr::BadBlockMgr;

  // Error 553 without a whole zone, then the base Initialize.
  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  // The smaller of the image blocks and the zones' capacity.
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;

  u16 m_zone_count = 0;

 protected:
  // Fails each socket with more than limit listed bad blocks in one whole
  // zone, or whose last program block lies after the last whole zone and is
  // moved past the device end ("Too many bad blocks in DUT%d (Zone %d: %d
  // blks)", the first such zone); true when no socket is left.
  bool FailCrowdedZones(u32 limit);
  void SetZoneCount() { m_zone_count = static_cast<u16>(m_dev_blocks >> 10); }
  // Zone and skip start of a logical block.
  void Place(u32 log, u32& zone, u32& start) const;
  // Image block 0 alone before zone 0's blocks.
  virtual bool LeadingBlock() const = 0;
  // The unit of the error reports.
  virtual const char* UnitFile() const = 0;
};
