// "Generic MPF NFC BBT ECC" (ID 0xDC) on devices of at most 4096 blocks.
// Settings: "QMP Partition N Start", "... End", "... Length" (N 1-16,
// required; Start 4294967295 = slot unused; used slots first, ascending,
// each inside the device and holding its Length), "BBT Enabled" (0: tables
// built; 1: the image's own data in the last two logical blocks), "Debug
// Messages in Eventlog" (default 1), "Special BB Mark Valid" with "Bad Block
// Marker Offset" and "Bad Block Mark Masks" (the factory-mark list).
//
// On the device, per socket: each slot's image blocks on its good blocks
// from Start on; with tables, the last slot's top Length blocks in place
// (a listed bad one gets nothing) and page 0 of logical D - 1 (main, moved
// to the slot's highest good block and programmed first) and D - 2 (mirror,
// the highest good block below it, on neither the main's block nor a bad
// one) carry the table: two 528-byte sectors, bitmap bytes 0-511 at
// 0-511 and 512-1023 at 528-1039, "Bbt0" / "1tbB" 01 FF FF at 512-518, the
// NFC Reed-Solomon parity of each sector's 519 bytes at 519-527 and
// 1047-1055, 0xFF elsewhere (16-bit bus: the page's byte pairs exchanged
// before the parities). The scan reads page 0 of the last four blocks: a
// page with "Bbt0" 01 FF at 512 makes every block whose code is not 11 bad
// on that socket, and sockets without one are failed when another has one.
#include "BBMgr_GMPF_NFC_IMX35_BBT.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "LinuxBbt.h"
#include "ReedSolomon.h"
#include "ose.h"

namespace {

constexpr u32 kSector1 = 528;
constexpr u32 kTableBytes = 1056;  // the two sectors
constexpr u8 kMainSpare[16] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                               0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
constexpr u8 kMirrorSpare[16] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                                 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

linux_bbt::Placement TwoSectors(u32 dev_blocks) {
  linux_bbt::Placement p;
  p.kind = linux_bbt::Placement::SECTORS_528;
  p.capacity = (dev_blocks + 3) / 4;
  return p;
}

}  // namespace

void BBMgr_GMPF_NFC_IMX35_BBT::ComputeNFC_ECC_IMX35(unsigned char* page, unsigned char* out9, int offset) {
  NfcSectorParity(page + offset, true, out9);
}

PartitionSlotScheme::SchemeLayout BBMgr_GMPF_NFC_IMX35_BBT::Layout() {
  SchemeLayout l = SixteenSlots(kFile, PartitionEngine::EXCL_ALL_OFF_RANGES_ON, PartitionEngine::WORD_DUT, MARK_GENERIC);
  l.slots.fits_message = "Partition length exceeds partition size.";
  return l;
}

BBMgr_GMPF_NFC_IMX35_BBT::BBMgr_GMPF_NFC_IMX35_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                                   u32 blk_bad_max, u32 main_words, u32 spare_words,
                                                   FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                                                   u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                                                   u32 bb_mark_offset)
    : PartitionSchemeOf(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                        die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset) {
  for (u32 k = 0; k < kSlots; ++k) m_part_start[k] = m_part_end[k] = kUnused;
}

BBMgr_GMPF_NFC_IMX35_BBT::~BBMgr_GMPF_NFC_IMX35_BBT() {
  for (u8*& page : m_bbtPage) {
    if (page != nullptr) m_prog_api_p->Free(page);
    page = nullptr;
  }
  if (m_bbSockets != nullptr) m_prog_api_p->Free(m_bbSockets);
  m_bbSockets = nullptr;
}

void BBMgr_GMPF_NFC_IMX35_BBT::Post(const char* fmt, ...) {
  char line[160];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  m_prog_api_p->EventLogPost(line);
}

bool BBMgr_GMPF_NFC_IMX35_BBT::Listed(int s, u32 b) const {
  const BadBlkTable* list = m_bad_blk_list[s];
  for (u32 k = 0; list != nullptr && k < m_bad_blk_listed[s]; ++k)
    if (list[k].block == b) return true;
  return false;
}

