#include "IceraScheme.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LM_Phapi.h"
#include "LineParity.h"
#include "PlainSkip.h"
#include "WordLoad.h"
#include "ose.h"

namespace icera {

u32 Checksum56(const u8* data, u32 n) {
  u32 s = 0;
  for (u32 k = 0; k + 4 <= n; k += 4)
    s += static_cast<u32>(data[k + 1]) * 65536u + static_cast<u32>(data[k]) * 256u + data[k + 2];
  while (s > 0xFFFF) s = (s & 0xFFFF) | (s >> 16);
  return ~s;
}

u32 FragmentCode16(const u8* data, u32 len) {
  u64 fold = 0;
  u32 k = 0;
  for (; k + 8 <= len; k += 8) {
    u64 w;
    std::memcpy(&w, data + k, sizeof w);
    fold ^= w;
  }
  for (; k < len; ++k) fold ^= data[k];
  fold ^= fold >> 32;
  fold ^= fold >> 16;
  fold ^= fold >> 8;
  const u32 x = static_cast<u32>(fold & 0xFF);
  const auto bit = [x](int b) { return x >> b & 1u; };
  const u32 c0 = bit(0) ^ bit(1) ^ bit(5) ^ bit(6) ^ bit(7);
  const u32 c1 = bit(1) ^ bit(3) ^ bit(4) ^ bit(7);
  const u32 c2 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4) ^ bit(6);
  const u32 c3 = bit(0) ^ bit(2) ^ bit(3) ^ bit(5);
  // Bit k of the index XOR is the parity of the bytes whose index has bit k
  // set: the line parity P_(k+3) of the block.
  const u32 p = line_parity::OfBytes(data, len).p >> 3;
  // Byte indexes below 2048: eleven bits.
  return c0 | c1 << 1 | c2 << 2 | c3 << 3 | (p & 0x7FF) << 4;
}

}  // namespace icera

namespace {

const char* const kOrdinal[icera::kPartitions] = {"1st", "2nd", "3rd", "4th", "5th"};

}  // namespace

IceraScheme::IceraScheme(const Variant& variant, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                         u32 blk_bad_max, u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                         u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                         u32 bb_mark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                  die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset),
      m_variant(variant) {}

IceraScheme::~IceraScheme() {
  ose::dbgprintf("%s: dtor\n", m_variant.className);
  for (int i = 0; i < kSockets; ++i) {
    for (u8** buf : {&m_header_buf[i], &m_bitmap_buf[i], &m_send_buf[i]}) {
      if (*buf != nullptr) m_prog_api_p->Free(*buf);
      *buf = nullptr;
    }
  }
  if (m_BadBlockInfo_p != nullptr) m_prog_api_p->Free(m_BadBlockInfo_p);
  m_BadBlockInfo_p = nullptr;
}

void IceraScheme::Fail(u32 code, u16 line, const char* text) {
  m_prog_api_p->ExceptionThrow(code, line, m_variant.file, text);
  std::abort();  // a host whose report returns breaks its contract
}

u8* IceraScheme::PageBuffer(const char* what) {
  u8* p = static_cast<u8*>(m_prog_api_p->Malloc(m_page_sz_bytes));
  if (p == nullptr) Fail(ALG_ERR_ALGORITHM, __LINE__, what);
  return p;
}

u32 IceraScheme::NumBlocksProgGet() {
  const u32 usable = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
  return m_img_blocks < usable ? m_img_blocks : usable;
}

