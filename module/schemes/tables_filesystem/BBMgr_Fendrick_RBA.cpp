// "Fendrick RBA style" (ID 0xDE): the image in place; each bad block is
// mapped to a block counted down from "Fdk: Next Block of Reserved Area"
// (default the device's end), the top "Fdk: Number of Reserved blocks" are
// not programmed. Block 0 page 0 carries a device header (IDs, sizes, list
// offset) and page 30 (512-byte pages) or 63 (2048-byte pages) the list of
// {bad block, replacement} words, both laid over the image with 00, the
// CRC-16's low byte three times and a line-parity word three times in the
// sector's 16-byte spare group; "Fdk: Data Swap Mode" orders the words. On
// later power-ups the list is read back as the bad-block information. Also
// reads "Fdk: Manufactory ID", "Fdk: Device ID" and the error-bit budgets
// "Max Error Bits Per Block", "No Error Bits Area: Start Block" / "Num
// Blocks".
#include "BBMgr_Fendrick_RBA.h"

#include <cstdio>
#include <cstring>

#include "AlgImagePaging.h"
#include "BadListWalk.h"
#include "Crc.h"
#include "LM_Phapi.h"
#include "LineParity.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Fendrick_RBA";
constexpr u32 kSector = 512;
constexpr u32 kListAt = 176;
constexpr u32 kReadFields = 64;
constexpr u32 kNone = 0xFFFFFFFFu;
constexpr Crc::Params kCrc16 = {16, 0x1021u, 0xFFFFu, true, true, 0};

const Crc& ListCrc() {
  static const Crc crc(kCrc16);
  return crc;
}

}  // namespace

void GenerateECCandCRC_512(const u8* data, u32* ecc, u16* crc) {
  u8 input[kSector];
  for (u32 i = 0; i < kSector; i += 4)
    for (u32 k = 0; k < 4; ++k) input[i + k] = data[i + 3 - k];
  const line_parity::Parities par = line_parity::OfBytes(input, kSector);
  *ecc = (par.p & 0xFFF) | (par.q & 0xFFF) << 16;
  *crc = static_cast<u16>(ListCrc().Compute(input, kSector));
}

void BBMgrFendrickRBA::Announce() { ose::dbgwrite("BBMgrFendrickRBA: ctor\n"); }

BBMgrFendrickRBA::~BBMgrFendrickRBA() {
  ose::dbgwrite("BBMgrFendrickRBA: dtor\n");
  for (int i = 0; i < kSockets; ++i) {
    if (m_repl[i] != nullptr) m_prog_api_p->Free(m_repl[i]);
    if (m_header_buf[i] != nullptr) m_prog_api_p->Free(m_header_buf[i]);
    if (m_page_buf[i] != nullptr) m_prog_api_p->Free(m_page_buf[i]);
  }
  if (m_BadBlockInfo_p != nullptr) m_prog_api_p->Free(m_BadBlockInfo_p);
}

void BBMgrFendrickRBA::Refuse(u32 code, u16 line, const char* text) {
  m_prog_api_p->ExceptionThrow(code, line, kFile, text);
}

bool BBMgrFendrickRBA::ListPage(u32& pg, u32& at) const {
  if (m_mainarea_sz_bytes == 512) {
    pg = 30;
    at = 0;
    return true;
  }
  if (m_mainarea_sz_bytes == 2048) {
    pg = 63;
    at = 1024;
    return true;
  }
  return false;
}

void BBMgrFendrickRBA::PutWord(u8* p, u32 v) const {
  const u8 b0 = u8(v), b1 = u8(v >> 8), b2 = u8(v >> 16), b3 = u8(v >> 24);
  if (m_swap_mode == 2) {
    p[0] = b0, p[1] = b1, p[2] = b2, p[3] = b3;
  } else if (m_swap_mode == 1) {
    p[0] = b2, p[1] = b3, p[2] = b0, p[3] = b1;
  } else {
    p[0] = b3, p[1] = b2, p[2] = b1, p[3] = b0;
  }
}

