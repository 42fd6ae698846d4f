// "YLR NAND Training" (ID 0x94): the image in place; the top N + 2 blocks
// ("Bad Block Table Size" N) are a reserve from which each bad data block
// takes the next good block upwards, and the last two logical blocks, on
// each socket's two highest good blocks, carry the image with three tables
// laid over it: page 0 bytes 12-13 the next free reserved block, page 3 the
// bit mask of the replaced blocks ("Bit Mask Table Size" bytes), pages 4 on
// the list of bad data blocks; on large pages those pages get a P and a Q
// line-parity word per 256 bytes in the spare area.
#include "BBMgr_MTK_YLR.h"

#include <cstdio>
#include <cstring>

#include "AlgImagePaging.h"
#include "BadListWalk.h"
#include "LM_Phapi.h"
#include "LineParity.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_MTK_YLR";
constexpr u32 kNextFreeAt = 12;
constexpr u32 kChunk = 256;
constexpr u32 kEccChunks = 8;
constexpr u32 kParityMask = 0x7FF;

void SwapPairs(u8* p, u32 n) {
  for (u32 i = 0; i + 1 < n; i += 2) {
    const u8 t = p[i];
    p[i] = p[i + 1];
    p[i + 1] = t;
  }
}

}  // namespace

void BBMgr_MTK_YLR::Announce() { ose::dbgwrite("BBMgr_MTK_YLR::ctor\n"); }

BBMgr_MTK_YLR::~BBMgr_MTK_YLR() { ose::dbgwrite("BBMgr_MTK_YLR: dtor\n"); }

void BBMgr_MTK_YLR::Refuse(u32 code, u16 line, const char* text) {
  m_prog_api_p->ExceptionThrow(code, line, kFile, text);
}

u32 BBMgr_MTK_YLR::calculate_ecc1(const u8* data, u32 n) { return line_parity::OfBytes(data, n).p & kParityMask; }
u32 BBMgr_MTK_YLR::calculate_ecc2(const u8* data, u32 n) { return line_parity::OfBytes(data, n).q & kParityMask; }

void BBMgr_MTK_YLR::UpdateECCLargeBlk(const u8* page, u8* spare) {
  for (u32 c = 0; c < kEccChunks; ++c) {
    const line_parity::Parities par = line_parity::OfBytes(page + kChunk * c, kChunk);
    const u32 p = par.p & kParityMask, q = par.q & kParityMask;
    u8* at = spare + 16 * (c / 2) + 8 + 4 * (c % 2);
    at[0] = u8(p);
    at[1] = u8(p >> 8);
    at[2] = u8(q);
    at[3] = u8(q >> 8);
  }
}