void IceraScheme::ReadPartitions() {
  const u32 n = NumBlocksProgGet();
  char name[80];
  for (u32 m = 0; m < icera::kPartitions; ++m) {
    Partition& p = m_partition[m];
    p.start = m == 0 ? m_dwImageFSStartBlock : n;
    u32 v = 0;
    std::snprintf(name, sizeof name, "ICERA: Filesystem %s Partition Start Block", kOrdinal[m]);
    if (m > 0 && m_prog_api_p->SpecialFeatureGet(name, &v) && v > m_partition[m - 1].start && v < n) p.start = v;
    const u32 room = n > p.start ? n - p.start : 0;
    p.blocks = room;
    std::snprintf(name, sizeof name, "ICERA: Filesystem %s Partition Blocks", kOrdinal[m]);
    if (m_prog_api_p->SpecialFeatureGet(name, &v) && v != 0 && v < room) p.blocks = v;
    p.inUse = p.start < n && p.blocks != 0;
  }
  for (u32 m = 0; m < icera::kPartitions; ++m) {
    Partition& p = m_partition[m];
    p.budget = m_blk_bad_max;
    u32 next = icera::kPartitions;
    for (u32 k = 0; k < icera::kPartitions; ++k) {
      if (m_partition[k].start > p.start && m_partition[k].start < n) {
        next = k;
        break;
      }
    }
    if (next == icera::kPartitions) continue;
    p.budget = static_cast<s64>(m_partition[next].start) - (static_cast<s64>(p.start) + p.blocks);
    if (p.budget >= 0) continue;
    ose::dbgprintf("ERROR, current FS partition[#%u], start blok = #%u, used data blocks = #%u, bb max = #%lld\n", m,
                   p.start, p.blocks, static_cast<long long>(p.budget));
    ose::dbgprintf("ERROR, next FS partition[#%u], start blok = #%u\n", next, m_partition[next].start);
    Fail(ALG_ERR_ALGORITHM, __LINE__, "FS partition settings overlapped!");
  }
}

void IceraScheme::Initialize() {
  ose::dbgprintf("%s::Initialize ()\n", m_variant.className);
  ose::dbgprintf("m_mainarea_sz_bytes = #%u, m_spare_sz_bytes = #%u, m_page_sz_bytes = #%u\n", m_mainarea_sz_bytes,
                 m_spare_sz_bytes, m_page_sz_bytes);
  BadBlockMgr::Initialize();

  m_prog_api_p->SpecialFeatureGet(kSettingHeaderCopies, &m_dwNumHeaderCpy);
  m_prog_api_p->SpecialFeatureGet(kSettingBootBlocks, &m_dwBootCodeBlocks);
  m_prog_api_p->SpecialFeatureGet(kSettingBootCopies, &m_dwBootCodeCopies);
  m_prog_api_p->SpecialFeatureGet(kSettingFSStart, &m_dwImageFSStartBlock);
  m_prog_api_p->SpecialFeatureGet(kSettingMaxBBHeader, &m_dwMaxBBallowedWithinHeaderArea);
  if (static_cast<s64>(m_dwMaxBBallowedWithinHeaderArea) >= static_cast<s64>(m_dwNumHeaderCpy) - 1)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "Too many BB allowed in header area!");

  ReadPartitions();

  const u64 boot_end = m_dwNumHeaderCpy + static_cast<u64>(m_dwBootCodeBlocks) * m_dwBootCodeCopies;
  // The file system starts after the boot copies and on the device: a start
  // past the device would leave every image block from the boot copies' end
  // out of the job.
  if (m_dwImageFSStartBlock < boot_end || m_dwImageFSStartBlock >= m_dev_blocks)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "Filesystem start block error");
  m_boot_spare = static_cast<u32>(m_dwImageFSStartBlock - boot_end);

  for (int i = 0; i < kSockets; ++i) {
    for (u8** buf : {&m_header_buf[i], &m_bitmap_buf[i], &m_send_buf[i]})
      if (*buf == nullptr) *buf = PageBuffer("No Enough memory allocated\n");
  }

  for (u64 b = boot_end; b < m_dwImageFSStartBlock; ++b) m_prog_api_p->SectorEnableSet(1, static_cast<u32>(b), false);
  const u32 n = NumBlocksProgGet();
  for (u32 b = m_dwImageFSStartBlock; b < n; ++b) {
    bool data = false;
    for (const Partition& p : m_partition)
      data = data || (p.inUse && b >= p.start && b - p.start < p.blocks);
    if (!data) m_prog_api_p->SectorEnableSet(1, b, false);
  }

  for (u32& listed : m_bad_blk_listed) listed = 0;
  if (m_img_blocks > m_dev_blocks) Fail(ALG_ERR_ALGORITHM, __LINE__, "Image blks exceed device blks");

  m_prog_api_p->SectorTableUpdate();
  if (m_BadBlockInfo_p == nullptr) m_BadBlockInfo_p = static_cast<u8*>(m_prog_api_p->Malloc(m_dev_blocks));
  if (m_BadBlockInfo_p == nullptr) Fail(ALG_ERR_ASSERT, __LINE__, "assert failed: m_BadBlockInfo_p");

  ose::dbgprintf("%s:\n", m_variant.className);
  ose::dbgprintf("m_dwNumHeaderCpy = #%u, m_dwMaxBBallowedWithinHeaderArea = #%u\n", m_dwNumHeaderCpy,
                 m_dwMaxBBallowedWithinHeaderArea);
  ose::dbgprintf("m_dwBootCodeBlocks = #%u, m_dwBootCodeCopies = #%u, m_dwImageFSStartBlock = #%u\n",
                 m_dwBootCodeBlocks, m_dwBootCodeCopies, m_dwImageFSStartBlock);
  for (u32 m = 0; m < icera::kPartitions; ++m) {
    const Partition& p = m_partition[m];
    if (!p.inUse) continue;
    ose::dbgprintf("FS partition[#%u], start blok = #%u, used data blocks = #%u, bb max = #%lld\n", m, p.start,
                   p.blocks, static_cast<long long>(p.budget));
  }
}

