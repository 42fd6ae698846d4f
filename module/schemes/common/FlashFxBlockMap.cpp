// Layout and rules: FlashFxBlockMap.h.
#include "FlashFxBlockMap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "LM_Phapi.h"
#include "WordLoad.h"
#include "ose.h"

namespace {

constexpr u32 kSmallPageBytes = 512;
constexpr u32 kLargePageField = 2048;
constexpr u32 kLineBytes = 128;
// Block sizes 32 KiB (code 15) to 2 MiB (code 21) have their log2 as code.
constexpr u32 kFirstCodedLog = 15;
constexpr u32 kLastCodedLog = 21;
// The mark code list of 16-bit devices: the low byte of spare words 0 and 2.
constexpr u32 kMarkWords = 9;
constexpr u16 kMarkCodes[kMarkWords] = {3, 0, 3, 0, 0, 0, 15, 0, 0};

void PutLe16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}

}  // namespace

FlashFxMapScheme::FlashFxMapScheme(const Layout& layout, u32 dev_blocks, u32 img_blocks,
                                   u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                                   u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                                   u32 die_img_start, u32 die_end, u32 die_img_end,
                                   u32 dev_max_bytes, u32 bb_mark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api,
                  width, die_start, die_img_start, die_end, die_img_end, dev_max_bytes,
                  bb_mark_offset),
      m_layout(layout) {}

FlashFxMapScheme::~FlashFxMapScheme() {
  ose::dbgprintf("%s: dtor\n", m_layout.cls);
  FreeBuffers();
  if (m_special_mark != nullptr) m_prog_api_p->Free(m_special_mark);
  m_special_mark = nullptr;
}

void FlashFxMapScheme::FreeBuffers() {
  for (auto& copies : m_bmp_buf)
    for (u8*& p : copies) {
      delete[] p;
      p = nullptr;
    }
  delete[] m_blank_page;
  m_blank_page = nullptr;
}

void FlashFxMapScheme::Fail(u32 code, u16 line, const char* msg) {
  m_prog_api_p->ExceptionThrow(code, line, m_layout.file, msg);
  std::abort();  // a host whose report returns breaks its contract
}

bool FlashFxMapScheme::RejectSocket(int s, const char* line) {
  m_rejected = static_cast<u8>(m_rejected | 1u << s);
  m_prog_api_p->EventLogPost(line);
  return !m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
}

void FlashFxMapScheme::Initialize() {
  m_blk_bad_max = m_dev_blocks * 24 / 1024;
  BadBlockMgr::Initialize();
  InitializeArea(m_blk_bad_max);
  if (m_special_mark == nullptr && m_layout.specialMark && m_dev_width == 16) {
    if (m_dev_word_size == 1)
      Fail(ALG_ERR_ALGORITHM, __LINE__, "should not be calculating special BBMark if device has 8 bit words!?");
    if (m_dev_word_size != 2) Fail(ALG_ERR_ALGORITHM, __LINE__, "device data width specified niether 16 nor 8!?");
    m_special_mark = static_cast<u16*>(m_prog_api_p->Malloc(kMarkWords * sizeof(u16)));
    if (m_special_mark != nullptr) std::memcpy(m_special_mark, kMarkCodes, sizeof kMarkCodes);
  }
  const u64 words = m_mainarea_sz_words + (m_prog_spare == 1 ? m_spare_sz_words : 0);
  const u64 bytes = words * m_dev_word_size * m_data_blocks * m_blk_pages;
  char line[kLineBytes];
  std::snprintf(line, sizeof line, "Max user data size = %llu bytes", static_cast<unsigned long long>(bytes));
  m_prog_api_p->EventLogPost(line);
}

