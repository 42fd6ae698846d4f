#include "QrnBootArea.h"

#include <cstdio>

#include "LM_Phapi.h"

namespace {

struct BootRow {
  u32 main_words;
  u32 pages_per_blk;
  u32 blocks;
  u32 reserve;
};
constexpr BootRow kBootTable[] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};

constexpr u32 kNoBlock = 0xFFFFFFFFu;

}  // namespace

bool QrnBootArea::findNumBootBlocks(u32 main_words, u32 pages_per_blk, u32* blocks, u32* reserve) {
  for (const BootRow& r : kBootTable) {
    if (r.main_words != main_words || r.pages_per_blk != pages_per_blk) continue;
    *blocks = r.blocks;
    *reserve = r.reserve;
    return true;
  }
  return false;
}

QrnBootArea::QrnBootArea(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                         u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                         u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset, const Config& config)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width, die_start,
                  die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset),
      m_config(config) {
  if (!findNumBootBlocks(m_mainarea_sz_words, m_blk_pages, &m_boot_blocks, &m_boot_max_bad))
    m_prog_api_p->ExceptionThrow(ALG_ERR_DEVICE, __LINE__, m_config.file,
                                 "Device with these parameters is not found in table");
  m_boot_allowed = m_boot_max_bad;
  for (std::vector<u32>& map : m_block_map) map.assign(m_boot_blocks, kNoBlock);
}

void QrnBootArea::Initialize() {
  // Replacements are counted down from N - 1: on a smaller device they would
  // lie past its end, and those image blocks would go nowhere.
  if (m_dev_blocks < m_boot_blocks)
    m_prog_api_p->ExceptionThrow(ALG_ERR_SETUP, __LINE__, m_config.file, "Device smaller than the boot area");
  BadBlockMgr::Initialize();
  if (m_config.count_boot_area_only) m_prog_api_p->SpecialFeatureGet(kAllowedSetting, &m_boot_allowed);
  for (u32 b = m_boot_blocks - m_boot_max_bad; b < m_dev_blocks; ++b) m_prog_api_p->SectorEnableSet(1, b, false);
}

u32 QrnBootArea::NumBlocksProgGet() {
  const u32 data_part = m_boot_blocks - m_boot_max_bad;
  return m_img_blocks < data_part ? m_img_blocks : data_part;
}

void QrnBootArea::BlockNumTranslate(u32 log, u32 phys[4]) {
  for (int d = 0; d < kSockets; ++d) phys[d] = log < m_boot_blocks ? m_block_map[d][log] : kNoBlock;
}

bool QrnBootArea::BadBlocksReadNotify() {
  bool r = BadBlockMgr::BadBlocksReadNotify();
  for (int d = 0; d < kSockets; ++d) {
    const u32 n = m_bad_blk_list[d] != nullptr ? m_bad_blk_listed[d] : 0;
    u32 counted = n;
    u32 limit = m_boot_max_bad;
    if (m_config.count_boot_area_only) {
      counted = 0;
      for (u32 k = 0; k < n; ++k)
        if (m_bad_blk_list[d][k].block < m_boot_blocks) ++counted;
      limit = m_boot_allowed;
    }
    if (counted > limit) {
      char line[96];
      std::snprintf(line, sizeof line, m_config.reject_line,
                    static_cast<int>(SocketNumChange(static_cast<u32>(d) + 1)), static_cast<int>(counted));
      m_prog_api_p->EventLogPost(line);
      if (!m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << d), 0, 1)) r = true;
      // Its shortage of reserve blocks is no reason to end the job for the others.
      for (u32& e : m_block_map[d]) e = kNoBlock;
      continue;
    }
    MapSocket(d);
  }
  return r;
}

void QrnBootArea::MapSocket(int d) {
  const BadBlkTable* list = m_bad_blk_list[d];
  const u32 n = list != nullptr ? m_bad_blk_listed[d] : 0;
  const u32 N = m_boot_blocks;
  const u32 data_part = N - m_boot_max_bad;
  std::vector<u32>& map = m_block_map[d];
  for (u32 j = 0; j < N; ++j) {
    map[j] = j;
    if (j >= data_part) continue;
    for (u32 k = 0; k < n; ++k) {
      if (list[k].block != j) continue;
      // k-th bad block: the (k + 1)-th good block down from N - 1, taking
      // the list's blocks in [g, N) off as g moves down.
      u64 g = k < N ? N - 1 - k : 0;
      bool short_of_reserve = k >= N;
      for (u32 i = n; i-- > 0 && !short_of_reserve;) {
        const u32 h = list[i].block;
        if (h >= g && h < N) {
          if (g == 0) short_of_reserve = true;
          else --g;
        }
      }
      if (short_of_reserve || g < data_part) {
        // A socket already out of the job (the base checks took it out) is
        // left unmapped: its shortage is no reason to end the job for the
        // others.
        if (!(ActiveDUTMaskGet() >> d & 1)) {
          for (u32& e : map) e = kNoBlock;
          return;
        }
        m_prog_api_p->ExceptionThrow(ALG_ERR_DEVICE, __LINE__, m_config.file, "Too many bad blocks in Device");
      }
      map[j] = static_cast<u32>(g);
      break;
    }
  }
}
