// "Multiple Partition Uboot" (ID 0xB8). Settings: those of the generic
// partition scheme ("QMP Partition N Start", "... End", "... Length", N 1-16,
// required). On the device: per socket each slot's image blocks on the
// slot's good blocks; page 0 of the last block the main table, of the block
// before it the mirror, the other pages of both erased. A table page is a
// 2048 + 64-byte page of four 528-byte sectors: bitmap bytes 512k .. 512k +
// 511 in sector k's data, the pattern "Bbt0" / "1tbB" 01 FF FF in sector 0's
// spare bytes 0-6, and in every sector's spare bytes 7-15 the NFC
// Reed-Solomon parity of its data and spare bytes 0-6. Bad blocks are found
// by page checks of page 0: bad where the words at 512, 517 and 2048 all
// differ from 0x00FF. A bad block among the last four blocks, or an image
// block skipped onto a table block, fails the socket.
#include "BBMgr_MPF_Uboot.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "LM_Phapi.h"
#include "LinuxBbt.h"
#include "ReedSolomon.h"
#include "ose.h"

namespace {

constexpr u32 kMessageBytes = 519;
constexpr u32 kMarkWords[3] = {512, 517, 2048};

linux_bbt::Placement FlatBitmap(u32 dev_blocks) {
  linux_bbt::Placement p;
  p.capacity = (dev_blocks + 3) / 4;
  return p;
}

}  // namespace

BBMgr_MPF_Uboot::BBMgr_MPF_Uboot(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                 u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                                 u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                                 u32 bb_mark_offset)
    : PartitionSchemeOf(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                        die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset) {
  const u32 p = m_page_sz_bytes;
  m_blankPage = new (std::nothrow) u8[p];
  for (u8*& page : m_bbtPage) page = new (std::nothrow) u8[p];
  m_markData = new (std::nothrow) u16[p];
  m_markMask = new (std::nothrow) u16[p];
  m_bbSockets = new (std::nothrow) u8[m_dev_blocks];
  bool all = m_blankPage && m_markData && m_markMask && m_bbSockets;
  for (u8* page : m_bbtPage) all = all && page;
  if (!all) {
    FreeBuffers();
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Not Enough Available memory.");
  }
  std::memset(m_blankPage, 0xFF, p);
  for (u32 w = 0; w < p; ++w) {
    m_markData[w] = 0x00FF;
    m_markMask[w] = 0x00FF;
  }
  for (u32 w : kMarkWords)
    if (w < p) m_markMask[w] = 0;
  std::memset(m_bbSockets, 0, m_dev_blocks);
}

BBMgr_MPF_Uboot::~BBMgr_MPF_Uboot() { FreeBuffers(); }

void BBMgr_MPF_Uboot::FreeBuffers() {
  delete[] m_blankPage;
  for (u8*& page : m_bbtPage) {
    delete[] page;
    page = nullptr;
  }
  delete[] m_markData;
  delete[] m_markMask;
  delete[] m_bbSockets;
  m_blankPage = m_bbSockets = nullptr;
  m_markData = m_markMask = nullptr;
}

void BBMgr_MPF_Uboot::Initialize() {
  // A slot ending on the device's block count, or used with no End, has no
  // room there: refused before the program map is cut (an absent setting is
  // left to the engine's report).
  char name[48];
  for (u32 n = 1; n <= PartitionEngine::kFixedSlots; ++n) {
    u32 start = PartitionEngine::kUnused;
    u32 end = PartitionEngine::kUnused;
    std::snprintf(name, sizeof name, "QMP Partition %u Start", static_cast<unsigned>(n));
    if (!m_prog_api_p->SpecialFeatureGet(name, &start)) start = PartitionEngine::kUnused;
    std::snprintf(name, sizeof name, "QMP Partition %u End", static_cast<unsigned>(n));
    if (m_prog_api_p->SpecialFeatureGet(name, &end) && SlotEndsPastDevice(start, end))
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Partition End Address exceeds device size.");
  }
  BBMgr_GenericMPF::Initialize();
  // The sector layout, the interleave and the mark words are those of a
  // 2048 + 64-byte page on an 8-bit bus; the scheme writes nothing else.
  if (m_dev_width != 8 || m_mainarea_sz_bytes != kMainBytes || m_page_sz_bytes != kPageBytes)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                 "Bad block manager supports 2048 + 64 byte pages on an 8-bit bus only.");
  if (m_dev_blocks / 4 > m_mainarea_sz_bytes)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                 "Bad block manager does not support creating tables larger than 1 page.");
  if (m_dev_blocks < kTableArea)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Device too small for the table area.");
  for (u32 b : {m_dev_blocks - 2, m_dev_blocks - 1}) {
    m_prog_api_p->SectorEnableSet(1, b, true);
    m_prog_api_p->SectorTableUpdate();
  }
}

void BBMgr_MPF_Uboot::BlockNumTranslate(u32 log, u32 phys[4]) {
  if (log >= m_dev_blocks - 2) {
    for (int s = 0; s < kSockets; ++s) phys[s] = log;
    return;
  }
  BBMgr_GenericMPF::BlockNumTranslate(log, phys);
}