void FlashFxMapScheme::InitializeArea(u32 reserved) {
  for (u32& n : m_bad_blk_listed) n = 0;
  m_page_bytes = m_page_sz_bytes;
  for (auto& copies : m_bmp_buf)
    for (u8*& p : copies)
      if (p == nullptr) p = new (std::nothrow) u8[m_page_bytes];
  if (m_blank_page == nullptr) m_blank_page = new (std::nothrow) u8[m_page_bytes];
  for (const auto& copies : m_bmp_buf)
    for (const u8* p : copies)
      if (p == nullptr) Fail(ALG_ERR_ALGORITHM, __LINE__, "Malloc is not successful.");
  if (m_blank_page == nullptr) Fail(ALG_ERR_ALGORITHM, __LINE__, "Malloc is not successful.");
  std::memset(m_blank_page, 0xFF, m_page_bytes);
  for (const auto& copies : m_bmp_buf)
    for (u8* p : copies) std::memset(p, 0xFF, m_page_bytes);

  m_rba_blocks = reserved;
  m_rba_start = reserved <= m_dev_blocks ? m_dev_blocks - reserved : 0;
  m_uba_start = 0;
  if (m_img_blocks > m_dev_blocks) Fail(ALG_ERR_ALGORITHM, __LINE__, "Image blks exceed device blks");
  if (m_uba_start >= m_dev_blocks) Fail(ALG_ERR_ALGORITHM, __LINE__, "UBA area exceeds device size.");
  if (static_cast<u64>(m_rba_start) + m_rba_blocks > m_dev_blocks)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "RBA area exceeds device size.");
  if (m_uba_start >= m_rba_start && m_rba_start + m_rba_blocks >= m_uba_start)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "UBA start block is in RBA area.");
  // The pair lives in the reserved area, and every entry must fit the page:
  // a smaller area would put a BMP copy on a data block, a larger one write
  // past the map.
  if (m_rba_blocks < kBmpCopies) Fail(ALG_ERR_ALGORITHM, __LINE__, "RBA area too small for the BMP blocks.");
  if (m_rba_blocks > MapEntries()) Fail(ALG_ERR_ALGORITHM, __LINE__, "RBA area exceeds the map page.");
  // K = I - R must not wrap.
  if (m_img_blocks < m_rba_blocks) Fail(ALG_ERR_ALGORITHM, __LINE__, "Image blks less than RBA area blks.");
  m_data_blocks = m_img_blocks - m_rba_blocks;
  m_prog_api_p->SectorEnableSet(1, m_data_blocks, true);
  m_prog_api_p->SectorEnableSet(1, m_data_blocks + 1, true);
  m_prog_api_p->SectorTableUpdate();
}

int FlashFxMapScheme::HasSpecialBBmark() {
  return m_layout.specialMark && m_dev_width == 16 && m_special_mark != nullptr ? 1 : 0;
}

u16* FlashFxMapScheme::GetSpecialBBmark() { return m_special_mark; }

u32 FlashFxMapScheme::NumWordsProgPerPageGet(u32 blk, u32) {
  return m_prog_spare != 0 || blk >= m_data_blocks ? m_mainarea_sz_words + m_spare_sz_words : m_mainarea_sz_words;
}

u32 FlashFxMapScheme::NumWordsReadPerPageGet(u32, u32) {
  return m_prog_spare != 0 ? m_mainarea_sz_words + m_spare_sz_words : m_mainarea_sz_words;
}

void FlashFxMapScheme::InsertParityBit(u16& value, int mode, int bit) {
  if (bit < 0 || bit > 15) Fail(ALG_ERR_ALGORITHM, __LINE__, "parity bit location invalid");
  u32 v = value;
  const u32 ones = static_cast<u32>(__builtin_popcount(v & ~(1u << bit)));
  v &= ~(1u << bit);
  if (mode == 1 ? ones % 2 == 0 : ones % 2 == 1) v |= 1u << bit;
  value = static_cast<u16>(v);
}

void FlashFxMapScheme::InsertParityBit(u32& value, int mode, int bit) {
  if (bit < 0 || bit > 31) Fail(ALG_ERR_ALGORITHM, __LINE__, "parity bit location invalid");
  const u32 ones = static_cast<u32>(__builtin_popcount(value & ~(1u << bit)));
  value &= ~(1u << bit);
  if (mode == 1 ? ones % 2 == 0 : ones % 2 == 1) value |= 1u << bit;
}

u32 FlashFxMapScheme::BlockSizeCode() const {
  const u32 bytes = m_mainarea_sz_words * m_blk_pages * m_dev_word_size;
  for (u32 log = kFirstCodedLog; log <= kLastCodedLog; ++log)
    if (bytes == 1u << log) return log;
  return bytes;
}

void FlashFxMapScheme::BlockNumTranslate(u32 log, u32 phys[4]) {
  const bool bmp = log == m_data_blocks || log == m_data_blocks + 1;
  u32 b = log + m_uba_start;
  if (m_uba_start <= m_rba_start && m_rba_start <= b) b += m_rba_blocks;
  for (int s = 0; s < kSockets; ++s) {
    if (Rejected(s)) {
      phys[s] = kNoBlock;
      continue;
    }
    if (bmp) {
      phys[s] = m_bmp_block[s] + (log - m_data_blocks);
      continue;
    }
    phys[s] = b;
    const BadBlkTable* list = m_bad_blk_list[s];
    if (list == nullptr) continue;
    for (u32 j = 0; j < m_bad_blk_listed[s]; ++j)
      if (list[j].block == b) {
        phys[s] = list[j].word;
        break;
      }
  }
}

