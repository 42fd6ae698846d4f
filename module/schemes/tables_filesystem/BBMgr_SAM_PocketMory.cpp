// "Samsung PocketMory Filesystem" (ID 0x6F). Settings: "PocketMory N Start",
// "... End", "... Length", "... Option" for the areas N = 1 to 7, all
// required; option 1 bits 24-27 and 28-31 double the banks (28-31 also
// count the device as two chips), bits 16-19 pair the blocks (P = 2).
// On the device, per socket: the image block for block, bank b's logical
// block G_b + k (G_b = b (E7 + 1)) on its physical block H_b + k (H_b =
// b D / banks); the gaps before each area and behind area 7 left out; the
// table-of-contents block on the first good block of area 2; area 3 on good
// pairs; bad blocks of areas 4 and 7 on area 6, S6 + the block's index in
// the VFL table (a block given to a moved block is taken from the logical
// block it had: the operations leave that one out on the socket); per bank
// the VFL context page (page 0 of a good area-5
// block) and the flag page (page 126 of the bank's first block), each with
// the spare layout and its 53-bit BCH parities. Image pages of 0xFF only
// are not programmed.
#include "BBMgr_SAM_PocketMory.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "BadListWalk.h"
#include "BinaryRemainder.h"
#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "WordLoad.h"
#include "ose.h"

namespace {

constexpr const char* kFile = "BBMgr_SAM_PocketMory";
constexpr u32 kParityBytes = 7;
constexpr u32 kSector = 512;
constexpr u32 kNoBlock = 0xFFFFFFFFu;

void PutLe16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
u32 GetLe16(const u8* p) { return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8; }

// g(x) = (x + 1) m1 m3 m5 m7 over GF(2^13), x^13 + x^4 + x^3 + x + 1.
const BinaryRemainder<1>& Bch53() {
  static const BinaryRemainder<1> code(BinaryGenerator(BinaryGaloisField(13, 0x201B), {0, 1, 3, 5, 7}), false);
  return code;
}

// The register's 53 bits sit at its top (bit 63 = x^52): the parity bytes
// are its first seven bytes, big-endian, the last three bits 0.
void PutParity(const BinaryRemainder<1>::Register& r, u8* out) {
  for (u32 k = 0; k < kParityBytes; ++k) out[k] = static_cast<u8>(r.w[0] >> (56 - 8 * k));
}

}  // namespace

BBMgr_SAMSUNG_Pocketmory::BBMgr_SAMSUNG_Pocketmory(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                                   u32 blk_bad_max, u32 main_words, u32 spare_words,
                                                   FlashProgAPI* api, u8 width, u32 die_start,
                                                   u32 die_img_start, u32 die_end, u32 die_img_end,
                                                   u32 dev_max_bytes, u32 bb_mark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                  die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset) {
  ose::dbgwrite("BBMgr_SAMSUNG_Pocketmory: ctor\n");
}

BBMgr_SAMSUNG_Pocketmory::~BBMgr_SAMSUNG_Pocketmory() {
  ose::dbgwrite("BBMgr_SAMSUNG_Pocketmory: dtor\n");
  for (int s = 0; s < kSockets; ++s) {
    if (m_block_map[s] != nullptr) m_prog_api_p->Free(m_block_map[s]);
    m_block_map[s] = nullptr;
    for (u8*& record : m_vfl_ctx[s]) {
      if (record != nullptr) m_prog_api_p->Free(record);
      record = nullptr;
    }
    delete[] m_page_buf[s];
    m_page_buf[s] = nullptr;
  }
  delete[] m_blank_page;
  m_blank_page = nullptr;
}

BadBlockMgr* BBMgr_SAMSUNG_Pocketmory::Construct(BB_SCHEME_PARAMS* p) {
  return ConstructInPool<BBMgr_SAMSUNG_Pocketmory>(p);
}

// ---- the spare code --------------------------------------------------------

void BBMgr_SAMSUNG_Pocketmory::enc_reg(u32 len, const u8* data, u8* out) {
  BinaryRemainder<1>::Register r;
  Bch53().Feed(r, data, len);
  PutParity(r, out);
}