void BBMgr_GMPF_NFC_IMX35_BBT::Initialize() {
  FlashProgAPI* api = m_prog_api_p;
  u32 v = 0;
  m_bbtEnabled = api->SpecialFeatureGet("BBT Enabled", &v) && v != 0 ? 1 : 0;
  m_debugLevel = 1;
  if (api->SpecialFeatureGet("Debug Messages in Eventlog", &v)) m_debugLevel = v;
  Post("BBMgr_GMPF_NFC_BBT_ECC was built on %s %s    Bbt-P?:%d dbg:%d", __DATE__, __TIME__,
       static_cast<int>(m_bbtEnabled), static_cast<int>(m_debugLevel));
  if (m_dev_width != 8 && m_dev_width != 16)
    api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "device data width specified nither 16 nor 8!?");
  // Two sectors hold the bitmap of 4096 blocks; the read-back looks at the
  // last four blocks.
  if (m_dev_blocks > kMaxBlocks || m_dev_blocks < 4 || m_page_sz_bytes < kTableBytes)
    api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                        "Bad block manager does not support tables of more than 4096 blocks.");

  // The slots as the scheme checks them: End on the device, End below
  // Start, a Length the slot cannot hold, a slot not above the one before.
  char name[48];
  m_numPartitions = 0;
  for (u32 k = 0; k < kSlots; ++k) {
    const u32 n = k + 1;
    u32 start = kUnused, end = kUnused, length = 0;
    std::snprintf(name, sizeof name, "QMP Partition %u Start", n);
    SFValueGetPrivate(name, &start, __LINE__, kFile);
    std::snprintf(name, sizeof name, "QMP Partition %u End", n);
    SFValueGetPrivate(name, &end, __LINE__, kFile);
    std::snprintf(name, sizeof name, "QMP Partition %u Length", n);
    SFValueGetPrivate(name, &length, __LINE__, kFile);
    m_part_start[k] = start;
    m_part_end[k] = end;
    m_part_length[k] = length;
    if (start != kUnused) m_numPartitions = n;
    if (end == kUnused) continue;
    const char* why = nullptr;
    if (end >= m_dev_blocks)
      why = "Partition End Address exceeds device size.";
    else if (end < start)
      why = "Partition Start address exceeds end address.";
    else if (end - start + 1 < length)
      why = "Partition length exceeds partition size.";
    else if (k > 0 && start <= m_part_end[k - 1])
      why = "Partition overlap.";
    if (why != nullptr) api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, why);
  }
  PartitionSlotScheme::Initialize();

  // With tables the last slot's top Length blocks take its data.
  if (!m_bbtEnabled && m_numPartitions > 0) {
    const u32 last = m_numPartitions - 1;
    const u32 s = m_part_start[last], e = m_part_end[last], len = m_part_length[last];
    for (u32 b = s; b - s < len && b < m_dev_blocks; ++b) api->SectorEnableSet(1, b, false);
    for (u32 i = 0; i < len && i <= e; ++i) api->SectorEnableSet(1, e - i, true);
  }
  api->SectorTableUpdate();

  for (u8*& page : m_bbtPage) {
    if (page == nullptr) page = static_cast<u8*>(api->Malloc(m_page_sz_bytes));
    if (page == nullptr) api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Malloc is not successful.");
  }
  if (m_bbSockets == nullptr) m_bbSockets = static_cast<u8*>(api->Malloc(m_dev_blocks));
  if (m_bbSockets == nullptr) api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Malloc is not successful.");
  std::memset(m_bbSockets, 0, m_dev_blocks);

  // The factory-mark list for devices without a table.
  std::memset(m_special_mark, 0, sizeof m_special_mark);
  m_special_mark[63] = 15;
  u32 valid = 0, offset = 0, masks = 0;
  api->SpecialFeatureGet("Special BB Mark Valid", &valid);
  api->SpecialFeatureGet("Bad Block Marker Offset", &offset);
  api->SpecialFeatureGet("Bad Block Mark Masks", &masks);
  if (valid && offset >= 63)
    api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Bad Block Marker Offset exceeds the mark list.");
  if (m_dev_width == 8) {
    m_special_mark[m_mainarea_sz_words == 512 ? 5 : 0] = 3;
    if (valid) m_special_mark[offset] = 3;
  } else {
    m_special_mark[0] = 1;
    if (m_mainarea_sz_words == 256) m_special_mark[5] = 1;
    if (valid) {
      m_special_mark[offset] = 1;
      if (masks == 1 || masks == 2) {
        const u16 code = masks == 1 ? 3 : 5;
        m_special_mark[offset] = m_special_mark[0] = code;
        if (m_mainarea_sz_words == 256) m_special_mark[5] = code;
      }
    }
  }
}

