#include "ModeTableSkip.h"

#include <cstring>
#include <new>

#include "LM_Phapi.h"
#include "ose.h"

ModeTableSkip::ModeTableSkip(const ModeTableTraits& traits, u32 dev_blocks, u32 img_blocks,
                             u32 pages_per_blk, u32 blk_bad_max, u32 main_words, u32 spare_words,
                             FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                             u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset)
    : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api,
                 width, die_start, die_img_start, die_end, die_img_end, dev_max_bytes,
                 bb_mark_offset),
      m_traits(traits) {}

ModeTableSkip::~ModeTableSkip() {
  ose::dbgwrite(m_traits.dtor_line);
  for (u8*& p : m_table_page) {
    delete[] p;
    p = nullptr;
  }
}

void ModeTableSkip::Initialize() {
  BadBlockMgr::Initialize();
  for (u8*& p : m_table_page) {
    if (p == nullptr) p = new (std::nothrow) u8[m_page_sz_bytes];
    if (p == nullptr)
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, m_traits.file, "No Enough Memory!");
    std::memset(p, 0xFF, m_page_sz_bytes);
  }
  m_dev_blk_offset = 0;
  m_prog_api_p->SpecialFeatureGet(m_spec_func_offset, &m_dev_blk_offset);
  // The image needs at least one good block past the offset on a socket with
  // m_blk_bad_max bad blocks; a larger offset would wrap the block counts.
  if (m_blk_bad_max >= m_dev_blocks || m_dev_blk_offset >= m_dev_blocks - m_blk_bad_max)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, m_traits.file,
                                 "device blocks offset exceeds the device's good blocks");
  // A list of m_blk_bad_max entries (the most the base leaves) must fit the page.
  if (static_cast<u64>(m_traits.first_entry) + 2ull * m_blk_bad_max > m_page_sz_bytes)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, m_traits.file,
                                 "Bad block table does not fit in one page");
  if (m_traits.enable_table_block) {
    const u32 last = NumBlocksProgGet() - 1;
    m_prog_api_p->SectorEnableSet(1, last, true);
    m_prog_api_p->SectorEnableSet(0, last, true);
    m_prog_api_p->SectorTableUpdate();
  }
}

// The last image block lands on good block K + k (offset k, 0 included), so
// K + k + 1 good blocks must exist on a socket with m_blk_bad_max bad blocks.
u32 ModeTableSkip::ImageBlocksPlaced() const {
  const u32 room = m_dev_blocks - m_dev_blk_offset - 1 - m_blk_bad_max;
  return m_img_blocks < room ? m_img_blocks : room;
}

u32 ModeTableSkip::NumBlocksProgGet() {
  return ImageBlocksPlaced() + (m_dev_blk_offset == 0 ? 1 : 0);
}

u32 ModeTableSkip::NumBlocksReadGet() { return ImageBlocksPlaced(); }

void ModeTableSkip::BlockNumTranslate(u32 log, u32 phys[4]) {
  if (m_dev_blk_offset == 0 && log == NumBlocksProgGet() - 1)
    BBMgr_Skip::BlockNumTranslate(0, phys, 0);
  else
    BBMgr_Skip::BlockNumTranslate(log + m_dev_blk_offset + 1, phys, 0);
}

void ModeTableSkip::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4],
                                ImagePageInfo& win) {
  const u32 count = NumBlocksProgGet();
  if (blk >= count || pg >= m_blk_pages)
    m_prog_api_p->ExceptionThrow(ALG_ERR_DEVICE, __LINE__, m_traits.file, nullptr);
  if (m_dev_blk_offset == 0 && blk == count - 1) {
    mode = DATA_PER_SOCKET;
    for (int i = 0; i < kSockets; ++i) data[i] = m_table_page[i];
    return;
  }
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
}

bool ModeTableSkip::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  for (int i = 0; i < kSockets; ++i) BuildTablePage(i);
  return false;
}

void ModeTableSkip::BuildTablePage(int dut) {
  u8* p = m_table_page[dut];
  if (p == nullptr) return;
  std::memset(p, 0xFF, m_page_sz_bytes);
  std::memcpy(p, m_traits.name_text, 13);
  p[13] = 0x00;
  const u32 listed = m_bad_blk_list[dut] != nullptr ? m_bad_blk_listed[dut] : 0;
  const u32 count = listed + 1;
  p[16] = static_cast<u8>(count);
  p[17] = m_traits.count_bytes == 2 ? static_cast<u8>(count >> 8) : 0x00;
  for (u32 b = 16 + m_traits.count_bytes; b < m_traits.first_entry; ++b) p[b] = 0x00;
  // Initialize made room for m_blk_bad_max entries; the base cuts longer lists.
  for (u32 k = 0; k < listed && m_traits.first_entry + 2 * k + 2 <= m_page_sz_bytes; ++k) {
    const u32 b = m_bad_blk_list[dut][k].block;
    p[m_traits.first_entry + 2 * k] = static_cast<u8>(b);
    p[m_traits.first_entry + 2 * k + 1] = static_cast<u8>(b >> 8);
  }
}
