// "Carrowind NAND" (ID 0xAE): the image in place; each bad data block is
// replaced by a good block taken up from R = D - m - 5, and the five highest
// good blocks hold, as the last five logical blocks, NFI, BBT0, BBT1 (two
// bits per block: 11 good, 00 bad) and BBM0, BBM1 (a 16-bit entry per block:
// replacement - R, FFFF none). Every table page has a 3-byte line-parity
// code per 512 bytes at spare 40 + 3c; page 0 of each table block has spare
// byte 1 = 00 and the block's marker in the last 4 spare bytes. Reads
// "Special BB Mark Valid", "Bad Block Marker Offset" and "Bad Block Mark
// Masks" for its mark table.
#include "BBMgr_Carrowind_NAND.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "AlgImagePaging.h"
#include "BadListWalk.h"
#include "LM_Phapi.h"
#include "LineParity.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Carrowind_NAND";
constexpr u32 kEccAt = 40;
constexpr u32 kChunk = 512;
constexpr u32 kMostBlocks = 8192;

}  // namespace

BBMgr_Carrowind_NAND::~BBMgr_Carrowind_NAND() { FreeBuffers(); }

void BBMgr_Carrowind_NAND::FreeBuffers() {
  delete[] m_blank_page;
  m_blank_page = nullptr;
  for (int i = 0; i < kSockets; ++i) {
    delete[] m_bbt_buf[i];
    delete[] m_bbm_buf[i];
    m_bbt_buf[i] = m_bbm_buf[i] = nullptr;
  }
}

void BBMgr_Carrowind_NAND::Refuse(u32 code, u16 line, const char* text) {
  m_prog_api_p->ExceptionThrow(code, line, kFile, text);
  std::abort();  // a host whose report returns breaks its contract
}

// The data area ends below the five table blocks: the blocks between U and
// D - m have no translation, so the counts stop at U = I - m.
u32 BBMgr_Carrowind_NAND::NumBlocksProgGet() {
  return m_img_blocks > m_blk_bad_max ? m_img_blocks - m_blk_bad_max : 0;
}

void BBMgr_Carrowind_NAND::ECC_Hamming_3BYTE(const u8* data, u8* ecc, u32 wordSize) {
  line_parity::Parities par;
  if (wordSize == 2) {
    // Buffer byte 2w is the word's high byte: swap into the address order.
    u8 swapped[kChunk];
    for (u32 i = 0; i < kChunk; i += 2) {
      swapped[i] = data[i + 1];
      swapped[i + 1] = data[i];
    }
    par = line_parity::OfBytes(swapped, kChunk);
  } else {
    par = line_parity::OfBytes(data, kChunk);
  }
  ecc[0] = u8(par.q);
  ecc[1] = u8(par.p);
  ecc[2] = u8((par.q >> 8 & 0xF) | (par.p >> 8 & 0xF) << 4);
}