void BBMgr_GMPF_NFC_IMX35_BBT::BlockNumTranslate(u32 log, u32 phys[4]) {
  if (log >= m_dev_blocks) m_prog_api_p->ExceptionThrow(ALG_ERR_SETUP, __LINE__, kFile, "Wrong Block # Passed In");
  if (m_bbtEnabled || m_numPartitions == 0) {
    PartitionSlotScheme::BlockNumTranslate(log, phys);
    return;
  }
  const u32 last = m_numPartitions - 1;
  for (int s = 0; s < kSockets; ++s) {
    if (log == m_dev_blocks - 1)
      phys[s] = m_main_block[s];
    else if (log == m_dev_blocks - 2)
      phys[s] = m_mirror_block[s];
    else if (log >= m_part_start[last] && log <= m_part_end[last])
      phys[s] = Listed(s, log) ? kUnused : log;  // in place; a bad block gets nothing
    else {
      u32 all[kSockets];
      PartitionSlotScheme::BlockNumTranslate(log, all);
      phys[s] = all[s];
    }
  }
}

void BBMgr_GMPF_NFC_IMX35_BBT::MapBlocks() {
  const bool none_left = m_parts.MapBlocks();
  (void)none_left;
  for (int s = 0; s < kSockets; ++s) {
    for (u32 k = 0; k < kSlots; ++k) m_part_bad[s][k] = 0;
    for (u32 k = 0; k < m_numPartitions; ++k) {
      if (!IsPartitionUsed(k)) continue;
      for (u32 i = 0; m_bad_blk_list[s] != nullptr && i < m_bad_blk_listed[s]; ++i) {
        const u32 b = m_bad_blk_list[s][i].block;
        if (b >= m_part_start[k] && b <= m_part_end[k]) ++m_part_bad[s][k];
      }
    }
    m_main_block[s] = m_mirror_block[s] = kUnused;
    if (m_bbtEnabled || m_numPartitions == 0) continue;
    const u32 last = m_numPartitions - 1;
    const u32 start = m_part_start[last], end = m_part_end[last];
    const u8 bit = static_cast<u8>(1u << s);
    // The main table on the slot's highest good block, the mirror on the
    // highest good block below D - 1 that is not the main's.
    u32 main = kUnused;
    for (u32 b = end + 1; b-- > start && end != kUnused;) {
      if (!Listed(s, b)) {
        main = b;
        break;
      }
    }
    if (end <= start || main == kUnused) {
      Post("Too many bad (%d) blocks in partition %d on DUT%d", static_cast<int>(m_part_bad[s][last]),
           static_cast<int>(last), static_cast<int>(SocketNumChange(s + 1)));
      m_prog_api_p->MisCompare(AlgorithmTypes::READ, bit, m_part_bad[s][last], 0x4444);
      continue;
    }
    m_main_block[s] = main;
    if (main != m_dev_blocks - 1)
      Post("Mapped socket: %d  BB/PP-table blocks to: %d ", static_cast<int>(SocketNumChange(s + 1)),
           static_cast<int>(main));
    const u32 floor = start <= m_dev_blocks - 2 ? start : m_dev_blocks - 2;
    for (u32 b = m_dev_blocks - 1; b-- > floor;) {
      if (b != main && !Listed(s, b)) {
        m_mirror_block[s] = b;
        break;
      }
    }
  }
}

void BBMgr_GMPF_NFC_IMX35_BBT::PrintPartitionTable(int s, u32 k) {
  if (k == 0) Post("Skt P StartB EndB Size BB");
  if (!IsPartitionUsed(k)) return;
  Post("%3X %1X %4d %4d %4d %4d", static_cast<unsigned>(SocketNumChange(s + 1)), static_cast<unsigned>(k),
       static_cast<int>(m_part_start[k]), static_cast<int>(m_part_end[k]), static_cast<int>(m_part_length[k]),
       static_cast<int>(m_part_bad[s][k]));
}

