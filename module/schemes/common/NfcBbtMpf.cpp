#include "NfcBbtMpf.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "PartitionOverlap.h"
#include "PlainSkip.h"

NfcBbtMpfScheme::NfcBbtMpfScheme(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                 u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                                 u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                                 u32 bb_mark_offset, const SchemeLayout& layout, const Texts& texts)
    : PartitionSlotScheme(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                          die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset, layout),
      m_texts(texts) {
  for (u32 k = 0; k < kSlots; ++k) m_part_start[k] = m_part_end[k] = kUnused;
}

NfcBbtMpfScheme::~NfcBbtMpfScheme() {
  for (u8*& page : m_bbtPage) {
    if (page != nullptr) m_prog_api_p->Free(page);
    page = nullptr;
  }
  if (m_bbSockets != nullptr) m_prog_api_p->Free(m_bbSockets);
  m_bbSockets = nullptr;
}

void NfcBbtMpfScheme::Post(const char* fmt, ...) {
  char line[160];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  m_prog_api_p->EventLogPost(line);
}

bool NfcBbtMpfScheme::Listed(int s, u32 b) const {
  const BadBlkTable* list = m_bad_blk_list[s];
  for (u32 k = 0; list != nullptr && k < m_bad_blk_listed[s]; ++k)
    if (list[k].block == b) return true;
  return false;
}

bool NfcBbtMpfScheme::InUsedSlot(u32 b) const {
  for (u32 k = 0; k < m_numPartitions; ++k)
    if (IsPartitionUsed(k) && b >= m_part_start[k] && b <= m_part_end[k]) return true;
  return false;
}

void NfcBbtMpfScheme::CheckSlots() {
  char name[48];
  m_numPartitions = 0;
  for (u32 k = 0; k < kSlots; ++k) {
    const u32 n = k + 1;
    u32 start = kUnused, end = kUnused, length = 0;
    std::snprintf(name, sizeof name, "QMP Partition %u Start", n);
    SFValueGetPrivate(name, &start, __LINE__, m_texts.file);
    std::snprintf(name, sizeof name, "QMP Partition %u End", n);
    SFValueGetPrivate(name, &end, __LINE__, m_texts.file);
    std::snprintf(name, sizeof name, "QMP Partition %u Length", n);
    SFValueGetPrivate(name, &length, __LINE__, m_texts.file);
    m_part_start[k] = start;
    m_part_end[k] = end;
    m_part_length[k] = length;
    if (start != kUnused) m_numPartitions = n;
    // A used slot needs an End: the program map and the table's place are
    // cut from it.
    if (end == kUnused && start == kUnused) continue;
    const char* why = nullptr;
    if (SlotEndsPastDevice(start, end))
      why = "Partition End Address exceeds device size.";
    else if (end < start)
      why = "Partition Start address exceeds end address.";
    else if (end - start + 1 < length)
      why = "Partition length exceeds partition size.";
    else if (k > 0 && start <= m_part_end[k - 1])
      why = partition_overlap::kText;
    if (why != nullptr) m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, m_texts.file, why);
  }
}

void NfcBbtMpfScheme::BuildMarkList() {
  FlashProgAPI* api = m_prog_api_p;
  std::memset(m_special_mark, 0, sizeof m_special_mark);
  m_special_mark[63] = 15;
  u32 valid = 0, offset = 0, masks = 0;
  api->SpecialFeatureGet("Special BB Mark Valid", &valid);
  api->SpecialFeatureGet("Bad Block Marker Offset", &offset);
  api->SpecialFeatureGet("Bad Block Mark Masks", &masks);
  // The offset indexes the 64-entry list, whose last entry ends it.
  if (valid && offset >= 63)
    api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, m_texts.file, "Bad Block Marker Offset exceeds the mark list.");
  if (m_dev_width == 8) {
    m_special_mark[m_mainarea_sz_words == 512 ? 5 : 0] = 3;
    if (valid) m_special_mark[offset] = 3;
    return;
  }
  m_special_mark[0] = 1;
  if (m_mainarea_sz_words == 256) m_special_mark[5] = 1;
  if (!valid) return;
  m_special_mark[offset] = 1;
  if (masks == 1 || masks == 2) {
    const u16 code = masks == 1 ? 3 : 5;
    m_special_mark[offset] = m_special_mark[0] = code;
    if (m_mainarea_sz_words == 256) m_special_mark[5] = code;
  }
}