void BBMgr_Carrowind_NAND::Initialize() {
  BadBlockMgr::Initialize();
  const u32 main = m_mainarea_sz_bytes;
  m_bbt_pages = (m_dev_blocks + 4 * main - 1) / (4 * main);
  // floor(2D / M), one more below 1024 pages on pages over 512 words; at
  // least ceil(2D / M), so that the last entries of a device whose block
  // count is not a multiple of a page's entries still have their page.
  m_bbm_pages = 2 * m_dev_blocks / main;
  if (m_bbm_pages < 1024 && m_mainarea_sz_words > 512) ++m_bbm_pages;
  const u32 entries_pages = (2 * m_dev_blocks + main - 1) / main;
  if (m_bbm_pages < entries_pages) m_bbm_pages = entries_pages;
  FreeBuffers();
  m_blank_page = new (std::nothrow) u8[m_page_sz_bytes];
  if (m_blank_page == nullptr) Refuse(ALG_ERR_ALGORITHM, __LINE__, "Unable to allocate Blank Page memory");
  std::memset(m_blank_page, 0xFF, m_page_sz_bytes);
  for (int i = 0; i < kSockets; ++i) {
    m_bbm_buf[i] = new (std::nothrow) u8[size_t(m_bbm_pages) * m_page_sz_bytes];
    if (m_bbm_buf[i] == nullptr) Refuse(ALG_ERR_ALGORITHM, __LINE__, "Unable to allocate BBM table memory");
    m_bbt_buf[i] = new (std::nothrow) u8[size_t(m_bbt_pages) * m_page_sz_bytes];
    if (m_bbt_buf[i] == nullptr) Refuse(ALG_ERR_ALGORITHM, __LINE__, "Unable to allocate BBT table memory");
  }
  if (m_dev_blocks < m_img_blocks) Refuse(ALG_ERR_ALGORITHM, __LINE__, "Image blks exceed device blks");
  m_special_mark.BuildFromSettings(*this, SpecialBBMarkList::LEN_FIXED_64, kFile);
  // The codes of every 512-byte chunk and the marker must lie in the spare
  // area, and the reserve and the five tables inside the device.
  const u32 chunks = main / kChunk;
  if (main < kChunk || m_spare_sz_bytes < kEccAt + 3 * chunks + m_marker_len)
    Refuse(ALG_ERR_SETUP, __LINE__, "Spare area too small for the table codes");
  if (m_img_blocks < m_blk_bad_max + 6 || m_dev_blocks < m_blk_bad_max + 6)
    Refuse(ALG_ERR_ALGORITHM, __LINE__, "Image blks exceed device blks");
}

bool BBMgr_Carrowind_NAND::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) {
    m_prog_api_p->SectorTableUpdate();
    return true;
  }
  for (u32 b = TableStart(); b < NumBlocksProgGet(); ++b) m_prog_api_p->SectorEnableSet(1, b, true);
  for (u32 b = m_dev_blocks - m_blk_bad_max; b < m_dev_blocks; ++b) {
    m_prog_api_p->SectorEnableSet(0, b, true);
    m_prog_api_p->SectorEnableSet(1, b, false);
  }
  MapTableGenerate();
  m_prog_api_p->SectorTableUpdate();
  return false;
}

void BBMgr_Carrowind_NAND::MapTableGenerate() {
  if (m_dev_blocks > kMostBlocks) Refuse(ALG_ERR_ALGORITHM, __LINE__, "BBM table is larger than one block");
  if (m_bbm_pages > m_blk_pages) Refuse(ALG_ERR_ALGORITHM, __LINE__, "BBM table is larger than one block");
  for (int i = 0; i < kSockets; ++i) {
    std::memset(m_bbm_buf[i], 0xFF, size_t(m_bbm_pages) * m_page_sz_bytes);
    std::memset(m_bbt_buf[i], 0xFF, size_t(m_bbt_pages) * m_page_sz_bytes);
    BadBlkTable* list = m_bad_blk_list[i];
    const u32 listed = list != nullptr ? m_bad_blk_listed[i] : 0;
    for (u32 k = 0; k < listed; ++k) {
      const u32 b = list[k].block;
      UPDATE_BBT(b, m_bbt_buf[i]);
      list[k].word = 0;
      if (b + 6 > m_dev_blocks - m_blk_bad_max) continue;
      const u32 r = FindReplacement(b, k, i);
      list[k].word = r;
      UPDATE_BBM(b, m_bbm_buf[i], r);
    }
  }
}

u32 BBMgr_Carrowind_NAND::FindReplacement(u32, u32 index, int socket) {
  return GoodBlockUp(*this, socket, index, ReserveStart());
}