void FlashFxMapScheme::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  if (blk < m_data_blocks) {
    BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
    return;
  }
  if (pg != 0) {
    mode = DATA_GANG;
    for (int s = 0; s < kSockets; ++s) data[s] = m_blank_page;
    return;
  }
  const u32 copy = blk - m_data_blocks;
  if (copy >= kBmpCopies) {
    ExcErrorMsg(ALG_ERR_ASSERT, __LINE__, m_layout.file, "assert failed: bmp_copy<2 && bmp_copy>=0");
    std::abort();  // a host whose report returns breaks its contract
  }
  mode = DATA_PER_SOCKET;
  for (int s = 0; s < kSockets; ++s) data[s] = Rejected(s) ? nullptr : m_bmp_buf[s][copy];
}

bool FlashFxMapScheme::BadBlocksReadNotify() {
  m_rejected = 0;
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  return BMPBufferGenerate();
}

bool FlashFxMapScheme::SocketChecks(int s, bool mapFailed) {
  const u32 n = m_bad_blk_list[s] != nullptr ? m_bad_blk_listed[s] : 0;
  char line[kLineBytes];
  bool none_left = false;
  if (mapFailed || n > m_blk_bad_max || n + kBmpCopies > m_rba_blocks) {
    std::snprintf(line, sizeof line, "Reserved block array too small, need:%d blocks on DUT%d \n",
                  static_cast<int>(n), s + 1);
    none_left |= RejectSocket(s, line);
  }
  if (n + kBmpCopies > MapEntries()) {
    std::snprintf(line, sizeof line, "Map table is too small for %d blocks on DUT%d \n", static_cast<int>(n), s + 1);
    none_left |= RejectSocket(s, line);
  }
  return none_left;
}

bool FlashFxMapScheme::BMPBufferGenerate() {
  const u32 entries = MapEntries();
  u32* map = nullptr;
  if (m_layout.hostMapBuffer)
    map = static_cast<u32*>(m_prog_api_p->Malloc(entries * 4));
  else
    map = new (std::nothrow) u32[entries];
  if (map == nullptr) Fail(ALG_ERR_ALGORITHM, __LINE__, "Malloc is not successful.");
  bool none_left = false;
  for (int s = 0; s < kSockets && !none_left; ++s) {
    for (u32 k = 0; k < entries; ++k) map[k] = kEntryFree;
    if (m_layout.map == MapBuild::kPairSearch) {
      // A reported socket gets no map: its replacements would not fit.
      none_left = SocketChecks(s, false);
      if (Rejected(s)) continue;
      const u32 top = BlockMapGenerate(s, map, true);
      if (top == kNoBlock) {
        none_left = SocketChecks(s, true);
        continue;
      }
      m_bmp_block[s] = top - 1;
    } else {
      const bool built = TopWalkMap(s, map);
      none_left = SocketChecks(s, !built);
      if (Rejected(s)) continue;
    }
    BuildBmpPages(s, map);
  }
  if (m_layout.hostMapBuffer)
    m_prog_api_p->Free(map);
  else
    delete[] map;
  return none_left;
}