void BBMgr_MTK_YLR::Initialize() {
  SFValueGetPrivate("Bad Block Table Size", &m_usBBTSize, __LINE__, kFile);
  SFValueGetPrivate("Bit Mask Table Size", &m_usBitMaskSize, __LINE__, kFile);
  char line[96];
  std::snprintf(line, sizeof line, "m_usBBTSize = %d\n", static_cast<int>(m_usBBTSize));
  ose::dbgwrite(line);
  std::snprintf(line, sizeof line, "m_usBitMaskSize = %d\n", static_cast<int>(m_usBitMaskSize));
  ose::dbgwrite(line);
  // The table must hold at least one entry.
  if (m_usBBTSize == 0) Refuse(ALG_ERR_ALGORITHM, __LINE__, "Invalid setting for \"Bad Block Table Size\"");
  // The reserve and the two table blocks must lie inside the device.
  if (m_usBBTSize > m_dev_blocks || m_dev_blocks - m_usBBTSize < 2)
    Refuse(ALG_ERR_ALGORITHM, __LINE__, "RBA area exceeds device size.");
  m_rba_blocks = m_usBBTSize + 2;
  m_rba_start = m_dev_blocks - m_rba_blocks;
  m_uba_start = 0;
  m_blk_bad_max = m_usBBTSize;
  BadBlockMgr::Initialize();
  m_page_bytes = (m_mainarea_sz_words + m_spare_sz_words) * m_dev_word_size;
  for (int i = 0; i < kSockets; ++i) {
    m_bbt_buf[i].assign(m_usBBTSize, 0xFF);
    m_bitmask_buf[i].assign(m_usBitMaskSize, 0xFF);
    m_page_buf[i].assign(m_page_bytes, 0xFF);
  }
  if (m_img_blocks > m_dev_blocks) Refuse(ALG_ERR_ALGORITHM, __LINE__, "Image blks exceed device blks");
  if (m_uba_start >= m_dev_blocks) Refuse(ALG_ERR_ALGORITHM, __LINE__, "UBA area exceeds device size.");
  if (m_rba_start + m_rba_blocks > m_dev_blocks) Refuse(ALG_ERR_ALGORITHM, __LINE__, "RBA area exceeds device size.");
  if (m_rba_start + m_rba_blocks != m_dev_blocks)
    Refuse(ALG_ERR_ALGORITHM, __LINE__, "RBA area is not at the end of the device");
  if (m_rba_start <= m_uba_start && m_uba_start <= m_rba_start + m_rba_blocks)
    Refuse(ALG_ERR_ALGORITHM, __LINE__, "UBA start block is in RBA area.");
  const u32 data = m_img_blocks - m_uba_start;
  m_data_blocks = m_uba_start < m_rba_start ? (data > m_rba_blocks ? data - m_rba_blocks : 0) : data;
  // The mask covers every data block and fits its page; the list pages
  // 4 ... 3 + T fit the block.
  const u32 half = m_mainarea_sz_bytes / 2;
  m_table_pages = u16((m_usBBTSize + half - 1) / half);
  if (m_usBitMaskSize < (m_data_blocks + 7) / 8 || m_usBitMaskSize > m_mainarea_sz_bytes)
    Refuse(ALG_ERR_ALGORITHM, __LINE__, "Invalid setting for \"Bit Mask Table Size\"");
  if (4 + m_table_pages > m_blk_pages) Refuse(ALG_ERR_ALGORITHM, __LINE__, "Invalid setting for \"Bad Block Table Size\"");
  for (u32 b = m_rba_start; b + 2 < m_dev_blocks; ++b) m_prog_api_p->SectorEnableSet(1, b, false);
  m_prog_api_p->SectorEnableSet(1, m_dev_blocks - 2, true);
  m_prog_api_p->SectorEnableSet(1, m_dev_blocks - 1, true);
  m_prog_api_p->SectorTableUpdate();
}

u32 BBMgr_MTK_YLR::NumWordsProgPerPageGet(u32 blk, u32) {
  return m_mainarea_sz_words + (m_prog_spare || blk >= m_data_blocks ? m_spare_sz_words : 0);
}

u32 BBMgr_MTK_YLR::NumWordsReadPerPageGet(u32, u32) {
  return m_mainarea_sz_words + (m_prog_spare ? m_spare_sz_words : 0);
}

bool BBMgr_MTK_YLR::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  return CalculateReplacementBlks();
}

bool BBMgr_MTK_YLR::CalculateReplacementBlks() {
  bool none_left = false;
  char line[96];
  for (int i = 0; i < kSockets; ++i) {
    BadBlkTable* list = m_bad_blk_list[i];
    const u32 listed = list != nullptr ? m_bad_blk_listed[i] : 0;
    m_rejected[i] = false;
    auto fail = [&](const char* format) {
      m_rejected[i] = true;
      std::snprintf(line, sizeof line, format, static_cast<int>(listed), i + 1);
      none_left |= FailSocketWithLine(*this, i, line);
    };
    if (listed > m_usBBTSize) {
      fail("Reserved block array too small, need:%d blocks on DUT%d \n");
      continue;
    }
    std::fill(m_bitmask_buf[i].begin(), m_bitmask_buf[i].end(), 0xFF);
    m_table_blk[i][0] = GoodBlockDown(*this, i, 0, m_dev_blocks - 1);
    m_table_blk[i][1] = GoodBlockDown(*this, i, 1, m_dev_blocks - 1);
    u32 cursor = m_rba_start;
    u32 replaced = 0;
    for (u32 k = 0; k < listed; ++k) {
      const u32 b = list[k].block;
      if (b >= m_rba_start) {
        list[k].word = b;
        continue;
      }
      while (ListedBad(*this, i, cursor)) ++cursor;
      if (b / 8 < m_bitmask_buf[i].size()) m_bitmask_buf[i][b / 8] = u8(m_bitmask_buf[i][b / 8] & ~(1u << (b % 8)));
      list[k].word = cursor++;
      ++replaced;
    }
    m_next_free[i] = cursor;
    // The list holds N / 2 entries; replacements must stay below the lower
    // table block.
    if (cursor - 1 >= m_table_blk[i][1] || 2 * replaced > m_usBBTSize) {
      fail("Bad block Table overflow : %d bad blocks on DUT%d \n");
      continue;
    }
    std::vector<u8>& table = m_bbt_buf[i];
    std::fill(table.begin(), table.end(), 0xFF);
    u32 at = 0;
    for (u32 k = 0; k < listed; ++k) {
      if (list[k].block >= m_rba_start) continue;
      table[at++] = u8(list[k].block);
      table[at++] = u8(list[k].block >> 8);
    }
  }
  return none_left;
}

