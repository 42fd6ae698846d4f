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

void ZoneSkipMgr::BlockNumTranslate(u32 log, u32 phys[4]) {
  u32 zone = 0;
  u32 start = 0;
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
  for (int i = 0; i < kSockets; ++i) {
    for (u32 z = 0; z < m_zone_count; ++z) {
      const u32 n = ListedBadIn(*this, i, kZoneBlocks * z, kZoneBlocks * (z + 1));
      if (n <= limit) continue;
      char line[80];
      std::snprintf(line, sizeof line, "Too many bad blocks in DUT%d (Zone %u: %u blks)", i + 1, z, n);
      if (FailSocketWithLine(*this, i, line)) no_socket_left = true;
      break;
    }
  }
  return no_socket_left;
}
