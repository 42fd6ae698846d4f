// "Multi-Partition w NFC an BBT" (ID 0xA0) on devices of at most 2048
// blocks. Settings: "QMP Partition N Start", "... End", "... Length" (N
// 1-16, required; Start 4294967295 = slot unused). On the device, per
// socket: slot N's image blocks Start .. Start + Length - 1 on the slot's
// good blocks from Start on (the program map holds only those ranges), bad
// blocks zero-filled; page 0 of every logical block from the last used
// slot's Start on (none when that is slot 1's) is the socket's table: bytes
// 0-511 the bitmap, 512-518 "Bbt0" 01 FF FF (16-bit bus: 62 42 30 74 FF 01,
// then FF), 519-527 the NFC Reed-Solomon parity of bytes 0-518, 0xFF after.
// Factory marks at spare bytes 0 and 53 (16-bit bus: words 0 and 5).
#include "BBMgr_NFC_GMPF_LinBBT.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "LinuxBbt.h"
#include "PartitionOverlap.h"
#include "PlainSkip.h"
#include "ReedSolomon.h"
#include "ose.h"

namespace {

constexpr u32 kPatternAt = 512;
constexpr u32 kSlots = 16;
constexpr u32 kUnused = 0xFFFFFFFF;

}  // namespace

PartitionSlotScheme::SchemeLayout BBMgr_NFC_GMPF_LinBBT::Layout() {
  return SixteenSlots(kFile, PartitionEngine::EXCL_ALL_OFF_RANGES_ON, PartitionEngine::WORD_DUT, MARK_GENERIC);
}

BBMgr_NFC_GMPF_LinBBT::BBMgr_NFC_GMPF_LinBBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                             u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                                             u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
                                             u32 dev_max_bytes, u32 bb_mark_offset)
    : PartitionSchemeOf(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                        die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset) {
  if (m_dev_width == 8) {
    m_special_mark[0] = 3;
    m_special_mark[53] = 3;
    m_special_mark[54] = 15;
  } else if (m_dev_width == 16) {
    m_special_mark[0] = 1;
    m_special_mark[5] = 1;
    m_special_mark[6] = 15;
  } else {
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
  }
}

BBMgr_NFC_GMPF_LinBBT::~BBMgr_NFC_GMPF_LinBBT() {
  ose::dbgwrite("BBMgr_NFC_GMPF_LinBBT: dtor\n");
  for (u8*& page : m_bbtPage) {
    if (page != nullptr) m_prog_api_p->Free(page);
    page = nullptr;
  }
}

void BBMgr_NFC_GMPF_LinBBT::Initialize() {
  // The bitmap must end before the pattern at byte 512, and the table needs
  // a page of at least one 528-byte sector.
  if (m_dev_blocks > kTableBlocks || m_page_sz_bytes < kTableBytes)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                 "Bad block manager does not support tables of more than 2048 blocks.");
  // A slot ending on or starting at the device's block count has no room
  // there: refused before the program map is cut.
  char name[48];
  for (u32 n = 1; n <= kSlots; ++n) {
    u32 start = kUnused, end = kUnused;
    std::snprintf(name, sizeof name, "QMP Partition %u End", n);
    if (m_prog_api_p->SpecialFeatureGet(name, &end) && end != kUnused && end >= m_dev_blocks)
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Partition End Address exceeds device size.");
    std::snprintf(name, sizeof name, "QMP Partition %u Start", n);
    if (m_prog_api_p->SpecialFeatureGet(name, &start) && start != kUnused && start >= m_dev_blocks)
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Partition Start Address is invalid value.");
  }
  PartitionSlotScheme::Initialize();
  m_bbtBlock = m_dev_blocks;
  u32 table_slot = 0;
  for (u32 k = 0; k < kSlots; ++k)
    if (IsPartitionUsed(k)) {
      m_bbtBlock = m_parts.Start(k);
      table_slot = k;
    }
  if (m_bbtBlock == m_parts.Start(0)) m_bbtBlock = m_dev_blocks;
  // The table takes page 0 of every logical block from its block on: the
  // data of another slot there (slots above the last one) would lose it; a
  // slot there without data loses nothing.
  for (u32 k = 0; k < table_slot; ++k)
    if (IsPartitionUsed(k) && m_parts.Length(k) != 0 &&
        static_cast<u64>(m_parts.Start(k)) + m_parts.Length(k) > m_bbtBlock)
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, partition_overlap::kText);
  for (u8*& page : m_bbtPage) {
    if (page != nullptr) continue;
    page = static_cast<u8*>(m_prog_api_p->Malloc(m_page_sz_bytes));
    if (page == nullptr) m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "No Enough memory allocated\n");
    std::memset(page, 0xFF, m_page_sz_bytes);
  }
}