void BBMgr_SAMSUNG_Pocketmory::enc_mult(u8 t, u8* out) {
  BinaryRemainder<1>::Register r;
  Bch53().FeedBits(r, t, 8);
  PutParity(r, out);
}

void BBMgr_SAMSUNG_Pocketmory::MakeSpareData(u8* page, u8 mode) const {
  const u32 main = m_mainarea_sz_bytes;
  u8* sp = page + main;
  std::memset(sp, 0xFF, m_spare_sz_bytes);
  sp[1] = 0x00;
  if (main != 2048 && main != 4096) return;  // bytes 0-3 only
  const u32 sectors = main / kSector;
  const u32 first = main == 2048 ? 16 : 24;   // the sectors' parities
  const u32 spare_code = first + 8 * sectors;  // 48 or 88
  sp[8] = mode;
  for (u32 i = 0; i < sectors; ++i) {
    enc_reg(kSector, page + kSector * i, sp + first + 8 * i);
    sp[first + 8 * i + 7] = 0x00;
  }
  // Spare bytes 4 up to the spare code, padded with 0xFF to a sector.
  u8 block[kSector];
  std::memset(block, 0xFF, sizeof block);
  std::memcpy(block, sp + 4, spare_code - 4);
  enc_reg(kSector, block, sp + spare_code);
  sp[spare_code + 7] = 0x00;
  std::memcpy(sp + spare_code + 8, sp + spare_code, 8);
}

// ---- set-up ----------------------------------------------------------------

void BBMgr_SAMSUNG_Pocketmory::Initialize() {
  ose::dbgwrite("BBMgr_SAMSUNG_Pocketmory: Initialize\n");
  BadBlockMgr::Initialize();
  ReadSettings();
  const u32 option = m_area_option[0];
  m_dwTotBankNum = 1;
  if (option & 0x0F000000u) m_dwTotBankNum *= 2;
  if (option & 0xF0000000u) m_dwTotBankNum *= 2;
  ose::dbgprintf("m_dwTotBankNum = %d\n", static_cast<int>(m_dwTotBankNum));
  CheckLayout();
  for (u32 b = 0; b < m_dwTotBankNum; ++b) {
    m_bank_log_start[b] = b * (m_area_end[6] + 1);
    m_bank_phys_start[b] = b * BankBlocks();
  }
  CutProgramMap();
  Allocate();
}

void BBMgr_SAMSUNG_Pocketmory::ReadSettings() {
  for (u32 n = 1; n <= kAreas; ++n) {
    char name[40];
    std::snprintf(name, sizeof name, "PocketMory %u Start", n);
    SFValueGetPrivate(name, &m_area_start[n - 1], __LINE__, kFile);
    std::snprintf(name, sizeof name, "PocketMory %u End", n);
    SFValueGetPrivate(name, &m_area_end[n - 1], __LINE__, kFile);
    std::snprintf(name, sizeof name, "PocketMory %u Length", n);
    SFValueGetPrivate(name, &m_area_length[n - 1], __LINE__, kFile);
    std::snprintf(name, sizeof name, "PocketMory %u Option", n);
    SFValueGetPrivate(name, &m_area_option[n - 1], __LINE__, kFile);
    if (m_area_end[n - 1] > m_dev_blocks && m_area_end[n - 1] != 0xFFFFFFFFu)
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                   "Partition End Address exceeds device size.");
  }
}