void BBMgr_Carrowind_NAND::UPDATE_BBT(u32 block, u8* bbt) {
  const u32 main = m_mainarea_sz_bytes;
  const u32 page = block / (4 * main);
  if (page >= m_bbt_pages) Refuse(ALG_ERR_ALGORITHM, __LINE__, "Bad BBT table");
  u8* p = bbt + size_t(page) * m_page_sz_bytes;
  if (m_dev_word_size == 2) {
    const u32 word = (block / 8) % (main / 2);
    const u32 bit = 2 * (block % 8);
    // Bits 0-7 of a buffer word are its second byte.
    u8& byte = bit < 8 ? p[2 * word + 1] : p[2 * word];
    byte = u8(byte & ~(3u << (bit % 8)));
  } else {
    u8& byte = p[(block / 4) % main];
    byte = u8(byte & ~(3u << (2 * (block % 4))));
  }
}

void BBMgr_Carrowind_NAND::UPDATE_BBM(u32 block, u8* bbm, u32 replacement) {
  const u32 per_page = m_mainarea_sz_bytes / 2;
  u8* p = bbm + size_t(block / per_page) * m_page_sz_bytes + 2 * (block % per_page);
  const u32 v = replacement - ReserveStart();
  if (m_dev_word_size == 2) {
    p[0] = u8(v >> 8);
    p[1] = u8(v);
  } else {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
  }
}

void BBMgr_Carrowind_NAND::InsertTableMarker(u32 block, u8* page) {
  static const char* const kMarkers[5] = {NFI_MARKER, BBT0_MARKER, BBT1_MARKER, BBM0_MARKER, BBM1_MARKER};
  page[m_mainarea_sz_bytes + 1] = 0x00;
  std::memcpy(page + m_page_sz_bytes - m_marker_len, kMarkers[block - TableStart()], m_marker_len);
}

void BBMgr_Carrowind_NAND::BlockNumTranslate(u32 log, u32 phys[4]) {
  if (log >= NumBlocksProgGet()) Refuse(ALG_ERR_DEVICE, __LINE__, nullptr);
  const u32 tables = TableStart();
  for (int i = 0; i < kSockets; ++i) {
    if (log >= tables) {
      phys[i] = GoodBlockDown(*this, i, log - tables, m_dev_blocks - 1);
      continue;
    }
    // Listed blocks of the reserve keep word 0: no replacement.
    const u32 word = ListedWordOr(*this, i, log, 0);
    phys[i] = word != 0 ? word : log;
  }
}

void BBMgr_Carrowind_NAND::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  const u32 tables = TableStart();
  if (blk < tables || blk >= NumBlocksProgGet()) {
    BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
    return;
  }
  if (pg >= m_blk_pages) Refuse(ALG_ERR_DEVICE, __LINE__, nullptr);
  const bool bbm = blk - tables >= 3;
  const u32 pages = bbm ? m_bbm_pages : m_bbt_pages;
  mode = DATA_PER_SOCKET;
  const u32 chunks = m_mainarea_sz_bytes / kChunk;
  for (int i = 0; i < kSockets; ++i) {
    if (pg >= pages) {
      data[i] = m_blank_page;
      continue;
    }
    u8* page = (bbm ? m_bbm_buf[i] : m_bbt_buf[i]) + size_t(pg) * m_page_sz_bytes;
    u8* spare = page + m_mainarea_sz_bytes;
    if (m_dev_word_size == 2) {
      for (u32 n = 0; 2 * n < chunks; ++n) {
        u8 e[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        ECC_Hamming_3BYTE(page + 2 * n * kChunk, e, 2);
        if (2 * n + 1 < chunks) ECC_Hamming_3BYTE(page + (2 * n + 1) * kChunk, e + 3, 2);
        const u8 order[6] = {e[1], e[0], e[3], e[2], e[5], e[4]};
        std::memcpy(spare + kEccAt + 6 * n, order, 6);
      }
    } else {
      for (u32 c = 0; c < chunks; ++c) ECC_Hamming_3BYTE(page + c * kChunk, spare + kEccAt + 3 * c, 1);
    }
    if (pg == 0) InsertTableMarker(blk, page);
    data[i] = page;
  }
}

BB_SCHEME_REGISTRATION("Carrowind NAND", "BBMgr_Carrowind_NAND", 0xAE, BBMgr_Carrowind_NAND::Construct);