void BBMgr_NFC_GMPF_LinBBT::BuildTable(int s) {
  u8* page = m_bbtPage[s];
  std::memset(page, 0xFF, m_page_sz_bytes);
  if (m_dev_width == 16) {
    // The pattern with its byte pairs exchanged; the bitmap as it is.
    static const u8 kSwapped[6] = {0x62, 0x42, 0x30, 0x74, 0xFF, 0x01};
    std::memcpy(page + kPatternAt, kSwapped, sizeof kSwapped);
  } else {
    linux_bbt::PutPattern(page + kPatternAt, linux_bbt::MAIN, 7);
  }
  linux_bbt::Placement bitmap;
  bitmap.capacity = (m_dev_blocks + 3) / 4;
  linux_bbt::ClearListed(page, bitmap, *this, s);
  calc_ecc(page, page + kPatternAt);
}

bool BBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify() {
  ose::dbgwrite("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify()\n");
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  ose::dbgwrite("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify(); Build BBT\n");
  bool none_left = false;
  char line[100];
  for (int s = 0; s < kSockets; ++s) {
    const u32 skt = SocketNumChange(static_cast<u32>(s) + 1);
    if (m_bad_blk_found[s] > m_blk_bad_max) {
      std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                    static_cast<int>(m_bad_blk_found[s]), static_cast<int>(skt), static_cast<int>(m_blk_bad_max));
      if (FailSocketWithLine(*this, s, line)) none_left = true;
      std::memset(m_bbtPage[s], 0xFF, m_page_sz_bytes);
      continue;
    }
    BuildTable(s);
    std::snprintf(line, sizeof line, "\n ECC for Socket# %d: ", static_cast<int>(skt));
    ose::dbgwrite(line);
    for (u32 i = 519; i < kTableBytes; ++i) {
      std::snprintf(line, sizeof line, "%02X ", m_bbtPage[s][i]);
      ose::dbgwrite(line);
    }
  }
  ose::dbgwrite("\nCall:  BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
  ose::dbgwrite("BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
  if (m_parts.MapBlocks()) none_left = true;
  return none_left;
}

void BBMgr_NFC_GMPF_LinBBT::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  if (blk >= NumBlocksProgGet() || pg >= m_blk_pages) m_prog_api_p->ExceptionThrow(ALG_ERR_DEVICE, __LINE__, kFile, nullptr);
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  mode = DATA_GANG;
  if (blk < m_bbtBlock || pg != 0 || m_bbtPage[0] == nullptr) return;
  char line[64];
  std::snprintf(line, sizeof line, "\n Location of BBT is Block# %u; page %u\n", static_cast<unsigned>(blk),
                static_cast<unsigned>(pg));
  ose::dbgwrite(line);
  mode = DATA_PER_SOCKET;
  for (int s = 0; s < kSockets; ++s) data[s] = m_bbtPage[s];
}

void BBMgr_NFC_GMPF_LinBBT::PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) {
  BadBlockMgr::PageDataGetRead(blk, pg, data, win);
}

BB_SCHEME_REGISTRATION("Multi-Partition w NFC an BBT", BBMgr_NFC_GMPF_LinBBT::kFile, 0xA0,
                       BBMgr_NFC_GMPF_LinBBT::Construct);