void BBMgrFendrickRBA::SpareCode(const u8* sector, u8* group) {
  u32 ecc = 0;
  u16 crc = 0;
  GenerateECCandCRC_512(sector, &ecc, &crc);
  group[0] = 0x00;
  for (u32 k = 1; k < 4; ++k) group[k] = u8(crc);
  for (u32 k = 4; k < 16; k += 4) {
    group[k] = u8(ecc);
    group[k + 1] = u8(ecc >> 8);
    group[k + 2] = u8(ecc >> 16);
    group[k + 3] = u8(ecc >> 24);
  }
}

u32 BBMgrFendrickRBA::NumBlocksProgGet() {
  const u32 usable = m_dev_blocks > m_rba_blocks ? m_dev_blocks - m_rba_blocks : 0;
  return m_img_blocks < usable ? m_img_blocks : usable;
}

int BBMgrFendrickRBA::ErrorBitsAllowedPerSector(int blk) {
  const u64 b = static_cast<u32>(blk);
  return b >= m_noerr_start && b < u64(m_noerr_start) + m_noerr_blocks ? 0 : -1;
}

void BBMgrFendrickRBA::Initialize() {
  BadBlockMgr::Initialize();
  auto required = [&](const char* name, const char* missing) {
    u32 v = 0;
    if (!m_prog_api_p->SpecialFeatureGet(name, &v)) Refuse(ALG_ERR_ALGORITHM, __LINE__, missing);
    return v;
  };
  auto optional = [&](const char* name, u32 fallback) {
    u32 v = 0;
    return m_prog_api_p->SpecialFeatureGet(name, &v) ? v : fallback;
  };
  m_mfr_id = required("Fdk: Manufactory ID", "Missed Special Feature 'Fdk: Manufactory ID'");
  m_dev_id = required("Fdk: Device ID", "Missed Special Feature 'Fdk: Device ID'");
  m_rba_blocks = required("Fdk: Number of Reserved blocks", "Missed Special Feature 'Fdk: Number of Reserved blocks'");
  // The list goes to byte 176 of a one-page buffer and to the list page's
  // main area from its list byte: both must hold R fields.
  u32 list_pg = 0, list_at = 0;
  const bool has_list = ListPage(list_pg, list_at);
  const u32 in_buffer = (m_page_sz_bytes - kListAt) / 4, in_page = (m_mainarea_sz_bytes - list_at) / 4;
  const u32 fields = in_buffer < in_page ? in_buffer : in_page;
  if (m_rba_blocks > m_dev_blocks || m_rba_blocks > fields)
    Refuse(ALG_ERR_ALGORITHM, __LINE__, "the value of 'Fdk: Number of Reserved blocks' is over range!");
  m_rba_next = optional("Fdk: Next Block of Reserved Area", m_dev_blocks);
  if (m_rba_next > m_dev_blocks)
    Refuse(ALG_ERR_ALGORITHM, __LINE__, "the value of 'Fdk: Next Block of Reserved Area' is over range!");
  m_swap_mode = optional("Fdk: Data Swap Mode", 2);
  m_max_err_bits = optional("Max Error Bits Per Block", 0xFFFFFFFF);
  m_noerr_start = optional("No Error Bits Area: Start Block", 0);
  m_noerr_blocks = optional("No Error Bits Area: Num Blocks", 0);
  char line[96];
  std::snprintf(line, sizeof line, "Only #%d error-bits allowed at maximum per block\n", static_cast<int>(m_max_err_bits));
  MgrLogMsg(line, static_cast<int>(std::strlen(line)));
  std::snprintf(line, sizeof line, "#%d Block(s) from #%d DO NOT allow error-bits\n", static_cast<int>(m_noerr_blocks),
                static_cast<int>(m_noerr_start));
  MgrLogMsg(line, static_cast<int>(std::strlen(line)));
  m_list_offset = has_list ? list_pg * m_mainarea_sz_bytes + list_at : 0;
  for (u32 b = m_dev_blocks - m_rba_blocks; b < m_dev_blocks; ++b) m_prog_api_p->SectorEnableSet(1, b, false);
  m_prog_api_p->SectorTableUpdate();
  for (int i = 0; i < kSockets; ++i) {
    if (m_repl[i] == nullptr) m_repl[i] = static_cast<u32*>(m_prog_api_p->Malloc(4 * (m_rba_blocks + 1)));
    if (m_header_buf[i] == nullptr) m_header_buf[i] = static_cast<u8*>(m_prog_api_p->Malloc(m_page_sz_bytes));
    if (m_repl[i] == nullptr || m_header_buf[i] == nullptr)
      Refuse(ALG_ERR_ALGORITHM, __LINE__, "No Enough memory allocated\n");
    if (m_page_buf[i] == nullptr) m_page_buf[i] = static_cast<u8*>(m_prog_api_p->Malloc(m_page_sz_bytes));
  }
  if (m_BadBlockInfo_p == nullptr) m_BadBlockInfo_p = static_cast<u8*>(m_prog_api_p->Malloc(m_dev_blocks));
  if (m_BadBlockInfo_p == nullptr) Refuse(ALG_ERR_ASSERT, __LINE__, "assert failed: m_BadBlockInfo_p");
}