void BBMgr_MTK_YLR::BlockNumTranslate(u32 log, u32 phys[4]) {
  if (log >= NumBlocksProgGet()) Refuse(ALG_ERR_DEVICE, __LINE__, nullptr);
  if (log >= m_data_blocks) {
    // Only the last two logical blocks (the tables) have a block.
    for (int i = 0; i < kSockets; ++i)
      phys[i] = log + 2 >= m_dev_blocks && !m_rejected[i] ? m_table_blk[i][m_dev_blocks - 1 - log] : kNoGoodBlock;
    return;
  }
  u32 p = log + m_uba_start;
  if (m_uba_start <= m_rba_start && m_rba_start <= p) p += m_rba_blocks;
  if (p >= m_dev_blocks) Refuse(ALG_ERR_ALGORITHM, __LINE__, "effective block number exceeds device size");
  for (int i = 0; i < kSockets; ++i) phys[i] = m_rejected[i] ? kNoGoodBlock : ListedWordOr(*this, i, p, p);
}

u8* BBMgr_MTK_YLR::TablePage(int dut, u32 pg, const u8* image) {
  u8* page = m_page_buf[dut].data();
  if (image != nullptr)
    std::memcpy(page, image, m_page_bytes);
  else
    std::memset(page, 0xFF, m_page_bytes);
  const bool wide = m_dev_word_size == 2;
  if (wide) SwapPairs(page, m_page_bytes);
  if (pg == 0) {
    page[kNextFreeAt] = u8(m_next_free[dut]);
    page[kNextFreeAt + 1] = u8(m_next_free[dut] >> 8);
  } else if (pg == 3) {
    std::memcpy(page, m_bitmask_buf[dut].data(), m_bitmask_buf[dut].size());
  } else {
    const u32 half = m_mainarea_sz_bytes / 2;
    const u32 from = (pg - 4) * half;
    const u32 n = m_usBBTSize - from < half ? m_usBBTSize - from : half;
    std::memcpy(page, m_bbt_buf[dut].data() + from, n);
  }
  if (m_mainarea_sz_words > 512) UpdateECCLargeBlk(page, page + m_mainarea_sz_bytes);
  if (wide) SwapPairs(page, m_page_bytes);
  return page;
}

void BBMgr_MTK_YLR::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  if (blk >= NumBlocksProgGet() || pg >= m_blk_pages) Refuse(ALG_ERR_DEVICE, __LINE__, nullptr);
  if (blk < m_data_blocks) {
    BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
    return;
  }
  if (blk + 2 < m_dev_blocks) {
    // Disabled for programming: nothing to hand out.
    mode = DATA_GANG;
    data[0] = nullptr;
    return;
  }
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  if (pg != 0 && pg != 3 && (pg < 4 || pg >= 4 + m_table_pages)) return;
  char line[64];
  std::snprintf(line, sizeof line, pg == 3 ? "Make BitMaskTable : blk = %d, page = %d\n" : "Make BadBlkTable : blk = %d, page = %d\n",
                static_cast<int>(blk), static_cast<int>(pg));
  if (pg != 0) ose::dbgwrite(line);
  const u8* image = data[0];
  mode = DATA_PER_SOCKET;
  for (int i = 0; i < kSockets; ++i) data[i] = TablePage(i, pg, image);
}

BB_SCHEME_REGISTRATION("YLR NAND Training", "BBMgr_MTK_YLR", 0x94, BBMgr_MTK_YLR::Construct);
