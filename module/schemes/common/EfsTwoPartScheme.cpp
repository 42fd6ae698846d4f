#include "EfsTwoPartScheme.h"

#include <cstdio>
#include <cstdlib>

#include "LM_Phapi.h"

namespace {
constexpr u32 kUnmapped = 0xFFFFFFFF;
constexpr size_t kLineBytes = 120;
}  // namespace

EfsTwoPartScheme::EfsTwoPartScheme(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                   u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                                   u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                                   u32 bb_mark_offset, const Config& config)
    : BBMgr_Qualcomm(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                     die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset),
      m_config(config) {}

EfsTwoPartScheme::~EfsTwoPartScheme() {
  for (u32*& map : m_block_map) {
    if (map != nullptr) m_prog_api_p->Free(map);
    map = nullptr;
  }
}

void EfsTwoPartScheme::Fail(u16 line, const char* msg) {
  m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, line, m_config.file, msg);
  std::abort();  // a host whose report returns breaks its contract
}

void EfsTwoPartScheme::Initialize() {
  BadBlockMgr::Initialize();
  m_prog_api_p->SpecialFeatureGet(m_setting_names[0], &m_device_fs_start);
  m_prog_api_p->SpecialFeatureGet(m_setting_names[1], &m_image_fs_start);
  m_prog_api_p->SpecialFeatureGet(m_setting_names[2], &m_code_size);
  if (m_image_fs_start > m_device_fs_start) Fail(__LINE__, "Device FS start is less than the Image FS start.");
  // The code part and the gap are mapped block by block below these.
  if (m_code_size > m_dev_blocks) Fail(__LINE__, "Boot/Code Partition Size exceeds device size.");
  if (m_image_fs_start > m_dev_blocks) Fail(__LINE__, "Image FS start exceeds device size.");
  if (m_device_fs_start < m_code_size) Fail(__LINE__, "Device FS start is less than the Boot/Code Partition Size.");
  m_fs_padding = m_device_fs_start - m_code_size;

  const u64 bytes = static_cast<u64>(m_dev_blocks) * sizeof(u32);
  for (u32*& map : m_block_map) {
    if (map != nullptr) continue;
    void* p = bytes <= 0xFFFFFFFFu ? m_prog_api_p->Malloc(static_cast<u32>(bytes)) : nullptr;
    if (p == nullptr) Fail(__LINE__, "No Enough Memory!");
    map = static_cast<u32*>(p);
    for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = kUnmapped;
  }
  for (u32 b = m_code_size; b < m_image_fs_start; ++b) m_prog_api_p->SectorEnableSet(1, b, false);
}

bool EfsTwoPartScheme::FailSocket(int d, const char* line) {
  m_prog_api_p->EventLogPost(line);
  return m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << d), 0, 1);
}

bool EfsTwoPartScheme::BadBlocksReadNotify() {
  bool r = BBMgr_Qualcomm::BadBlocksReadNotify();
  if (r) return r;
  char line[kLineBytes];
  for (int d = 0; d < kSockets; ++d) {
    const int skt = static_cast<int>(SocketNumChange(static_cast<u32>(d) + 1));
    const u32 n = m_bad_blk_listed[d];
    if (n > m_blk_bad_max) {
      std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                    static_cast<int>(n), skt, static_cast<int>(m_blk_bad_max));
      if (!FailSocket(d, line)) r = true;
      continue;
    }
    u32 below = 0;
    bool fs_start_bad = false;
    for (u32 k = 0; k < n; ++k) {
      const u32 b = m_bad_blk_list[d][k].block;
      if (b <= m_device_fs_start) ++below;
      if (b == m_device_fs_start) fs_start_bad = true;
    }
    if (m_config.fs_start_must_be_good && fs_start_bad) {
      std::snprintf(line, sizeof line, "Device FS Start block is bad on DUT %d.", skt);
      if (!FailSocket(d, line)) r = true;
      continue;
    }
    if (below > m_fs_padding) {
      std::snprintf(line, sizeof line,
                    "There are too many bad blocks before the FS start on the device need:%d blocks of padding on "
                    "DUT%d \n",
                    static_cast<int>(m_fs_padding), skt);
      if (!FailSocket(d, line)) r = true;
    }
  }
  if (!r) MapBlocks();
  return r;
}

void EfsTwoPartScheme::MapBlocks() {
  if (m_block_map[0] == nullptr) return;  // not initialised
  for (int d = 0; d < kSockets; ++d) MapSocket(d);
}

void EfsTwoPartScheme::MapSocket(int d) {
  u32* map = m_block_map[d];
  const BadBlkTable* list = m_bad_blk_list[d];
  const u32 n = list != nullptr ? m_bad_blk_listed[d] : 0;
  auto entry = [this](u64 p) { return p < m_dev_blocks ? static_cast<u32>(p) : kUnmapped; };
  for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = kUnmapped;

  u64 p = 0;
  u32 k = 0;
  for (u32 l = 0; l < m_code_size; ++l) {
    while (k < n && list[k].block == p) ++p, ++k;
    map[l] = entry(p++);
  }
  for (u32 l = m_code_size; l < m_image_fs_start; ++l) {
    if (m_config.gap == GAP_UNMAPPED) continue;
    // A listed block from F on stays in the list for the file-system part.
    while (k < n && list[k].block == p) {
      if (p < m_device_fs_start) ++k;
      ++p;
    }
    if (p >= m_device_fs_start) {
      m_prog_api_p->SectorEnableSet(0, l, false);
    } else {
      map[l] = entry(p);
    }
    ++p;
  }

  p = m_device_fs_start;
  bool past_end = false;
  for (u32 l = m_image_fs_start; l < NumBlocksProgGet() && l < m_dev_blocks; ++l) {
    for (u32 i = k; i < n; ++i) {
      if (list[i].block != p) continue;
      while (i < n && list[i].block == p) ++p, ++i;
      k = i;
      break;
    }
    if (p >= m_dev_blocks && !past_end) {
      char line[kLineBytes];
      std::snprintf(line, sizeof line, "FS partition runs past the device end on DUT%d \n",
                    static_cast<int>(SocketNumChange(static_cast<u32>(d) + 1)));
      FailSocket(d, line);
      past_end = true;
    }
    map[l] = entry(p++);
  }
}

void EfsTwoPartScheme::BlockNumTranslate(u32 log, u32 phys[4]) {
  for (int d = 0; d < kSockets; ++d) {
    const u32* map = m_block_map[d];
    if (map == nullptr || log >= m_dev_blocks) {
      phys[d] = kUnmapped;
      continue;
    }
    phys[d] = map[log];
    if (phys[d] == kUnmapped)
      phys[d] = m_image_fs_start > 0 && m_image_fs_start <= m_dev_blocks ? map[m_image_fs_start - 1] : kUnmapped;
  }
}