bool BBMgrFendrickRBA::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  bool none_left = false;
  char line[96];
  for (int i = 0; i < kSockets; ++i) {
    m_rejected[i] = false;
    const BadBlkTable* list = m_bad_blk_list[i];
    const u32 listed = list != nullptr ? m_bad_blk_listed[i] : 0;
    // The k-th bad block gets the k-th block down from N; a replacement
    // below the reserve, or a data block whose chain of bad replacements is
    // longer than the reserve, leaves the socket without a good block.
    bool short_of_reserve = listed > m_rba_blocks;
    for (u32 k = 0; k < listed && !short_of_reserve; ++k) {
      u32 c = 0;
      for (u32 j = 0; j < listed; ++j) c += list[j].block <= list[k].block ? 1 : 0;
      if (m_rba_next < c || m_rba_next - c < m_dev_blocks - m_rba_blocks) short_of_reserve = true;
      else m_repl[i][k] = m_rba_next - c;
    }
    // Only blocks the engine translates (below the program count) need a
    // chain that ends on a good block.
    const u32 translated = NumBlocksProgGet();
    for (u32 k = 0; k < listed && !short_of_reserve; ++k) {
      if (list[k].block >= translated) continue;
      u32 v = list[k].block, steps = 0;
      for (u32 j = 0; j < listed && steps <= m_rba_blocks;) {
        if (list[j].block != v) {
          ++j;
          continue;
        }
        v = m_repl[i][j];
        ++steps;
        j = 0;
      }
      short_of_reserve = steps > m_rba_blocks;
    }
    if (short_of_reserve) {
      m_rejected[i] = true;
      std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                    static_cast<int>(listed), 4 - i, static_cast<int>(m_rba_blocks));
      none_left |= FailSocketWithLine(*this, i, line);
      continue;
    }
    u8* h = m_header_buf[i];
    std::memset(h, 0xFF, m_page_sz_bytes);
    PutWord(h + 68, m_mfr_id + 256 * m_dev_id);
    PutWord(h + 72, m_mainarea_sz_words * m_blk_pages);
    PutWord(h + 76, m_dev_blocks * m_mainarea_sz_words * m_blk_pages);
    PutWord(h + 104, m_blk_bad_max);
    PutWord(h + 108, m_list_offset & 0xFFFFFF);
    PutWord(h + 132, m_mainarea_sz_bytes);
    for (u32 k = 0; k < listed; ++k) PutWord(h + kListAt + 4 * k, list[k].block * 65536 + (m_repl[i][k] & 0xFFFF));
  }
  return none_left;
}

void BBMgrFendrickRBA::BlockNumTranslate(u32 log, u32 phys[4], u32) {
  for (int i = 0; i < kSockets; ++i) {
    if (m_rejected[i]) {
      phys[i] = kNone;
      continue;
    }
    const BadBlkTable* list = m_bad_blk_list[i];
    const u32 listed = list != nullptr ? m_bad_blk_listed[i] : 0;
    u32 v = log;
    // Chains are bounded by the reserve (checked after the scan).
    for (u32 j = 0, steps = 0; j < listed && steps <= m_rba_blocks;) {
      if (list[j].block != v) {
        ++j;
        continue;
      }
      v = m_repl[i][j];
      ++steps;
      j = 0;
    }
    if (v >= m_dev_blocks) Refuse(ALG_ERR_DEVICE, __LINE__, nullptr);
    phys[i] = v;
  }
}