void NfcBbtMpfScheme::Initialize() {
  FlashProgAPI* api = m_prog_api_p;
  ReadSettings();
  if (m_dev_width != 8 && m_dev_width != 16)
    api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, m_texts.file, "device data width specified nither 16 nor 8!?");
  // The bitmap must stay inside its area; the read-back looks at the last
  // four blocks.
  const linux_bbt::Placement bitmap = Bitmap();
  if (m_dev_blocks > MaxBlocks() || m_dev_blocks < 4 || linux_bbt::AreaEnd(bitmap) > m_page_sz_bytes ||
      PatternAt() + 16 > m_page_sz_bytes)
    api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, m_texts.file, m_texts.too_many_blocks);
  CheckSlots();
  PartitionSlotScheme::Initialize();

  if (BuildsTables() && LastSlotFromTop() && m_numPartitions > 0) {
    const u32 last = m_numPartitions - 1;
    const u32 s = m_part_start[last], e = m_part_end[last], len = m_part_length[last];
    for (u32 b = s; b - s < len && b < m_dev_blocks; ++b) api->SectorEnableSet(1, b, false);
    for (u32 i = 0; i < len && i <= e; ++i) api->SectorEnableSet(1, e - i, true);
  }
  api->SectorTableUpdate();

  for (u8*& page : m_bbtPage) {
    if (page == nullptr) page = static_cast<u8*>(api->Malloc(m_page_sz_bytes));
    if (page == nullptr) api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, m_texts.file, "Malloc is not successful.");
  }
  if (m_bbSockets == nullptr) m_bbSockets = static_cast<u8*>(api->Malloc(m_dev_blocks));
  if (m_bbSockets == nullptr)
    api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, m_texts.file, "Malloc is not successful.");
  std::memset(m_bbSockets, 0, m_dev_blocks);
  BuildMarkList();
}

void NfcBbtMpfScheme::BlockNumTranslate(u32 log, u32 phys[4]) {
  if (log >= m_dev_blocks)
    m_prog_api_p->ExceptionThrow(ALG_ERR_SETUP, __LINE__, m_texts.file, "Wrong Block # Passed In");
  if (!BuildsTables() || m_numPartitions == 0) {
    PartitionSlotScheme::BlockNumTranslate(log, phys);
    return;
  }
  const u32 last = m_numPartitions - 1;
  u32 slots[kSockets];
  PartitionSlotScheme::BlockNumTranslate(log, slots);
  for (int s = 0; s < kSockets; ++s) {
    if (log == m_dev_blocks - 1)
      phys[s] = m_main_block[s];
    else if (log == m_dev_blocks - 2 && HasMirror())
      phys[s] = m_mirror_block[s];
    else if (log >= m_part_start[last] && log <= m_part_end[last])
      phys[s] = Listed(s, log) ? kUnused : log;  // in place; a bad block gets nothing
    else
      phys[s] = slots[s];
  }
}

void NfcBbtMpfScheme::MapBlocks() {
  m_parts.MapBlocks();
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
    if (!BuildsTables() || m_numPartitions == 0) continue;
    const u32 last = m_numPartitions - 1;
    const u32 start = m_part_start[last], end = m_part_end[last];
    // The main table on the slot's highest good block at or below End.
    u32 main = kUnused;
    for (u32 b = end + 1; end != kUnused && b-- > start;) {
      if (!Listed(s, b)) {
        main = b;
        break;
      }
    }
    if (end <= start || main == kUnused) {
      Post("Too many bad (%d) blocks in partition %d on DUT%d", static_cast<int>(m_part_bad[s][last]),
           static_cast<int>(last), static_cast<int>(SocketNumChange(s + 1)));
      m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << s), m_part_bad[s][last], 0x4444);
      continue;
    }
    m_main_block[s] = main;
    if (main != m_dev_blocks - 1)
      Post("Mapped socket: %d  BB/PP-table blocks to: %d ", static_cast<int>(SocketNumChange(s + 1)),
           static_cast<int>(main));
    if (HasMirror()) {
      // The mirror below it, on a good block that is not the main's.
      const u32 floor = start <= m_dev_blocks - 2 ? start : m_dev_blocks - 2;
      for (u32 b = m_dev_blocks - 1; b-- > floor;) {
        if (b != main && !Listed(s, b)) {
          m_mirror_block[s] = b;
          break;
        }
      }
    }
    // A block of the slot programmed in place on a table's block would be
    // overwritten by the table.
    const u32 moved = HasMirror() ? m_dev_blocks - 2 : m_dev_blocks - 1;  // logical blocks not in place
    for (u32 l = start; l <= end && l < moved; ++l) {
      if ((l != m_main_block[s] && l != m_mirror_block[s]) || !m_prog_api_p->SectorEnableGet(1, l)) continue;
      char line[96];
      std::snprintf(line, sizeof line, "Bad block table block holds image block %u on DUT%d", static_cast<unsigned>(l),
                    static_cast<int>(SocketNumChange(s + 1)));
      FailSocketWithLine(*this, s, line);
      break;
    }
  }
}

void NfcBbtMpfScheme::PrintPartitionTable(int s, u32 k) {
  if (k == 0) Post("Skt P StartB EndB Size BB");
  if (!IsPartitionUsed(k)) return;
  Post("%3X %1X %4d %4d %4d %4d", static_cast<unsigned>(SocketNumChange(s + 1)), static_cast<unsigned>(k),
       static_cast<int>(m_part_start[k]), static_cast<int>(m_part_end[k]), static_cast<int>(m_part_length[k]),
       static_cast<int>(m_part_bad[s][k]));
}