void IceraScheme::BlockNumTranslate(u32 log, u32 phys[4]) {
  if (log < m_dwNumHeaderCpy) {
    for (int i = 0; i < kSockets; ++i) phys[i] = log;
    return;
  }
  u32 start = m_dwNumHeaderCpy;
  if (log >= m_dwImageFSStartBlock) {
    start = m_dwImageFSStartBlock;
    for (const Partition& p : m_partition)
      if (p.inUse && log >= p.start && log - p.start < p.blocks) start = p.start;
  }
  BlockNumTranslate_Skip(log, phys, start);
}

u32 IceraScheme::BootCopyBlock(int dut, u32 log) {
  u32 phys[kSockets];
  BlockNumTranslate_Skip(log, phys, m_dwNumHeaderCpy);
  return phys[dut];
}

u8* IceraScheme::BuildHeaderPage(int dut, u32 h, const u8* image_page) {
  u8* page = m_header_buf[dut];
  // The header's fields and checksum are laid out in the device's byte order.
  BBMgr_SwapEndian(const_cast<u8*>(image_page), m_page_sz_bytes, page, 0);
  PutLe32(page + icera::kDeviceBlocksField, m_dev_blocks);
  PutLe32(page + icera::kCopyField, h & 0xFF);
  for (u32 j = 0; j < icera::kBootBlocksListed; ++j)
    PutLe32(page + icera::kBootBlocksField + 4 * j, BootCopyBlock(dut, m_dwNumHeaderCpy + j * m_dwBootCodeBlocks));
  if (m_variant.lastBootBlockField)
    PutLe32(page + icera::kLastBootBlockField,
                 BootCopyBlock(dut, m_dwNumHeaderCpy + icera::kBootBlocksListed * m_dwBootCodeBlocks - 1));
  PutLe32(page, icera::Checksum56(page + icera::kChecksumFrom, icera::kChecksumBytes));
  u8* send = m_send_buf[dut];
  BBMgr_SwapEndian(page, m_page_sz_bytes, send, 0);
  PutFragmentCodes(send);
  return send;
}

u8* IceraScheme::BuildBitmapPage(int dut) {
  u8* page = m_bitmap_buf[dut];
  std::memset(page, 0, m_mainarea_sz_bytes);
  std::memset(page + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
  for (u32 k = 0; k < m_bad_blk_listed[dut]; ++k) {
    const u32 b = m_bad_blk_list[dut][k].block;
    if (b / 8 < m_mainarea_sz_bytes) page[b / 8] = static_cast<u8>(page[b / 8] | 1u << (b % 8));
  }
  u8* send = m_send_buf[dut];
  BBMgr_SwapEndian(page, m_page_sz_bytes, send, 0);
  PutFragmentCodes(send);
  return send;
}

void IceraScheme::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  mode = DATA_GANG;
  if (blk >= m_dwNumHeaderCpy) return;
  const u8* image_page = data[0];
  if (pg <= 1) {
    mode = DATA_PER_SOCKET;
    for (int i = 0; i < kSockets; ++i) data[i] = pg == 0 ? BuildHeaderPage(i, blk, image_page) : BuildBitmapPage(i);
  }
  if (m_dwMaxBBallowedWithinHeaderArea == 0) return;
  mode = DATA_PER_SOCKET;
  for (int i = 0; i < kSockets; ++i)
    if (ListedBadIn(*this, i, blk, blk + 1) != 0) data[i] = nullptr;
}