void BBMgrFendrickRBA::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  if (blk >= NumBlocksProgGet() || pg >= m_blk_pages) Refuse(ALG_ERR_DEVICE, __LINE__, nullptr);
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  u32 list_pg = 0, list_at = 0;
  if (blk != 0 || !ListPage(list_pg, list_at) || (pg != 0 && pg != list_pg)) return;
  const u8* image = data[0];
  const bool wide = m_dev_word_size == 2;
  mode = DATA_PER_SOCKET;
  for (int i = 0; i < kSockets; ++i) {
    u8* page = m_page_buf[i];
    if (page == nullptr) page = m_page_buf[i] = static_cast<u8*>(m_prog_api_p->Malloc(m_page_sz_bytes));
    if (page == nullptr) Refuse(ALG_ERR_ALGORITHM, __LINE__, "No Enough memory allocated\n");
    data[i] = nullptr;
    if (m_rejected[i]) continue;
    if (image != nullptr)
      std::memcpy(page, image, m_page_sz_bytes);
    else
      std::memset(page, 0xFF, m_page_sz_bytes);
    // The fields and codes in the device's byte order.
    if (wide) BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
    const u8* h = m_header_buf[i];
    u32 sector = 0, group = 0;
    if (pg == 0) {
      std::memcpy(page + 68, h + 68, 12);
      std::memcpy(page + 104, h + 104, 8);
      std::memcpy(page + 132, h + 132, 4);
    } else {
      const BadBlkTable* list = m_bad_blk_list[i];
      const u32 listed = list != nullptr ? m_bad_blk_listed[i] : 0;
      std::memcpy(page + list_at, h + kListAt, 4 * listed);
      sector = list_at;
      group = list_at == 0 ? 0 : 32;
    }
    SpareCode(page + sector, page + m_mainarea_sz_bytes + group);
    if (wide) BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
    data[i] = page;
  }
}

int BBMgrFendrickRBA::BB_InitialHandleBBMark() {
  for (u32& r : m_table_read) r = 0xFFFFFFFF;
  if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
  return 1;
}

int BBMgrFendrickRBA::BB_TableQueryPage(int i, int& blk, int& pg) {
  u32 list_pg = 0, list_at = 0;
  if (i != 0 || !ListPage(list_pg, list_at)) return 0;
  blk = 0;
  pg = static_cast<int>(list_pg);
  return 1;
}

int BBMgrFendrickRBA::BB_TableAnalyzeResult(int i, u16** bufs) {
  u32 list_pg = 0, list_at = 0;
  if (i != 0 || !ListPage(list_pg, list_at) || m_BadBlockInfo_p == nullptr) return 0;
  const u16 active = ActiveDUTMaskGet();
  for (int s = 0; s < kSockets; ++s) {
    if (!(active >> s & 1) || bufs[s] == nullptr) continue;
    u8* page = m_page_buf[s];
    if (page == nullptr) continue;
    BBTable_Flexmemcpy(page, reinterpret_cast<u8*>(bufs[s]), m_mainarea_sz_words + m_spare_sz_words, 0);
    BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
    // A page without the list's spare code (a device never programmed with
    // this scheme) is no table: its socket keeps m_table_read unset.
    u8 group[16];
    SpareCode(page + list_at, group);
    if (std::memcmp(group, page + m_mainarea_sz_bytes + (list_at == 0 ? 0 : 32), sizeof group) != 0) continue;
    for (u32 f = 0; f < kReadFields; ++f) {
      const u8* field = page + list_at + 4 * f;
      if (field[2] == 0xFF && field[3] == 0xFF) continue;
      const u32 block = u32(field[2]) | u32(field[3]) << 8;
      if (block < m_dev_blocks) m_BadBlockInfo_p[block] = u8(m_BadBlockInfo_p[block] | 1u << s);
    }
    m_table_read[s] = 0;
  }
  return 1;
}

int BBMgrFendrickRBA::BB_GetBadBlockInfo(u8* table) {
  if (table == nullptr || m_BadBlockInfo_p == nullptr) return 0;
  const u16 active = ActiveDUTMaskGet();
  for (int s = 0; s < kSockets; ++s)
    if ((active >> s & 1) && m_table_read[s] != 0) return 0;
  std::memcpy(table, m_BadBlockInfo_p, m_dev_blocks);
  return 1;
}

BB_SCHEME_REGISTRATION("Fendrick RBA style", "BBMgr_Fendrick_RBA", 0xDE, BBMgrFendrickRBA::Construct);
