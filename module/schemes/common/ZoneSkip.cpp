#include "ZoneSkip.h"

#include <cstdio>

#include "LM_Phapi.h"
#include "PlainSkip.h"

void ZoneSkipMgr::Initialize() {
  if (m_zone_count == 0)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, UnitFile(),
                                 "Device does not contain the correct number of blocks for this method");
  BadBlockMgr::Initialize();
}

void ZoneSkipMgr::Place(u32 log, u32& zone, u32& start) const {
  zone = 0;
  start = 0;
  if (LeadingBlock()) {
    // Image block 0 and zone 0's 1000 blocks share zone 0.
    if (log != 0) {
      zone = (log - 1) / kZoneLogical;
      start = zone == 0 ? log : log + kZoneReserve * zone - 1;
    }
  } else {
    zone = log / kZoneLogical;
    start = log + kZoneReserve * zone;
  }
}

void ZoneSkipMgr::BlockNumTranslate(u32 log, u32 phys[4]) {
  u32 zone, start;
  Place(log, zone, start);
  BlockNumTranslate_Skip(start, phys, kZoneBlocks * zone);
}

u32 ZoneSkipMgr::NumBlocksProgGet() {
  const u32 reserve = kZoneReserve * m_zone_count - (LeadingBlock() ? 1 : 0);
  const u32 capacity = m_dev_blocks - reserve;
  return m_img_blocks < capacity ? m_img_blocks : capacity;
}

u32 ZoneSkipMgr::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool ZoneSkipMgr::FailCrowdedZones(u32 limit) {
  bool no_socket_left = false;
  // Blocks after the last whole zone have no reserve: a bad block there
  // moves the last image blocks past the device end.
  const u32 count = NumBlocksProgGet();
  u32 last_zone = 0, last_start = 0;
  if (count > 0) Place(count - 1, last_zone, last_start);
  for (int i = 0; i < kSockets; ++i) {
    u32 crowded = m_zone_count;
    u32 n = 0;
    for (u32 z = 0; z < m_zone_count && crowded == m_zone_count; ++z) {
      n = ListedBadIn(*this, i, kZoneBlocks * z, kZoneBlocks * (z + 1));
      if (n > limit) crowded = z;
    }
    if (crowded == m_zone_count) {
      if (count == 0 || last_zone != m_zone_count ||
          SkipListed(i, last_start, kZoneBlocks * last_zone) < m_dev_blocks)
        continue;
      n = ListedBadIn(*this, i, kZoneBlocks * last_zone, m_dev_blocks);
    }
    char line[80];
    std::snprintf(line, sizeof line, "Too many bad blocks in DUT%d (Zone %u: %u blks)", i + 1, crowded, n);
    if (FailSocketWithLine(*this, i, line)) no_socket_left = true;
  }
  return no_socket_left;
}