// Settings that would place a gap, a bank, a flag, a table entry or a map
// entry outside its room are refused before anything is cut or built.
void BBMgr_SAMSUNG_Pocketmory::CheckLayout() {
  const u32* S = m_area_start;
  const u32* L = m_area_length;
  const u32* E = m_area_end;
  const u64 bank = BankBlocks();
  auto refuse = [this](u16 line, const char* msg) {
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, line, kFile, msg);
  };
  if (m_mainarea_sz_bytes < kRecordBytes || (m_mainarea_sz_bytes == 2048 && m_spare_sz_bytes < 64) ||
      (m_mainarea_sz_bytes == 4096 && m_spare_sz_bytes < 104))
    refuse(__LINE__, "Not supported NAND GEOMETRY ");
  if (m_img_blocks > m_dev_blocks) refuse(__LINE__, "Image exceeds device size.");
  // Each bank's image (E7 + 1 blocks) inside the bank; no gap negative.
  if (static_cast<u64>(E[6]) + 1 > bank) refuse(__LINE__, "PocketMory banks exceed device size.");
  for (u32 i = 1; i < kAreas; ++i)
    if (static_cast<u64>(S[i - 1]) + L[i - 1] > S[i]) refuse(__LINE__, "PocketMory areas overlap.");
  if (static_cast<u64>(S[6]) + L[6] > static_cast<u64>(E[6]) + 1) refuse(__LINE__, "PocketMory areas overlap.");
  // Area 5 walked by P: its flag index (l - S5) / 2 must stay below 4.
  if (S[5] > S[4]) {
    const u32 p = Pair();
    const u32 last = S[4] + (S[5] - 1 - S[4]) / p * p;
    if ((last - S[4]) / 2 >= kFlags) refuse(__LINE__, "PocketMory 5 area exceeds the context flags.");
  }
  // Area 6 entries, the entries of areas 4 and 7 (one per bad block) and the
  // bitmap's bit per eight blocks of the bank.
  const u64 data_blocks = static_cast<u64>(S[4] - S[3]) + (bank - S[6]);
  const u64 entries = data_blocks < m_blk_bad_max ? data_blocks : m_blk_bad_max;
  if (S[6] - S[5] > kTableEntries || entries > kTableEntries || bank > 8u * 8u * kBitmapBytes)
    refuse(__LINE__, "PocketMory areas exceed the VFL table.");
}

void BBMgr_SAMSUNG_Pocketmory::CutProgramMap() {
  const u32* S = m_area_start;
  const u32* L = m_area_length;
  const u32* E = m_area_end;
  for (u32 i = kAreas; i >= 1; --i) {
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
      const u32 g = m_bank_log_start[b];
      u32 pad;
      if (i == 1)
        pad = S[0];
      else if (i < kAreas)
        pad = S[i - 1] - S[i - 2] - L[i - 2];
      else
        pad = E[6] - S[6] - L[6] + 1;
      m_dwPad[i - 1] = pad;
      ose::dbgprintf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", static_cast<int>(b), static_cast<int>(g),
                     static_cast<int>(i - 1), static_cast<int>(pad));
      const u32 from = i < kAreas ? g + S[i - 1] - pad : g + S[6] + L[6];
      for (u32 k = 0; k < pad; ++k) m_prog_api_p->SectorEnableSet(1, from + k, false);
      m_prog_api_p->SectorEnableSet(1, g + S[4], true);
      // The flag page sits in page 126 of the bank's first block, which the
      // gap before area 1 covers in banks 1-3.
      if (b > 0) m_prog_api_p->SectorEnableSet(1, g, true);
    }
    m_prog_api_p->SectorEnableSet(1, 0, true);
  }
  m_prog_api_p->SectorTableUpdate();
}

void BBMgr_SAMSUNG_Pocketmory::Allocate() {
  for (int s = 0; s < kSockets; ++s) {
    if (m_block_map[s] == nullptr)
      m_block_map[s] = reinterpret_cast<u32*>(HostBuffer(*this, 4 * m_dev_blocks, kFile));
    std::memset(m_block_map[s], 0xFF, 4 * static_cast<size_t>(m_dev_blocks));
    for (u8*& record : m_vfl_ctx[s]) {
      if (record == nullptr) record = HostBuffer(*this, kRecordBytes, kFile);
      std::memset(record, 0xFF, kRecordBytes);
    }
    if (m_page_buf[s] == nullptr) m_page_buf[s] = new (std::nothrow) u8[m_page_sz_bytes];
    if (m_page_buf[s] == nullptr)
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "No Enough Memory!");
    std::memset(m_page_buf[s], 0xFF, m_page_sz_bytes);
  }
  if (m_blank_page == nullptr) m_blank_page = new (std::nothrow) u8[m_page_sz_bytes];
  if (m_blank_page == nullptr) m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "No Enough Memory!");
  std::memset(m_blank_page, 0xFF, m_page_sz_bytes);
}

