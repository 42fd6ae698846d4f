// "Samsung Windows CE style" (ID 0x10). Per socket (D blocks, M = the most
// bad blocks, P pages of W main and S spare 16-bit words):
//   table block   the top good block (D - 1 down); logical block D - M - 1
//     page 0      the image's first page
//     pages 1-P-1 the table (BBFI): word 0 the count, then one u16 per device
//                 block j at word 1 + j + S * floor((j + 1) / W) of the
//                 table: 0xFFFF good, else the replacement block; values
//                 low byte first. Each full table page carries the image's
//                 first spare area with spare bytes 8-10 = make_ecc_512 of
//                 the page's first 512 bytes; the rest is 0xFF.
//   replacements  good blocks downward from below the table block, the
//                 lowest bad block getting the highest one
//   other blocks  logical block a page b = image page a * P + b + 1
// A socket whose count reaches M fails. Only for 16-bit devices of at most
// 65536 blocks, images of at least D - M blocks, and tables of D + 1 words
// within P - 1 pages.
// Reads only the base settings.
#include "BBMgr_SamMS.h"

#include <cstdio>
#include <cstring>

#include "AlgImagePaging.h"
#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "ecc.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_SamMS";
constexpr u32 kEccAt = 8;      // spare bytes 8-10 of a full table page
constexpr u32 kEccBytes = 512;
constexpr u16 kGood = 0xFFFF;
constexpr u32 kNoBlock = 0xFFFFFFFFu;
constexpr u32 kMaxBlocks = 0x10000;

}  // namespace

BBMgr_SamMS::~BBMgr_SamMS() {
  ose::dbgwrite("BBMgr_SamMS: dtor\n");
  for (u8** p : {&m_first_page, &m_next_page, &m_spare_copy, &m_bbfi[0], &m_bbfi[1], &m_bbfi[2], &m_bbfi[3]}) {
    if (*p != nullptr) m_prog_api_p->Free(*p);
    *p = nullptr;
  }
}

void BBMgr_SamMS::ReadImagePage(u64 offset, u8* buf) {
  void* at = buf;
  const u32 got = offset <= 0xFFFFFFFFu ? m_prog_api_p->ImageBufGet(static_cast<u32>(offset), &at, m_page_sz_bytes) : 0;
  if (got < m_page_sz_bytes) std::memset(buf + got, 0xFF, m_page_sz_bytes - got);
}

void BBMgr_SamMS::Initialize() {
  // The table counts in bus words: on an 8-bit device a table page would
  // span two device pages.
  if (m_dev_width != 16)
    m_prog_api_p->ExceptionThrow(ALG_ERR_SETUP, __LINE__, kFile, "Only 16 bit devices supported by this BBM");
  // A 16-bit entry names replacements up to 0xFFFE (0xFFFF is a good block),
  // and they go up to D - 2: a larger device would have its replacements
  // cut to 16 bits, onto blocks that hold other data.
  if (m_dev_blocks > kMaxBlocks)
    m_prog_api_p->ExceptionThrow(ALG_ERR_SETUP, __LINE__, kFile, "Too many blocks for 16 bit BBFI entries");
  // Without the table block the remapped blocks could not be found again.
  if (m_dev_blocks < m_blk_bad_max + 2 || m_img_blocks < m_dev_blocks - m_blk_bad_max)
    m_prog_api_p->ExceptionThrow(ALG_ERR_SETUP, __LINE__, kFile, "Image does not reach the BBFI block");
  if (m_blk_pages < 2 || static_cast<u64>(m_dev_blocks) + 1 > static_cast<u64>(m_blk_pages - 1) * m_mainarea_sz_words)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "BBFI does not fit in one block");

  m_spare_bytes = m_spare_sz_bytes;
  if (m_first_page == nullptr) m_first_page = HostBuffer(*this, m_page_sz_bytes, kFile);
  if (m_next_page == nullptr) m_next_page = HostBuffer(*this, m_page_sz_bytes, kFile);
  if (m_spare_copy == nullptr) m_spare_copy = HostBuffer(*this, m_spare_bytes, kFile);
  ReadImagePage(0, m_first_page);
  std::memcpy(m_spare_copy, m_first_page + m_mainarea_sz_bytes, m_spare_bytes);
  m_bbfi_bytes = m_page_sz_bytes * (m_blk_pages - 1);
  for (u8*& t : m_bbfi) {
    if (t == nullptr) t = HostBuffer(*this, m_bbfi_bytes, kFile);
    std::memset(t, 0xFF, m_bbfi_bytes);
  }
  BadBlockMgr::Initialize();
}

u32 BBMgr_SamMS::NumBlocksProgGet() {
  const u32 room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
  return m_img_blocks < room ? m_img_blocks : room;
}

u8* BBMgr_SamMS::GetPointerToBlockInBBFI(u8* table, u32 j) const {
  const u32 W = m_mainarea_sz_words;
  if (j < W - 1) return table + 2 + 2 * static_cast<size_t>(j);
  return table + 2 + 2 * (static_cast<size_t>(j) + static_cast<size_t>(m_spare_sz_words) * ((j + 1) / W));
}

bool BBMgr_SamMS::ListedBad(int d, u32 block) const {
  const u32 n = m_bad_blk_list[d] != nullptr ? m_bad_blk_listed[d] : 0;
  for (u32 k = 0; k < n; ++k)
    if (m_bad_blk_list[d][k].block == block) return true;
  return false;
}