void BBMgr_GMPF_NFC_IMX35_BBT::PrintMappedBlocks(int s) {
  for (u32 i = 0; m_bad_blk_list[s] != nullptr && i < m_bad_blk_listed[s]; ++i) {
    const u32 b = m_bad_blk_list[s][i].block;
    u32 phys[kSockets] = {};
    if (b < m_dev_blocks) BlockNumTranslate(b, phys);
    Post("SKT:%d, Blocks mapped %d --> %d", static_cast<int>(SocketNumChange(s + 1)), static_cast<int>(b),
         static_cast<int>(phys[s]));
  }
}

bool BBMgr_GMPF_NFC_IMX35_BBT::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  MapBlocks();
  const u16 active = ActiveDUTMaskGet();
  for (int s = kSockets - 1; s >= 0; --s) {
    if (!(active >> s & 1)) continue;
    for (u32 k = 0; k < m_numPartitions; ++k) PrintPartitionTable(s, k);
  }
  for (int s = kSockets - 1; s >= 0; --s)
    if (active >> s & 1) PrintMappedBlocks(s);
  return (ActiveDUTMaskGet() & 0xF) == 0;
}

int BBMgr_GMPF_NFC_IMX35_BBT::GetPreProgBlock(u32, u32* blk) {
  BlockNumTranslate(m_dev_blocks - 1, blk);
  Post("PreProgram (BB-table) Block # %d ", static_cast<int>(m_dev_blocks - 1));
  return static_cast<int>(m_dev_blocks - 1);
}

int BBMgr_GMPF_NFC_IMX35_BBT::BB_InitialHandleBBMark() {
  m_bbtFoundIndex = -1;
  for (u32& b : m_bbtFoundBlock) b = 0;  // each scan finds its own tables
  if (m_bbSockets != nullptr) std::memset(m_bbSockets, 0, m_dev_blocks);
  return 1;
}

int BBMgr_GMPF_NFC_IMX35_BBT::BB_TableQueryPage(int i, int& blk, int& pg) {
  if (i < 0 || i > 3) return 0;
  blk = static_cast<int>(m_dev_blocks) - 4 + i;
  pg = 0;
  return 1;
}

void BBMgr_GMPF_NFC_IMX35_BBT::Flexmemcpy(u8* dst, const u16* src, u32 words, u32 width) {
  if (width == 0) width = m_dev_width;
  if (words == 0) words = m_mainarea_sz_words + m_spare_sz_words;
  if (width != 8 && width != 16) m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Flexmemcpy Error\n");
  for (u32 k = 0; k < words; ++k) {
    if (width == 8) {
      dst[k] = static_cast<u8>(src[k] & 0xFF);
    } else {
      dst[2 * k] = static_cast<u8>(src[k] >> 8);
      dst[2 * k + 1] = static_cast<u8>(src[k] & 0xFF);
    }
  }
}

void BBMgr_GMPF_NFC_IMX35_BBT::SwapEndianBuff(u8* page, u32 len) { linux_bbt::SwapPairs(page, len); }

int BBMgr_GMPF_NFC_IMX35_BBT::BB_TableAnalyzeResult(int i, u16** bufs) {
  if (i < 0 || i > 3) return 0;
  const u32 blk = m_dev_blocks - 4 + static_cast<u32>(i);
  if ((m_debugLevel >= 1 && i == 0) || m_debugLevel >= 3)
    Post("GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", i, static_cast<unsigned>(blk),
         static_cast<unsigned>(m_mainarea_sz_words));
  const u16 active = ActiveDUTMaskGet();
  const linux_bbt::Placement bitmap = TwoSectors(m_dev_blocks);
  for (int s = 0; s < kSockets; ++s) {
    if (!(active >> s & 1)) continue;
    u8* page = m_bbtPage[s];
    Flexmemcpy(page, bufs[s], 0, 0);
    BBMgr_SwapEndian(page, 0, nullptr, 0);
    if (!linux_bbt::HasPattern(page + 512, linux_bbt::MAIN, 6)) continue;
    if (m_debugLevel >= 1)
      Post("BB-Signature found in device: %d  block: %d  index: %d", static_cast<int>(SocketNumChange(s + 1)),
           static_cast<int>(blk), i);
    bool own = false;
    linux_bbt::ForEachBad(page, bitmap, m_dev_blocks, [&](u32 b) {
      if (b == blk)
        own = true;
      else
        m_bbSockets[b] = static_cast<u8>(m_bbSockets[b] | 1u << s);
    });
    if (own && m_debugLevel >= 1) {
      Post("BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.",
           static_cast<int>(SocketNumChange(s + 1)), static_cast<int>(blk), i);
      m_prog_api_p->SectorEnableSet(0, m_dev_blocks - 1, true);
      m_prog_api_p->SectorEnableSet(1, m_dev_blocks - 1, true);
      m_prog_api_p->SectorTableUpdate();
    }
    m_bbtFoundBlock[s] = blk;
    m_bbtFoundIndex = i;
  }
  return 1;
}