// ---- the VFL context records -----------------------------------------------

int BBMgr_SAMSUNG_Pocketmory::CheckInitialBad(u32 block, int s) const { return ListedBad(*this, s, block) ? 0 : 1; }

void BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs() {
  for (int s = 0; s < kSockets; ++s)
    for (u32 b = 0; b < m_dwTotBankNum; ++b) BuildRecord(s, b);
}

void BBMgr_SAMSUNG_Pocketmory::BuildRecord(int s, u32 bank) {
  u8* rec = m_vfl_ctx[s][bank];
  const u32* S = m_area_start;
  const u32 h = m_bank_phys_start[bank];
  const u32 p = Pair();
  std::memset(rec, 0xFF, kRecordBytes);
  PutLe32(rec, bank);
  for (u32 k = 0; k < 10; ++k) PutLe16(rec + 4 + 2 * k, S[6] / p + k);
  PutLe16(rec + 134, 0);
  PutLe32(rec + 136, 0xFFFFFFFFu);
  PutLe32(rec + kAtContextWord, 3);
  std::memset(rec + kAtTable, 0, 2 * kTableEntries);
  std::memset(rec + kAtBitmap, 0xFF, kBitmapBytes);
  u32 count = 0;
  auto bad = [&](u32 l) { return CheckInitialBad(h + l, s) == 0; };
  for (u32 l = S[5]; l < S[6]; ++l) {
    const bool b = bad(l);
    PutLe16(rec + kAtTable + 2 * (l - S[5]), b ? 0xFFFF : 0);
    count += b;
  }
  u32 n = 0;
  auto record = [&](u32 l) {
    if (!bad(l) || n >= kTableEntries) return;
    PutLe16(rec + kAtTable + 2 * n++, l);
    ++count;
    rec[kAtBitmap + l / 64] = static_cast<u8>(rec[kAtBitmap + l / 64] & ~(1u << (7 - (l / 8) % 8)));
  };
  for (u32 l = S[3]; l < S[4]; ++l) record(l);
  for (u32 l = S[4]; l < S[5]; l += p) {
    const bool b = bad(l);
    rec[kAtFlags + (l - S[4]) / 2] = b ? 1 : 0;
    count += b;
  }
  // The rest of the bank from area 7 on; the next bank keeps its own.
  for (u32 l = S[6]; l < BankBlocks(); ++l) record(l);
  m_entries[s][bank] = n;
  PutLe16(rec + kAtCount, count);
  PutLe16(rec + 146, 0);
  PutLe16(rec + 148, 0);
  PutLe16(rec + kAtHalfCount, p == 2 ? (count + 1) / 2 : count);
}

// ---- the block maps --------------------------------------------------------

bool BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  bool none_left = false;
  for (int s = 0; s < kSockets; ++s)
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
      const u32 h = m_bank_phys_start[b];
      if (CheckInitialBad(h, s)) continue;
      char line[100];
      std::snprintf(line, sizeof line, "System block is bad, %d bad block in socket %d \n", static_cast<int>(h),
                    static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)));
      if (FailSocket(s, line)) none_left = true;
    }
  if (none_left) return true;
  return MapBlocks();
}

bool BBMgr_SAMSUNG_Pocketmory::FailSocket(int s, const char* line) {
  return FailSocketWithLine(*this, s, line);
}

void BBMgr_SAMSUNG_Pocketmory::Place(int s, u32 log, u32 phys) {
  u32* map = m_block_map[s];
  if (map[log] == phys) return;
  for (u32 l = 0; l < m_dev_blocks; ++l)
    if (map[l] == phys) map[l] = kNoBlock;
  map[log] = phys;
}

