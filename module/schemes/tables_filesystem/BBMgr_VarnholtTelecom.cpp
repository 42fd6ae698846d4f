// "VARNHOLT" (ID 0xDA): the image in place; 20 blocks per 1024 below the
// last two are a reserve used from D - 3 down for the bad data blocks, and
// page 0 of the last two blocks (physical D - 2 and D - 1) carries the
// socket's relocation table: 81 7E, the reserved blocks used, then one
// {bad block, replacement} pair of 16-bit little-endian numbers per bad
// block, with an inverted 3-byte Hamming code of the first 512 bytes at
// spare bytes 6-8. Devices of 1024 or 2048 blocks on an 8-bit bus with a
// 64-byte spare only. Reads only the base settings.
#include "BBMgr_VarnholtTelecom.h"

#include <cstdio>
#include <cstring>

#include "AlgImagePaging.h"
#include "BadListWalk.h"
#include "LM_Phapi.h"
#include "LineParity.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_VarnholtTelecom";
constexpr u32 kSpareImageBytes = 64;
constexpr u32 kEccAt = 6;
constexpr u32 kEccBytes = 512;

}  // namespace

BBMgrVARNHOLT::~BBMgrVARNHOLT() {
  ose::dbgwrite("BBMgrVARNHOLT: dtor\n");
  for (int i = 0; i < kSockets; ++i) {
    if (dwBlockMap[i] != nullptr) m_prog_api_p->Free(dwBlockMap[i]);
    if (m_page_buf[i] != nullptr) m_prog_api_p->Free(m_page_buf[i]);
  }
}

void BBMgrVARNHOLT::Refuse(u32 code, u16 line, const char* text) {
  m_prog_api_p->ExceptionThrow(code, line, kFile, text);
}

bool BBMgrVARNHOLT::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  // A socket failure that leaves no socket ends the power-up.
  const bool none_left = MapBlocks();
  BMPBufferGenerate();
  return none_left;
}

void BBMgrVARNHOLT::Calculate_ECC(const u8* data, u8* ecc) {
  const line_parity::Parities par = line_parity::OfBytes(data, kEccBytes);
  const u32 pairs = ~par.Pairs();
  ecc[0] = u8(pairs >> 6);
  ecc[1] = u8(pairs >> 14);
  ecc[2] = u8((pairs >> 22 & 0x3) | (pairs & 0x3F) << 2);
}

void BBMgrVARNHOLT::Initialize() {
  // The table blocks are fixed at 1022/1023 or 2046/2047 and the spare image
  // is 64 bytes at the spare's start: other devices would get the tables on
  // image blocks or the code outside the spare.
  if ((m_dev_blocks != 1024 && m_dev_blocks != 2048) || m_dev_word_size != 1 ||
      m_spare_sz_bytes < kSpareImageBytes || m_mainarea_sz_bytes < kEccBytes)
    Refuse(ALG_ERR_SETUP, __LINE__, "Device not supported: 1024 or 2048 blocks, 8-bit bus, 64 spare bytes");
  m_usRBAStart = m_dev_blocks - 20 * (m_dev_blocks / 1024) - 2;
  m_table_blk_1 = m_dev_blocks - 2;
  m_table_blk_2 = m_dev_blocks - 1;
  char line[96];
  std::snprintf(line, sizeof line, "%d , %d \n", static_cast<int>(m_table_blk_1), static_cast<int>(m_table_blk_2));
  ose::dbgwrite(line);
  m_rba_blocks = m_dev_blocks - m_usRBAStart - 2;
  std::snprintf(line, sizeof line, "Device Total Blocks=%d, Reserved Area Blocks = %d", static_cast<int>(m_dev_blocks),
                static_cast<int>(m_rba_blocks));
  m_prog_api_p->EventLogPost(line);
  std::snprintf(line, sizeof line, "User Block Start=%d", static_cast<int>(m_uba_start));
  m_prog_api_p->EventLogPost(line);
  if (m_img_blocks > m_dev_blocks) Refuse(ALG_ERR_ALGORITHM, __LINE__, "Image blks exceed device blks");
  if (m_uba_start >= m_dev_blocks) Refuse(ALG_ERR_ALGORITHM, __LINE__, "UBA area exceeds device size.");
  if (m_usRBAStart + m_rba_blocks > m_dev_blocks) Refuse(ALG_ERR_ALGORITHM, __LINE__, "RBA area exceeds device size.");
  if (m_usRBAStart <= m_uba_start && m_uba_start <= m_usRBAStart + m_rba_blocks)
    Refuse(ALG_ERR_ALGORITHM, __LINE__, "UBA start block is in RBA area.");
  if (m_blk_bad_max > m_rba_blocks) m_blk_bad_max = m_rba_blocks;
  BadBlockMgr::Initialize();
  for (int i = 0; i < kSockets; ++i) {
    if (dwBlockMap[i] == nullptr) dwBlockMap[i] = reinterpret_cast<u32*>(HostBuffer(*this, 4 * m_dev_blocks, kFile));
    if (m_page_buf[i] == nullptr) m_page_buf[i] = HostBuffer(*this, m_page_sz_bytes, kFile);
    std::memset(dwBlockMap[i], 0xFF, 4 * m_dev_blocks);
    std::memset(m_page_buf[i], 0xFF, m_page_sz_bytes);
  }
  m_prog_api_p->SectorEnableSet(1, m_table_blk_1, true);
  m_prog_api_p->SectorEnableSet(1, m_table_blk_2, true);
  m_prog_api_p->SectorTableUpdate();
  for (u32 b = m_usRBAStart; b < m_table_blk_1; ++b) m_prog_api_p->SectorEnableSet(1, b, false);
  m_prog_api_p->SectorTableUpdate();
}