bool BBMgr_MPF_Uboot::BadBlocksReadNotify() {
  if (BBMgr_GenericMPF::BadBlocksReadNotify()) return true;
  const u32 area = m_dev_blocks - kTableArea;
  char line[96];
  bool none_left = false;
  auto fail = [&](int s, u32 block, const char* text) {
    std::snprintf(line, sizeof line, text, s, static_cast<int>(block));
    m_prog_api_p->EventLogPost(line);
    if (!m_prog_api_p->MisCompare(AlgorithmTypes::BBDETECT, static_cast<u8>(1u << s), 0, 0)) none_left = true;
  };
  for (int s = 0; s < kSockets; ++s) {
    const BadBlkTable* list = m_bad_blk_list[s];
    bool failed = false;
    for (u32 i = 0; list != nullptr && i < m_bad_blk_listed[s]; ++i)
      if (list[i].block >= area) {
        fail(s, list[i].block, "Device failed due to bad block in table area: skt:%d blkNum:%d");
        failed = true;
        break;
      }
    if (failed) continue;
    // An image block skipped past the slot onto a table block would be
    // overwritten by the table.
    for (u32 k = 0; k < PartitionEngine::kFixedSlots && !failed; ++k) {
      if (!IsPartitionUsed(k)) continue;
      for (u32 l = m_parts.Start(k); l - m_parts.Start(k) < m_parts.Length(k) && l < m_dev_blocks - 2; ++l) {
        u32 phys[kSockets];
        BBMgr_GenericMPF::BlockNumTranslate(l, phys);
        if (phys[s] == m_dev_blocks - 2 || phys[s] == m_dev_blocks - 1) {
          fail(s, l, "Device failed due to image block mapped into table area: skt:%d blkNum:%d");
          failed = true;
          break;
        }
      }
    }
  }
  return none_left;
}

void BBMgr_MPF_Uboot::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  if (blk < m_dev_blocks - 2) {
    BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
    return;
  }
  if (pg != 0) {
    GetBlankPage(mode, data);
    return;
  }
  GetBBTable(m_dev_blocks - blk, mode, data);
  for (int s = 0; s < kSockets; ++s) InsertECCInPage(data[s]);
}

void BBMgr_MPF_Uboot::GetBlankPage(DATA_MODE_E& mode, u8* data[4]) {
  mode = DATA_GANG;
  data[0] = m_blankPage;
}

void BBMgr_MPF_Uboot::GetBBTable(u32 type, DATA_MODE_E& mode, u8* data[4]) {
  mode = DATA_PER_SOCKET;
  for (int s = 0; s < kSockets; ++s) {
    GenerateBBTable(type, m_bbtPage[s], m_bad_blk_list[s], m_bad_blk_list[s] ? m_bad_blk_listed[s] : 0);
    data[s] = m_bbtPage[s];
  }
}

void BBMgr_MPF_Uboot::GenerateBBTable(u32 type, u8* page, const BadBlkTable* list, u32 count) {
  std::memset(page, 0xFF, m_page_sz_bytes);
  if (type == 1 || type == 2) {
    linux_bbt::PutPattern(page + m_mainarea_sz_bytes, type == 1 ? linux_bbt::MAIN : linux_bbt::MIRROR, 7);
    page[m_mainarea_sz_bytes + 7] = 0x00;  // overwritten by the first parity byte
  }
  const linux_bbt::Placement p = FlatBitmap(m_dev_blocks);
  for (u32 i = 0; i < count; ++i) linux_bbt::ClearBlock(page, p, list[i].block);
}

void BBMgr_MPF_Uboot::InsertECCInPage(u8* page) {
  u8 msg[kMessageBytes];
  u8 spare16[16];
  for (u32 i = 0; i < m_mainarea_sz_bytes / 512; ++i) {
    PopulateSubPageBuffer(i, page, msg);
    calc_ecc(msg, spare16);
    CopyECCToPageBuffer(i, page, spare16);
  }
  RearrangePageBuffer(page);
}

void BBMgr_MPF_Uboot::PopulateSubPageBuffer(u32 sector, const u8* page, u8* msg) {
  std::memcpy(msg, page + 512 * sector, 512);
  std::memcpy(msg + 512, page + m_mainarea_sz_bytes + 16 * sector, 7);
}

void BBMgr_MPF_Uboot::CopyECCToPageBuffer(u32 sector, u8* page, const u8* spare16) {
  std::memcpy(page + m_mainarea_sz_bytes + 16 * sector + 7, spare16 + 7, 9);
}

void BBMgr_MPF_Uboot::RearrangePageBuffer(u8* page) {
  u8 spare[64];
  std::memcpy(spare, page + kMainBytes, sizeof spare);
  for (int k = 3; k >= 0; --k) {
    std::memmove(page + 528 * k, page + 512 * k, 512);
    std::memcpy(page + 528 * k + 512, spare + 16 * k, 16);
  }
}

int BBMgr_MPF_Uboot::BB_InitialHandleBBMark() {
  std::memset(m_bbSockets, 0, m_dev_blocks);
  return 1;
}

int BBMgr_MPF_Uboot::BB_MarkQueryPage(int i, int, int& pg, u16* data, u16* mask) {
  pg = i;
  std::memcpy(data, m_markData, m_page_sz_words * sizeof(u16));
  std::memcpy(mask, m_markMask, m_page_sz_words * sizeof(u16));
  return 1;
}

u16 BBMgr_MPF_Uboot::BB_MarkAnalyzePageResult(int, int blk, u16* res) {
  const u16 m = static_cast<u16>(res[kMarkWords[0]] & res[kMarkWords[1]] & res[kMarkWords[2]] & 0xF);
  if (m != 0 && blk >= 0 && static_cast<u32>(blk) < m_dev_blocks) m_bbSockets[blk] = static_cast<u8>(m);
  return 0;
}

int BBMgr_MPF_Uboot::BB_GetBadBlockInfo(u8* table) {
  if (table == nullptr) return 0;
  std::memcpy(table, m_bbSockets, m_dev_blocks);
  return 1;
}

BB_SCHEME_REGISTRATION("Multiple Partition Uboot", BBMgr_MPF_Uboot::kFile, 0xB8, BBMgr_MPF_Uboot::Construct);