bool BBMgr_SAMSUNG_Pocketmory::MapBlocks() {
  MakeVFLCxtLs();
  const u32* S = m_area_start;
  const u32* E = m_area_end;
  const u32* L = m_area_length;
  const u32 bank = BankBlocks();
  bool none_left = false;
  char line[100];
  for (int s = 0; s < kSockets; ++s) {
    const int dut = static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1));
    auto fail = [&](const char* fmt) {
      std::snprintf(line, sizeof line, fmt, dut);
      if (FailSocket(s, line)) none_left = true;
    };
    u32* map = m_block_map[s];
    std::memset(map, 0xFF, 4 * static_cast<size_t>(m_dev_blocks));
    for (u32 b = 0; b < m_dwTotBankNum; ++b)
      for (u32 k = 0; k < bank; ++k) {
        const u64 log = static_cast<u64>(m_bank_log_start[b]) + k;
        if (log < m_dev_blocks) map[log] = m_bank_phys_start[b] + k;
      }
    const u32 e2 = E[1] < bank ? E[1] : bank - 1;
    bool toc_short = static_cast<int64_t>(ListedBadBetween(*this, s, S[1], e2)) >
                     static_cast<int64_t>(E[1]) - S[1] - L[1] + 1;
    if (toc_short) fail("Not enough blocks in TOC on DUT%d \n");
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
      const u32 h = m_bank_phys_start[b];
      auto bad_in = [&](u32 from, u32 to) {
        if (from > to || from >= bank) return static_cast<int64_t>(0);
        return static_cast<int64_t>(ListedBadBetween(*this, s, h + from, h + (to < bank ? to : bank - 1)));
      };
      if (bad_in(S[3], E[3]) + bad_in(S[6], E[6]) > static_cast<int64_t>(E[5]) - S[5])
        fail("Not enough blocks in VFS reserved area on DUT%d \n");
    }
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
      const u32 h = m_bank_phys_start[b];
      u32 k = S[1];
      while (k < e2 && !CheckInitialBad(h + k, s)) ++k;
      // The count above covers bank 0's area 2 only; a bank whose area 2
      // has no good block at all would keep its table of contents on a bad one.
      if (!CheckInitialBad(h + k, s) && !toc_short) {
        toc_short = true;
        fail("Not enough blocks in TOC on DUT%d \n");
      }
      Place(s, m_bank_log_start[b] + S[1], h + k);
    }
    if (!MapArea3(s)) fail("Not enough blocks in area 3 on DUT%d \n");
    if (!MapDataArea(s, 3, S[4])) fail("Bad block without a good replacement on DUT%d \n");
    for (u32 b = 0; b < m_dwTotBankNum; ++b)
      if (!MapContextBlock(s, b)) fail("No good VFL context block on DUT%d \n");
    if (!MapDataArea(s, 6, E[6] + 1)) fail("Bad block without a good replacement on DUT%d \n");
  }
  return none_left;
}

// Area 3 of the first bank on pairs of good blocks, up to the next area
// (the last block of an odd-sized area alone on a good block); false when
// its data blocks do not all find a place.
bool BBMgr_SAMSUNG_Pocketmory::MapArea3(int s) {
  const u32 s3 = m_area_start[2];
  const u32 end = s3 + m_area_length[2];
  const u32 s4 = m_area_start[3];
  u32 v = s3;
  u32 u = s3;
  for (; v + 1 < end && u + 1 < s4; u += 2) {
    if (!CheckInitialBad(u, s) || !CheckInitialBad(u + 1, s)) continue;
    Place(s, v, u);
    Place(s, v + 1, u + 1);
    v += 2;
  }
  if (v + 1 == end)
    for (; u < s4 && v < end; ++u)
      if (CheckInitialBad(u, s)) Place(s, v++, u);
  return v >= end;
}

