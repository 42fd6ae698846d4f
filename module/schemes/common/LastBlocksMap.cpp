#include "LastBlocksMap.h"

#include "PlainSkip.h"

u32 GoodBlockFromTop(const BadBlockMgr& mgr, int dut, u32 k) {
  if (k == 0 || k > mgr.m_dev_blocks) return kUnmappedBlock;
  const BadBlockMgr::BadBlkTable* list = mgr.m_bad_blk_list[dut];
  const u32 listed = list != nullptr ? mgr.m_bad_blk_listed[dut] : 0;
  // Candidate e with the bad blocks of [e, c] not yet counted: each pass
  // moves e down by the bad blocks found between it and the last bound.
  s64 e = static_cast<s64>(mgr.m_dev_blocks) - k;
  s64 c = static_cast<s64>(mgr.m_dev_blocks) - 1;
  for (;;) {
    s64 bad = 0;
    for (u32 n = 0; n < listed; ++n) {
      const s64 b = list[n].block;
      if (b >= e && b <= c) ++bad;
    }
    if (bad == 0) break;
    c = e - 1;
    e -= bad;
    if (e < 0) return kUnmappedBlock;
  }
  return static_cast<u32>(e);
}

LastBlocksMapSkip::~LastBlocksMapSkip() {
  for (u32*& map : m_block_map) {
    if (map != nullptr) m_prog_api_p->Free(map);
    map = nullptr;
  }
}

u32 LastBlocksMapSkip::Mapped(int dut, u32 log) const {
  const u32* map = m_block_map[dut];
  return map != nullptr && log < m_dev_blocks ? map[log] : kUnmappedBlock;
}

void LastBlocksMapSkip::BlockNumTranslate(u32 log, u32 phys[4]) {
  for (int i = 0; i < kSockets; ++i) phys[i] = Mapped(i, log);
}

void LastBlocksMapSkip::AllocateMaps(const char* file) {
  for (u32*& map : m_block_map) {
    if (map == nullptr) map = reinterpret_cast<u32*>(HostBuffer(*this, 4 * m_dev_blocks, file));
  }
}

void LastBlocksMapSkip::FillMaps(u32 top) {
  for (u32* map : m_block_map)
    for (u32 l = 0; l < m_dev_blocks; ++l) map[l] = kUnmappedBlock;
  const u32 bottom = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
  for (u32 l = 0; l < bottom; ++l) {
    BBMgr_Skip::BlockNumTranslate(l, m_translate, 0);
    for (int i = 0; i < kSockets; ++i) m_block_map[i][l] = m_translate[i];
  }
  for (u32 k = 1; k <= top && k <= m_dev_blocks; ++k)
    for (int i = 0; i < kSockets; ++i) m_block_map[i][m_dev_blocks - k] = GoodBlockFromTop(*this, i, k);
}