bool BBMgrVARNHOLT::MapBlocks() {
  bool none_left = false;
  char line[96];
  for (int i = 0; i < kSockets; ++i) {
    const int dut = 4 - i;
    m_stBadBlkInfo[i].magic = 0x817E;
    BadBlkTable* list = m_bad_blk_list[i];
    const u32 listed = list != nullptr ? m_bad_blk_listed[i] : 0;
    bool failed = false;
    auto fail = [&](const char* format, u32 number) {
      if (failed) return;
      failed = true;
      std::snprintf(line, sizeof line, format, static_cast<int>(number), dut);
      none_left |= FailSocketWithLine(*this, i, line);
    };
    if (listed > m_blk_bad_max) fail("Not enough blocks for reserved %d on DUT%d \n", listed);
    u32 cand = m_dev_blocks - 3;
    u32 used = 0;
    for (u32 k = 0; k < listed; ++k) {
      BadBlkTable& e = list[k];
      e.word = 0;
      if (e.block > m_usRBAStart) continue;
      // The skip stays inside the reserve; a bad block left without a
      // reserved block keeps none and its socket is not programmed.
      while (cand > m_usRBAStart && ListedBad(*this, i, cand)) {
        --cand;
        ++used;
      }
      if (cand <= m_usRBAStart) {
        fail("Not enough blocks for reserved %d on DUT%d \n", listed);
        continue;
      }
      e.word = cand--;
      ++used;
    }
    m_stBadBlkInfo[i].dwBadBlkCnt = static_cast<u16>(used);
    u32* map = dwBlockMap[i];
    for (u32 u = 0; u < m_dev_blocks; ++u) map[u] = u;
    for (u32 k = 0; k < listed; ++k)
      if (list[k].word != 0) map[list[k].block] = list[k].word;
    const u32 t = m_dev_blocks == 2048 ? 2046 : 1022;
    for (u32 b : {t, t + 1})
      if (ListedBad(*this, i, b)) fail("Not enough blocks for bad block table area %d on DUT%d \n", b);
    map[m_table_blk_1] = t;
    map[m_table_blk_2] = t + 1;
  }
  return none_left;
}

void BBMgrVARNHOLT::BMPBufferGenerate() {
  for (int i = 0; i < kSockets; ++i) {
    u8* page = m_page_buf[i];
    std::memset(page, 0xFF, m_page_sz_bytes);
    page[0] = u8(m_stBadBlkInfo[i].magic >> 8);
    page[1] = u8(m_stBadBlkInfo[i].magic);
    page[2] = u8(m_stBadBlkInfo[i].dwBadBlkCnt);
    page[3] = u8(m_stBadBlkInfo[i].dwBadBlkCnt >> 8);
    const BadBlkTable* list = m_bad_blk_list[i];
    const u32 listed = list != nullptr ? m_bad_blk_listed[i] : 0;
    u32 at = 4;
    for (u32 k = 0; k < listed && at + 4 <= m_mainarea_sz_bytes; ++k) {
      if (list[k].block >= m_table_blk_1) continue;
      page[at++] = u8(list[k].block);
      page[at++] = u8(list[k].block >> 8);
      page[at++] = u8(list[k].word);
      page[at++] = u8(list[k].word >> 8);
    }
    u8 spare[kSpareImageBytes];
    std::memset(spare, 0xFF, sizeof spare);
    Calculate_ECC(page, spare + kEccAt);
    std::memcpy(page + m_mainarea_sz_words, spare, sizeof spare);
  }
}

void BBMgrVARNHOLT::BlockNumTranslate(u32 log, u32 phys[4]) {
  if (log >= m_dev_blocks) m_prog_api_p->ExceptionThrow(ALG_ERR_DEVICE, __LINE__, kFile, nullptr);
  for (int i = 0; i < kSockets; ++i) phys[i] = dwBlockMap[i] != nullptr ? dwBlockMap[i][log] : log;
}

void BBMgrVARNHOLT::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  if (pg != 0 || (blk != m_table_blk_1 && blk != m_table_blk_2)) return;
  char line[32];
  std::snprintf(line, sizeof line, "Map Block = %d\n", static_cast<int>(blk));
  ose::dbgwrite(line);
  mode = DATA_PER_SOCKET;
  for (int i = 0; i < kSockets; ++i) data[i] = m_page_buf[i];
}

BB_SCHEME_REGISTRATION("VARNHOLT", "BBMgr_VarnholtTelecom", 0xDA, BBMgrVARNHOLT::Construct);