bool BBMgr_SamMS::FailSocket(int d) {
  char line[64];
  std::snprintf(line, sizeof line, "Number of bad blocks exceeds maximum on dut%d",
                static_cast<int>(SocketNumChange(static_cast<u32>(d) + 1)));
  return FailSocketWithLine(*this, d, line);
}

bool BBMgr_SamMS::BuildTable(int d) {
  const u32 D = m_dev_blocks, M = m_blk_bad_max;
  u8* table = m_bbfi[d];
  m_bbfi_block[d] = 0;
  m_bbfi_count[d] = 0;
  m_next_repl[d] = 0;
  if (table == nullptr) return false;
  std::memset(table, 0xFF, m_bbfi_bytes);

  u32 t = D - 1, count = 0;
  if (D >= M + 2) {
    for (u32 tested = 0; tested <= M && ListedBad(d, t); ++tested) {
      ++count;
      --t;
    }
  }
  m_bbfi_block[d] = t;
  m_bbfi_count[d] = count;
  if (count >= M) return FailSocket(d);

  u32 cand = t - 1;
  for (u32 j = 0; j < D; ++j) {
    u16 entry = kGood;
    if (ListedBad(d, j)) {
      ++count;
      while (ListedBad(d, cand & 0xFFFF) && count <= M) {
        ++count;
        --cand;
      }
      entry = static_cast<u16>(cand);
      --cand;
    }
    u8* at = GetPointerToBlockInBBFI(table, j);
    at[0] = static_cast<u8>(entry);
    at[1] = static_cast<u8>(entry >> 8);
  }
  m_next_repl[d] = cand;
  m_bbfi_count[d] = count;
  const bool none_left = count >= M && FailSocket(d);
  table[0] = static_cast<u8>(count);
  table[1] = static_cast<u8>(count >> 8);

  // Every page whose main words are all filled (D + 1 words in all), its
  // code taken over the page as written, count included.
  const u32 full_pages = (D + 1) / m_mainarea_sz_words;
  for (u32 k = 0; k < full_pages; ++k) {
    u8* page = table + static_cast<size_t>(k) * m_page_sz_bytes;
    u8* spare = page + m_mainarea_sz_bytes;
    std::memcpy(spare, m_spare_copy, m_spare_bytes);
    make_ecc_512(page);
    for (u32 b = 0; b < 3 && kEccAt + b < m_spare_bytes; ++b) spare[kEccAt + b] = ecc_gen[b];
  }
  return none_left;
}

bool BBMgr_SamMS::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  bool none_left = false;
  for (int d = 0; d < kSockets; ++d)
    if (BuildTable(d)) none_left = true;
  return none_left;
}

void BBMgr_SamMS::BlockNumTranslate(u32 log, u32 phys[4]) {
  for (int d = 0; d < kSockets; ++d) {
    if (log == TableLogicalBlock()) {
      phys[d] = m_bbfi_block[d];
      continue;
    }
    if (log >= m_dev_blocks || m_bbfi[d] == nullptr) {
      phys[d] = kNoBlock;
      continue;
    }
    const u8* at = GetPointerToBlockInBBFI(m_bbfi[d], log);
    const u16 entry = static_cast<u16>(at[0] | at[1] << 8);
    phys[d] = entry == kGood ? log : entry;
  }
}

void BBMgr_SamMS::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  mode = DATA_GANG;
  if (blk == TableLogicalBlock()) {
    mode = DATA_PER_SOCKET;
    for (int d = 0; d < kSockets; ++d) {
      if (pg == 0) {
        data[d] = m_first_page;
        continue;
      }
      if (m_bbfi[d] == nullptr || pg >= m_blk_pages)
        m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Bad pBFFI");
      data[d] = m_bbfi[d] + static_cast<size_t>(pg - 1) * m_page_sz_bytes;
    }
    return;
  }
  if (pg + 1 < m_blk_pages) {
    BadBlockMgr::PageDataGet(blk, pg + 1, mode, data, win);
    return;
  }
  // The last page takes the next block's first image page: from the window
  // when it holds it, else straight from the image.
  // Placed by the low word of the offsets, as the base places pages.
  const u64 next = (static_cast<u64>(blk) + 1) * m_blk_pages * m_page_sz_bytes;
  const u64 in_win = static_cast<u32>(next - win.win_offset_lo);
  const uintptr_t beg = reinterpret_cast<uintptr_t>(win.beg_data_p);
  const uintptr_t end = reinterpret_cast<uintptr_t>(win.end_data_p);
  const bool in_window = win.beg_data_p != nullptr && end >= beg &&
                         in_win + m_page_sz_bytes <= static_cast<u64>(end - beg) + 1;
  if (in_window) {
    BadBlockMgr::PageDataGet(blk + 1, 0, mode, data, win);
    return;
  }
  ReadImagePage(next, m_next_page);
  for (int d = 0; d < kSockets; ++d) data[d] = m_next_page;
}

BadBlockMgr* BBMgr_SamMS::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_SamMS>(p); }

BB_SCHEME_REGISTRATION("Samsung Windows CE style", kFile, 0x10, BBMgr_SamMS::Construct);