u32 FlashFxMapScheme::BlockMapGenerate(int s, u32* map, bool fromTop) {
  const u32 d = m_dev_blocks;
  const u32 r = m_rba_blocks;
  const u32 entries = MapEntries();
  for (u32 k = 0; k < entries; ++k) map[k] = kEntryFree;
  BadBlkTable* list = m_bad_blk_list[s];
  const u32 n = list != nullptr ? m_bad_blk_listed[s] : 0;
  char line[kLineBytes];
  for (u32 j = n; j > 0 && list[j - 1].block >= d - r && list[j - 1].block < d; --j) {
    const u32 k = d - 1 - list[j - 1].block;
    map[k] = kEntryBad;
    std::snprintf(line, sizeof line, "RBA area bad blocks - Skt:%X Index:%X", static_cast<unsigned>(s),
                  static_cast<unsigned>(k));
    m_prog_api_p->EventLogPost(line);
  }
  // Without a free pair the copies would land on a bad block: the socket
  // fails instead.
  u32 top = kNoBlock;
  for (u32 i = 0; i + 2 < r && i + 1 < entries; ++i)
    if (map[i] == kEntryFree && map[i + 1] == kEntryFree) {
      map[i] = map[i + 1] = kEntryBmp;
      top = d - 1 - i;
      break;
    }
  if (top == kNoBlock) return top;
  u32 c = fromTop ? d - 1 : top - 2;
  for (u32 j = 0; j < n; ++j) {
    const u32 b = list[j].block;
    if (b >= d - r) continue;
    while (c >= d - r && map[d - 1 - c] != kEntryFree) --c;
    if (c < d - r) Fail(ALG_ERR_ALGORITHM, __LINE__, "BlockMapGenerate found too many blocks!\n");
    list[j].word = c;
    map[d - 1 - c] = b | kEntryReplaced;
    --c;
  }
  return top;
}

bool FlashFxMapScheme::TopWalkMap(int s, u32* map) {
  const u32 d = m_dev_blocks;
  const u32 floor = m_rba_start;  // the lowest block a pair or replacement may take
  BadBlkTable* list = m_bad_blk_list[s];
  const u32 n = list != nullptr ? m_bad_blk_listed[s] : 0;
  u32 t = d - 1;
  u32 l = 0;
  u32 f = kBmpCopies;
  // The run of bad blocks at the top; l and f end past the pair.
  for (u32 j = n;;) {
    if (t < floor + 1) return false;  // no pair left in the reserved area
    map[l] = map[l + 1] = kEntryBmp;
    if (j == 0) break;
    const u32 x = list[--j].block;
    if (x == t) {
      map[l] = kEntryBad;
      l += 1;
      t -= 1;
      f += 1;
    } else if (x == t - 1) {
      map[l] = map[l + 1] = kEntryBad;
      l += 2;
      t -= 2;
      f += 2;
    } else {
      break;
    }
  }
  if (t < floor + 1) return false;
  map[l] = map[l + 1] = kEntryBmp;
  l += 2;
  m_bmp_block[s] = t - 1;

  // Bad blocks passed over below the pair stay counted (h), so that no block
  // is handed out twice.
  const u32 start = AreaStart();
  u32 used = 0;
  for (u32 i = 0; i < n && list[i].block < floor; ++i) {
    const u32 b = list[i].block;
    if (b < start) continue;
    const u32 below = f + used;
    if (below > d - 1 - floor) return false;
    u32 c = d - 1 - below;
    for (u32 j = n; j > 0; --j)
      if (list[j - 1].block == c) {
        if (c <= floor) return false;
        map[l++] = kEntryBad;
        ++f;
        --c;
      }
    list[i].word = c;
    u32 entry = b | kEntryReplaced;
    if (RelativeEntries()) {
      entry = b - start;
      InsertParityBit(entry, 1, 31);
    }
    map[l++] = entry;
    ++used;
  }
  return true;
}

void FlashFxMapScheme::BuildBmpPages(int s, const u32* map) {
  u32 blocks = HeaderDataBlocks();
  InsertParityBit(blocks, 1, 31);
  u32 code = BlockSizeCode();
  InsertParityBit(code, 1, 15);
  u16 reserved = static_cast<u16>(HeaderReservedBlocks());
  InsertParityBit(reserved, 1, 15);
  const u32 entries = MapEntries();
  for (u32 copy = 0; copy < kBmpCopies; ++copy) {
    u8* p = m_bmp_buf[s][copy];
    std::memset(p, 0xFF, m_page_bytes);
    std::memcpy(p, kSignature, sizeof kSignature);
    for (u32 at : {8u, 16u}) {
      PutLe32(p + at, blocks);
      PutLe16(p + at + 4, code);
    }
    const u8 marker = copy == 0 ? 0x00 : 0xFF;
    p[14] = p[15] = marker;
    PutLe16(p + 22, m_mainarea_sz_bytes <= kSmallPageBytes ? kSmallPageBytes : kLargePageField);
    PutLe16(p + 26, reserved);
    PutLe16(p + 28, reserved);
    for (u32 k = 0; k < entries; ++k) PutLe32(p + kMapOffset + 4 * k, map[k]);
    if (m_dev_word_size == 2) BBMgr_SwapEndian(p, m_page_bytes, nullptr, 16);
    BmpSpareBuild(p);
  }
}