// Blocks x of data area `area` (index 3 or 6, x below `last`) in pairs
// from the start while the pair starts within start + length: a bad block
// goes to S6 + its index among the recorded entries; false when the block
// found there is bad or past the reserve.
bool BBMgr_SAMSUNG_Pocketmory::MapDataArea(int s, u32 area, u32 last) {
  const u32 start = m_area_start[area];
  const u32 s6 = m_area_start[5];
  const u32 reserve = m_area_start[6] - s6;
  bool ok = true;
  for (u64 a = start; a <= static_cast<u64>(start) + m_area_length[area]; a += 2)
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
      const u32 h = m_bank_phys_start[b];
      const u8* rec = m_vfl_ctx[s][b];
      for (u64 x = a; x < a + 2 && x < last && x < BankBlocks(); ++x) {
        u32 y = h + static_cast<u32>(x);
        if (!CheckInitialBad(y, s)) {
          u32 i = 0;
          while (i < m_entries[s][b] && GetLe16(rec + kAtTable + 2 * i) != x) ++i;
          if (i < m_entries[s][b] && i < reserve && CheckInitialBad(h + s6 + i, s))
            y = h + s6 + i;
          else
            ok = false;
        }
        Place(s, m_bank_log_start[b] + static_cast<u32>(x), y);
      }
    }
  return ok;
}

// The bank's context block on a good block of its area 5: B = the first
// flag 0, the record's word (B + 3) mod 4, and the block S5 + B or, when
// that one is bad, the next good one (the block that cleared flag B lies
// at or above it); false when no flag is 0.
bool BBMgr_SAMSUNG_Pocketmory::MapContextBlock(int s, u32 bank) {
  u8* rec = m_vfl_ctx[s][bank];
  const u32 h = m_bank_phys_start[bank];
  u32 B = 0;
  while (B < kFlags && rec[kAtFlags + B] != 0) ++B;
  if (B == kFlags) return false;
  PutLe32(rec + kAtContextWord, (B + 3) % 4);
  u32 t = m_area_start[4] + B;
  while (t < m_area_start[5] && !CheckInitialBad(h + t, s)) ++t;
  if (t >= m_area_start[5]) return false;
  Place(s, m_bank_log_start[bank] + m_area_start[4], h + t);
  return true;
}

void BBMgr_SAMSUNG_Pocketmory::BlockNumTranslate(u32 log, u32 phys[4]) {
  for (int s = 0; s < kSockets; ++s)
    phys[s] = m_block_map[s] != nullptr && log < m_dev_blocks ? m_block_map[s][log] : kNoBlock;
}

// ---- pages -----------------------------------------------------------------

void BBMgr_SAMSUNG_Pocketmory::FlagPage(int s, u32 bank) {
  u8* page = m_page_buf[s];
  std::memset(page, 0xFF, m_page_sz_bytes);
  std::memcpy(page, m_vfl_ctx[s][bank] + kAtFlags, kFlags);
  MakeSpareData(page, 0xFF);
}

void BBMgr_SAMSUNG_Pocketmory::ContextPage(int s, u32 bank) {
  u8* page = m_page_buf[s];
  std::memset(page, 0xFF, m_page_sz_bytes);
  std::memset(page, 0x00, m_mainarea_sz_bytes);
  // The record is kept in its page form: bytes 24-133 (entries 10-64) FF.
  std::memcpy(page, m_vfl_ctx[s][bank], kRecordBytes);
  MakeSpareData(page, 0x00);
}

void BBMgr_SAMSUNG_Pocketmory::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  for (u32 b = 0; b < m_dwTotBankNum && m_page_buf[0] != nullptr; ++b) {
    const u32 g = m_bank_log_start[b];
    const bool flag = blk == g && pg == kFlagPage;
    const bool context = blk == g + m_area_start[4] && pg == 0;
    if (!flag && !context) continue;
    mode = DATA_PER_SOCKET;
    for (int s = 0; s < kSockets; ++s) {
      if (flag)
        FlagPage(s, b);
      else
        ContextPage(s, b);
      data[s] = m_page_buf[s];
    }
    return;
  }
  const u8* p = data[0];
  bool blank = true;
  for (u32 i = 0; i < m_page_sz_bytes && blank; i += 8) {
    if (i + 8 <= m_page_sz_bytes)
      blank = LoadLittle64(p + i) == ~u64{0};
    else
      for (u32 j = i; j < m_page_sz_bytes; ++j) blank = blank && p[j] == 0xFF;
  }
  if (blank) data[0] = nullptr;
}

BB_SCHEME_REGISTRATION("Samsung PocketMory Filesystem", kFile, 0x6F, BBMgr_SAMSUNG_Pocketmory::Construct);