bool IceraScheme::FailSocket(int dut, const char* line) { return FailSocketWithLine(*this, dut, line); }

bool IceraScheme::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  char line[160];
  for (int i = 0; i < kSockets; ++i) {
    const u32 skt = SocketNumChange(static_cast<u32>(i) + 1);
    const u32 header = ListedBadIn(*this, i, 0, m_dwNumHeaderCpy);
    const u32 boot = ListedBadIn(*this, i, m_dwNumHeaderCpy, m_dwImageFSStartBlock);
    if (header > m_dwMaxBBallowedWithinHeaderArea) {
      std::snprintf(line, sizeof line,
                    "There are too many bad blocks(%u) within header copy area on DUT%u, only #%u BB allowed\n",
                    header, skt, m_dwMaxBBallowedWithinHeaderArea);
      if (FailSocket(i, line)) return true;
    } else if (boot > m_boot_spare) {
      std::snprintf(line, sizeof line,
                    "There are too many bad blocks(%u) within boot code copy area on DUT%u, only #%u BB allowed\n",
                    boot, skt, m_boot_spare);
      if (FailSocket(i, line)) return true;
    } else {
      for (u32 m = 0; m < icera::kPartitions; ++m) {
        const Partition& p = m_partition[m];
        if (!p.inUse) continue;
        const u64 end = static_cast<u64>(p.start) + p.blocks + static_cast<u64>(p.budget);
        const u32 count = ListedBadIn(*this, i, p.start, end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(end));
        if (count <= p.budget) continue;
        std::snprintf(line, sizeof line,
                      "There are too many bad blocks(%u) within FS partition(%u) on DUT%u, only #%lld BB allowed\n",
                      count, m, skt, static_cast<long long>(p.budget));
        if (FailSocket(i, line)) return true;
      }
    }
  }
  return false;
}

int IceraScheme::BB_InitialHandleBBMark() {
  if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
  m_last_bitmap = -1;
  return 1;
}

int IceraScheme::BB_TableQueryPage(int i, int& blk, int& pg) {
  if (i < 0 || static_cast<u32>(i) >= m_dwNumHeaderCpy) return 0;
  blk = i;
  pg = 1;
  return 1;
}

int IceraScheme::BB_TableAnalyzeResult(int i, u16** bufs) {
  if (i < 0 || static_cast<u32>(i) >= m_dwNumHeaderCpy || m_BadBlockInfo_p == nullptr) return 0;
  const u16 active = ActiveDUTMaskGet();
  const u32 words = m_mainarea_sz_words + m_spare_sz_words;
  for (int s = 0; s < kSockets; ++s) {
    if (!(active >> s & 1)) continue;
    u8* page = m_send_buf[s];
    std::memset(page, 0xFF, m_page_sz_bytes);
    BBTable_Flexmemcpy(page, reinterpret_cast<u8*>(bufs[s]), words, 0);
    if (!FragmentCodesMatch(page, s, i)) {
      m_prog_api_p->EventLogPost("BB_TableAnalyzeResult ECC mismatch!\n");
      return 0;
    }
    BBTable_Flexmemcpy(page, reinterpret_cast<u8*>(bufs[s]), words, 0);
    BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
    for (u32 b = 0; b < m_dev_blocks && b / 8 < m_mainarea_sz_bytes; ++b)
      if (page[b / 8] >> (b % 8) & 1) m_BadBlockInfo_p[b] = static_cast<u8>(m_BadBlockInfo_p[b] | 1u << s);
  }
  m_last_bitmap = i;
  return 1;
}

int IceraScheme::BB_GetBadBlockInfo(u8* table) {
  if (table == nullptr || m_BadBlockInfo_p == nullptr || m_dwNumHeaderCpy == 0 ||
      m_last_bitmap != static_cast<int>(m_dwNumHeaderCpy) - 1)
    return 0;
  std::memcpy(table, m_BadBlockInfo_p, m_dev_blocks);
  return 1;
}