int BBMgr_GMPF_NFC_IMX35_BBT::BB_GetBadBlockInfo(u8* table) {
  if (table == nullptr || m_bbtFoundIndex == -1) return 0;
  const u16 active = ActiveDUTMaskGet();
  for (int s = 0; s < kSockets; ++s) {
    if (!(active >> s & 1) || m_bbtFoundBlock[s] != 0) continue;
    Post("Fresh and Reprogram devices are mixed %x", static_cast<unsigned>(m_bbtFoundIndex));
    m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0x4242, 1);
  }
  std::memcpy(table, m_bbSockets, m_dev_blocks);
  return 1;
}

void BBMgr_GMPF_NFC_IMX35_BBT::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  mode = DATA_GANG;
  if (blk + 2 < m_dev_blocks || pg != 0) return;
  Post("PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", static_cast<int>(blk), static_cast<int>(pg),
       static_cast<int>(m_page_sz_bytes), static_cast<unsigned>(m_bbtEnabled));
  if (m_bbtEnabled) return;
  mode = DATA_PER_SOCKET;
  for (u8* page : m_bbtPage) std::memset(page, 0xFF, m_page_sz_bytes);
  const u16 active = ActiveDUTMaskGet();
  const linux_bbt::Placement bitmap = TwoSectors(m_dev_blocks);
  const u8* spare = blk == m_dev_blocks - 1 ? kMainSpare : kMirrorSpare;
  for (int s = 0; s < kSockets; ++s) {
    if (!(active >> s & 1)) continue;
    u8* page = m_bbtPage[s];
    std::memcpy(page + 512, spare, 16);
    // The stored parity of the empty sector checks the encoder.
    u8 out[9];
    const u8 kept = page[519];
    page[519] = 0xFF;
    ComputeNFC_ECC_IMX35(page, out, 0);
    page[519] = kept;
    for (u32 j = 0; j < 9; ++j) {
      if (out[j] == page[519 + j]) continue;
      Post("BB-TABLE ECC Calculation Error! %X %X %X ", static_cast<unsigned>(j), static_cast<unsigned>(page[519 + j]),
           static_cast<unsigned>(out[j]));
      m_prog_api_p->ExceptionThrow(ALG_ERR_SETUP, __LINE__, kFile, "Bbt0 Signature has wrong ECC value.");
    }
    linux_bbt::ClearListed(page, bitmap, *this, s);
    if (m_dev_width == 16) SwapEndianBuff(page, m_page_sz_bytes);
    page[519] = 0xFF;
    ComputeNFC_ECC_IMX35(page, out, 0);
    std::memcpy(page + 519, out, 9);
    page[kSector1 + 519] = 0xFF;
    ComputeNFC_ECC_IMX35(page, out, kSector1);
    std::memcpy(page + kSector1 + 519, out, 9);
    data[s] = page;
  }
  if (m_debugLevel >= 1)
    Post("Added BB-TABLE in image.bin %d %d %x %x", static_cast<int>(blk), static_cast<int>(pg),
         static_cast<unsigned>(data[0][512]), static_cast<unsigned>(data[0][513]));
}

BB_SCHEME_REGISTRATION("Generic MPF NFC BBT ECC", BBMgr_GMPF_NFC_IMX35_BBT::kFile, 0xDC,
                       BBMgr_GMPF_NFC_IMX35_BBT::Construct);