void NfcBbtMpfScheme::PrintMappedBlocks(int s) {
  for (u32 i = 0; m_bad_blk_list[s] != nullptr && i < m_bad_blk_listed[s]; ++i) {
    const u32 b = m_bad_blk_list[s][i].block;
    u32 phys[kSockets] = {kUnused, kUnused, kUnused, kUnused};
    if (b < m_dev_blocks) BlockNumTranslate(b, phys);
    // A block no slot maps stays on itself, and so does a bad block of the
    // table slot, which keeps its blocks in place.
    const bool in_place = BuildsTables() && m_numPartitions > 0 && b >= m_part_start[m_numPartitions - 1] &&
                          b <= m_part_end[m_numPartitions - 1];
    if (phys[s] == kUnused && (in_place || !InUsedSlot(b))) phys[s] = b;
    Post("SKT:%d, Blocks mapped %d --> %d", static_cast<int>(SocketNumChange(s + 1)), static_cast<int>(b),
         static_cast<int>(phys[s]));
  }
}

bool NfcBbtMpfScheme::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  MapBlocks();
  const u16 active = ActiveDUTMaskGet();
  if (PrintsMaps()) {
    for (int s = kSockets - 1; s >= 0; --s) {
      if (!(active >> s & 1)) continue;
      for (u32 k = 0; k < m_numPartitions; ++k) PrintPartitionTable(s, k);
    }
    for (int s = kSockets - 1; s >= 0; --s)
      if (active >> s & 1) PrintMappedBlocks(s);
  }
  return (ActiveDUTMaskGet() & 0xF) == 0;
}

int NfcBbtMpfScheme::GetPreProgBlock(u32, u32* blk) {
  BlockNumTranslate(m_dev_blocks - 1, blk);
  Post(m_texts.pre_prog, static_cast<int>(m_dev_blocks - 1));
  return static_cast<int>(m_dev_blocks - 1);
}

int NfcBbtMpfScheme::BB_InitialHandleBBMark() {
  m_bbtFoundIndex = -1;
  for (u32& b : m_bbtFoundBlock) b = 0;  // each scan finds its own tables
  if (m_bbSockets != nullptr) std::memset(m_bbSockets, 0, m_dev_blocks);
  return 1;
}

int NfcBbtMpfScheme::BB_TableQueryPage(int i, int& blk, int& pg) {
  if (i < 0 || i > 3) return 0;
  blk = static_cast<int>(m_dev_blocks) - 4 + i;
  pg = 0;
  return 1;
}

void NfcBbtMpfScheme::Flexmemcpy(u8* dst, const u16* src, u32 words, u32 width) {
  if (width == 0) width = m_dev_width;
  if (words == 0) words = m_mainarea_sz_words + m_spare_sz_words;
  if (width != 8 && width != 16)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, m_texts.file, "Flexmemcpy Error\n");
  for (u32 k = 0; k < words; ++k) {
    if (width == 8) {
      dst[k] = static_cast<u8>(src[k] & 0xFF);
    } else {
      dst[2 * k] = static_cast<u8>(src[k] >> 8);
      dst[2 * k + 1] = static_cast<u8>(src[k] & 0xFF);
    }
  }
}

void NfcBbtMpfScheme::SwapEndianBuff(u8* page, u32 len) { linux_bbt::SwapPairs(page, len); }

int NfcBbtMpfScheme::BB_TableAnalyzeResult(int i, u16** bufs) {
  const u32 blk = m_dev_blocks - 4 + static_cast<u32>(i < 0 ? 0 : i);
  PostSearch(i, blk);
  if (i < 0 || i > 3) return 0;
  const u16 active = ActiveDUTMaskGet();
  const linux_bbt::Placement bitmap = Bitmap();
  const u32 level = DebugLevel();
  for (int s = 0; s < kSockets; ++s) {
    if (!(active >> s & 1)) continue;
    u8* page = m_bbtPage[s];
    Flexmemcpy(page, bufs[s], 0, 0);
    BBMgr_SwapEndian(page, 0, nullptr, 0);
    PostPageRead(s, blk, i, page);
    if (!linux_bbt::HasPattern(page + PatternAt(), linux_bbt::MAIN, 6)) continue;
    if (level >= FoundLineLevel())
      Post("BB-Signature found in device: %d  block: %d  index: %d", static_cast<int>(SocketNumChange(s + 1)),
           static_cast<int>(blk), i);
    bool own = false;
    linux_bbt::ForEachBad(page, bitmap, m_dev_blocks, [&](u32 b) {
      if (b == blk)
        own = true;
      else
        m_bbSockets[b] = static_cast<u8>(m_bbSockets[b] | 1u << s);
    });
    if (own) OwnBlockMarked(s, blk, i);
    m_bbtFoundBlock[s] = blk;
    m_bbtFoundIndex = i;
  }
  return 1;
}

int NfcBbtMpfScheme::BB_GetBadBlockInfo(u8* table) {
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
