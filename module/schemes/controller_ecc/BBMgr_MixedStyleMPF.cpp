// "Mixed style Multiple Partition" (ID 0x9C). Settings, for N = 1 to 16, all
// optional: "QMP Partition N Start" / "End" (blocks, absent 4294967295),
// "... Length" (image blocks, absent 0), "... Attribute" (bits 0-6 the
// style, bit 7 NO PADDING, bits 16-31 the most bad blocks allowed),
// "... Style" (4294967295: no style, the partition cannot be translated)
// and "... maxBB" (4294967295: no limit). Styles: 0 none (a bad block's
// pages are not programmed on that socket), 1 skip from Start, 2 skip down
// from End with the map, 3 in place with the map. A NO PADDING partition
// moves the image blocks of the partitions above it down by its unused
// blocks.
//
// On the device, per socket: each partition's image blocks by its style;
// page p < m_BBTablepagesPerBlock of every block of the first map
// partition is a map page on top of the image's page: in each 528-byte
// chunk c, bytes 0-511 the two-bit codes of blocks p x main bytes x 4 +
// 2048 c on (00 bad, 11 good), byte 512 of chunk 1 0x01, spare bytes 2-5 of
// chunk 0 "Bbt0" in the device's last block and "1tbB" elsewhere, bytes
// 518-527 the Reed-Solomon GF(2^10) parity of bytes 0-511. Program and
// verify write the map partition's last logical block in place of block 0
// and block 0 in its place (with block 0 off the program map the job ends
// with error 40 at the map block's turn); a logical block outside every
// partition has no block (a read passes over it). A scan adopts the maps
// only when every chunk of every active socket passed its parity, on a page
// with the pattern, on some copy.
#include "BBMgr_MixedStyleMPF.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "LinuxBbt.h"
#include "PartitionOverlap.h"
#include "ReedSolomon.h"
#include "ose.h"

namespace {

constexpr u32 kChunk = 528;
constexpr u32 kChunkBlocks = 2048;
constexpr u32 kOpProgram = 3;
constexpr u32 kOpVerify = 10;

const ReedSolomonEncoder& ChunkCode() {
  static const ReedSolomonEncoder code(BBMgr_MixedStyleMPF::ChunkField(), 1, 2 * BBMgr_MixedStyleMPF::kRsT);
  return code;
}

}  // namespace

void BBMgr_MixedStyleMPF::ChunkParity(const unsigned char* data, unsigned char* parity) {
  const ReedSolomonEncoder& code = ChunkCode();
  ReedSolomonEncoder::Register r;
  for (unsigned i = 0; i < kRsK; ++i) code.Feed(r, data[i]);
  u64 lo = 0;
  u32 hi = 0;
  for (u32 j = 0; j < 8; ++j) {
    const u64 p = code.Parity(r, j);
    const u32 at = 10 * j;
    if (at < 64) lo |= p << at;
    if (at + 10 > 64) hi |= static_cast<u32>(p >> (at < 64 ? 64 - at : 0)) << (at > 64 ? at - 64 : 0);
  }
  for (u32 b = 0; b < 8; ++b) parity[b] = static_cast<u8>(lo >> (8 * b));
  parity[8] = static_cast<u8>(hi);
  parity[9] = static_cast<u8>(hi >> 8);
}

BBMgr_MixedStyleMPF::BBMgr_MixedStyleMPF(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                         u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                                         u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
                                         u32 dev_max_bytes, u32 bb_mark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width, die_start,
                  die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset) {
  ChunkCode();
  ose::dbgwrite("BBMgr_MixedStyleMPF: construct\n");
}

BBMgr_MixedStyleMPF::~BBMgr_MixedStyleMPF() {
  ose::dbgwrite("BBMgr_MixedStyleMPF: dtor\n");
  auto release = [this](u8*& p) {
    if (p != nullptr) m_prog_api_p->Free(p);
    p = nullptr;
  };
  for (u8*& p : m_bbtPage) release(p);
  for (u8*& p : m_chunkOk) release(p);
  release(m_swapPage);
  release(m_BadBlockInfo_p);
}

bool BBMgr_MixedStyleMPF::IsPartitionUsed(u32 k) const {
  return k < kSlots && m_part_start[k] != kNone && m_part_length[k] != 0 && m_part_length[k] != kNone;
}

u32 BBMgr_MixedStyleMPF::FindPartition(u32 b) const {
  for (u32 k = 0; k < kSlots; ++k) {
    if (!IsPartitionUsed(k)) continue;
    // Image block b is partition block e: a NO PADDING partition below
    // moved the image blocks down, so the partition's range holds e, not b.
    const u32 e = b + m_part_start[k] - m_part_dataStart[k];
    if (e < m_part_start[k] || e > m_part_end[k]) continue;
    if (m_part_style[k] == 2) {
      // The last Length blocks up to End (a partition from block 0 may
      // hold End + 1 of them).
      if (static_cast<u64>(e) + m_part_length[k] > m_part_end[k]) return k;
    } else if (e - m_part_start[k] < m_part_length[k]) {
      return k;
    }
  }
  return kSlots;
}

u32 BBMgr_MixedStyleMPF::MapSlot() const {
  for (u32 k = 0; k < kSlots; ++k)
    if (IsPartitionUsed(k) && (m_part_style[k] == 2 || m_part_style[k] == 3)) return k;
  return kSlots;
}

u32 BBMgr_MixedStyleMPF::NumBlocksProgGet() { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }

void BBMgr_MixedStyleMPF::ReadSlots() {
  FlashProgAPI* api = m_prog_api_p;
  char name[48];
  for (u32 k = 0; k < kSlots; ++k) {
    const u32 n = k + 1;
    u32 start = kNone, end = kNone, length = 0, attr = 0, style = 0, max = 0;
    std::snprintf(name, sizeof name, "QMP Partition %u Start", n);
    api->SpecialFeatureGet(name, &start);
    std::snprintf(name, sizeof name, "QMP Partition %u End", n);
    api->SpecialFeatureGet(name, &end);
    std::snprintf(name, sizeof name, "QMP Partition %u Length", n);
    api->SpecialFeatureGet(name, &length);
    std::snprintf(name, sizeof name, "QMP Partition %u Attribute", n);
    const bool hasAttr = api->SpecialFeatureGet(name, &attr);
    std::snprintf(name, sizeof name, "QMP Partition %u Style", n);
    const bool hasStyle = api->SpecialFeatureGet(name, &style);
    std::snprintf(name, sizeof name, "QMP Partition %u maxBB", n);
    const bool hasMax = api->SpecialFeatureGet(name, &max);
    m_part_start[k] = start;
    m_part_end[k] = end;
    m_part_length[k] = length;
    m_part_dataStart[k] = start;
    m_part_noPadding[k] = false;
    if (hasStyle && style == kNone) {
      m_part_style[k] = kNone;
    } else if (hasAttr && (attr & 0xFF) != 0xFF) {
      m_part_style[k] = attr & 0x7F;
      m_part_noPadding[k] = (attr & 0x80) != 0;
    } else {
      m_part_style[k] = 1;
    }
    if (hasMax && max == kNone)
      m_part_maxBB[k] = kNone;
    else if (hasAttr && (attr >> 16) != 0xFFFF)
      m_part_maxBB[k] = attr >> 16;
    else if (m_part_style[k] == 0)
      m_part_maxBB[k] = end - start;
    else if (m_part_style[k] == 3)
      m_part_maxBB[k] = end == start ? 0 : end - start - 1;
    else
      m_part_maxBB[k] = end - start - length + 1;
  }
  for (u32 j = 0; j < kSlots; ++j) {
    if (!IsPartitionUsed(j) || !m_part_noPadding[j]) continue;
    const u32 unused = m_part_end[j] - m_part_start[j] + 1 - m_part_length[j];
    for (u32 k = 0; k < kSlots; ++k)
      if (IsPartitionUsed(k) && m_part_start[k] > m_part_start[j]) m_part_dataStart[k] -= unused;
  }
}

void BBMgr_MixedStyleMPF::Initialize() {
  FlashProgAPI* api = m_prog_api_p;
  char line[200];
  std::snprintf(line, sizeof line, "*******StdNand was built at %s*******************\n", __TIME__);
  ose::dbgwrite(line);
  BadBlockMgr::Initialize();
  m_bbmapBlock = kNone;
  for (u8*& p : m_bbtPage)
    if (p == nullptr) p = static_cast<u8*>(api->Malloc(m_page_sz_bytes));
  if (m_swapPage == nullptr) m_swapPage = static_cast<u8*>(api->Malloc(m_page_sz_bytes));
  for (u8* p : m_bbtPage)
    if (p == nullptr || m_swapPage == nullptr)
      api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "No Enough Memory!");
  ReadSlots();
  for (u32 k = 0; k < kSlots; ++k) {
    if (!IsPartitionUsed(k)) continue;
    // A partition ending on or past the device's block count has no room.
    if (m_part_end[k] != kNone && m_part_end[k] >= m_dev_blocks)
      api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Partition End Address exceeds device size.");
    // Image blocks past the partition's End belong to no partition and
    // would be left out while the job passes; a map partition would be
    // looked for outside itself.
    if (m_part_end[k] != kNone &&
        static_cast<s64>(m_part_end[k]) - m_part_start[k] + 1 < static_cast<s64>(m_part_length[k]))
      api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Partition length exceeds partition size.");
    int at = std::snprintf(line, sizeof line, "Partition#%d: start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) ",
                           static_cast<int>(k), m_part_start[k], m_part_end[k], m_part_length[k],
                           static_cast<int>(m_part_dataStart[k]));
    if (m_part_noPadding[k]) at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "NO PADDING ");
    std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "style = 0x%X, maxBB = #%d [IN BLOCK]\n",
                  m_part_style[k], static_cast<int>(m_part_maxBB[k]));
    MgrLogMsg(line, static_cast<int>(std::strlen(line)));
  }
  // Each partition's image blocks go to its own [Start, End] by its style:
  // two that share a block would put two image blocks on it.
  if (partition_overlap::Any(kSlots, [this](u32 k, partition_overlap::Span* span) {
        if (!IsPartitionUsed(k)) return false;
        *span = partition_overlap::OnDevice(m_part_start[k], m_part_end[k], m_dev_blocks);
        return true;
      }))
    api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, partition_overlap::kText);
  const char* legend = "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n";
  MgrLogMsg(legend, static_cast<int>(std::strlen(legend)));
  for (u32 b = 0; b < NumBlocksProgGet(); ++b) {
    const u32 k = FindPartition(b);
    if (k == kSlots) {
      api->SectorEnableSet(1, b, false);
      api->SectorTableUpdate();
    } else if (m_part_style[k] == 2 || m_part_style[k] == 3) {
      m_bbmapBlock = b;
      std::snprintf(line, sizeof line, "Found BBMAP block, setting program flag for block #%d\n", static_cast<int>(b));
      ose::dbgwrite(line);
      api->SectorEnableSet(1, b, true);
      api->SectorTableUpdate();
    }
  }
  if (m_BadBlockInfo_p == nullptr) m_BadBlockInfo_p = static_cast<u8*>(api->Malloc(m_dev_blocks));
  if (m_BadBlockInfo_p == nullptr) ExcErrorMsg(ALG_ERR_ASSERT, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
  if (m_dev_width == 16) {
    const char* warn =
        "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function under "
        "16bit mode.\n";
    MgrLogMsg(warn, static_cast<int>(std::strlen(warn)));
  }
  const u32 mapBytes = m_mainarea_sz_bytes * 4;  // blocks one map page covers
  m_BBTablepagesPerBlock = (m_dev_blocks + mapBytes - 1) / mapBytes;
  const u32 slot = MapSlot();
  m_BBTablepages = slot < kSlots ? m_BBTablepagesPerBlock * m_part_length[slot] : 0;
  // The chunk flags of the read-back: one per chunk of a map block.
  const u32 chunks = m_BBTablepagesPerBlock * ChunksPerPage();
  for (u8*& p : m_chunkOk) {
    if (p != nullptr) m_prog_api_p->Free(p);
    p = chunks ? static_cast<u8*>(api->Malloc(chunks)) : nullptr;
    if (chunks && p == nullptr) api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "No Enough Memory!");
  }
  std::snprintf(line, sizeof line, "m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n",
                static_cast<int>(m_BBTablepagesPerBlock), static_cast<int>(m_BBTablepages));
  ose::dbgwrite(line);
  const u32 location = (m_page_sz_bytes / kChunk) * kChunk - 15;
  std::snprintf(line, sizeof line, "BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
                static_cast<int>((location - m_mainarea_sz_words) / m_dev_word_size), 0xFF00u);
  MgrLogMsg(line, static_cast<int>(std::strlen(line)));
  // Whether blank checks compare with the scheme's data: per set-up.
  m_disturbBlankCheck = 0;
  for (u32 k = 0; k < kSlots; ++k)
    if (IsPartitionUsed(k) && (m_part_style[k] == 0 || m_part_style[k] == 3)) m_disturbBlankCheck = 1;
}

bool BBMgr_MixedStyleMPF::Exchanging() const {
  if (m_bbmapBlock == kNone) return false;
  const u32* op = m_prog_api_p->CurrentOpGet();
  return op != nullptr && (*op == kOpProgram || *op == kOpVerify);
}

void BBMgr_MixedStyleMPF::Skip_Rev(u32 log, u32 phys[4], u32 end) {
  const u16 active = ActiveDUTMaskGet();
  for (int s = 0; s < kSockets; ++s) {
    s64 c = log, top = end;
    for (;;) {
      u32 j = 0;
      for (u32 i = 0; m_bad_blk_list[s] != nullptr && i < m_bad_blk_listed[s]; ++i) {
        const s64 b = m_bad_blk_list[s][i].block;
        if (b >= c && b <= top) ++j;
      }
      if (j == 0) break;
      top = c - 1;
      c -= j;
      if (c < 0) break;
    }
    phys[s] = c < 0 ? kNone : static_cast<u32>(c);
    if (phys[s] >= m_dev_blocks && (active >> s & 1)) m_prog_api_p->ExceptionThrow(ALG_ERR_DEVICE, __LINE__, kFile, nullptr);
  }
}

void BBMgr_MixedStyleMPF::BlockNumTranslate(u32 log, u32 phys[4]) {
  if (Exchanging()) {
    if (log == 0) {
      log = m_bbmapBlock;
    } else if (log == m_bbmapBlock) {
      // The map block is written in block 0's turn; with block 0 off the
      // program map (outside every partition, or by the host's choice) that
      // turn never comes and the map block would never be written.
      if (!m_prog_api_p->SectorEnableGet(1, 0)) m_prog_api_p->ExceptionThrow(ALG_ERR_DEVICE, __LINE__, kFile, nullptr);
      log = 0;
    }
  }
  const u32 k = FindPartition(log);
  if (k == kSlots) {
    // Outside every partition there is no block: reading the device's
    // whole range passes over it.
    for (int s = 0; s < kSockets; ++s) phys[s] = kNone;
    return;
  }
  const u32 e = log + m_part_start[k] - m_part_dataStart[k];
  for (int s = 0; s < kSockets; ++s) phys[s] = e;
  switch (m_part_style[k]) {
    case 0:
    case 3:
      return;
    case 1:
      BlockNumTranslate_Skip(e, phys, m_part_start[k]);
      return;
    case 2:
      Skip_Rev(e, phys, m_part_end[k]);
      return;
    default:
      m_prog_api_p->ExceptionThrow(ALG_ERR_DEVICE, __LINE__, kFile, nullptr);
  }
}

void BBMgr_MixedStyleMPF::BuildMapPage(int s, u32 e, u32 pg, const u8* src) {
  u8* page = m_bbtPage[s];
  std::memcpy(page, src, m_page_sz_bytes);
  BBMgr_SwapEndian(page, 0, nullptr, 0);
  linux_bbt::PutPattern(page + 514, e == m_dev_blocks - 1 ? linux_bbt::MAIN : linux_bbt::MIRROR, 4);
  const u64 first = static_cast<u64>(pg) * m_mainarea_sz_bytes * 4;
  for (u32 c = 0; c < ChunksPerPage(); ++c) {
    u8* chunk = page + kChunk * c;
    std::memset(chunk, 0xFF, 512);
    if (c == 1) chunk[512] = 0x01;
    const u64 b = first + static_cast<u64>(kChunkBlocks) * c;
    if (b < m_dev_blocks) {
      linux_bbt::Placement p;
      p.capacity = 512;
      p.first_block = static_cast<u32>(b);
      linux_bbt::ClearListed(chunk, p, *this, s);
    }
    ChunkParity(chunk, chunk + 518);
  }
  BBMgr_SwapEndian(page, 0, nullptr, 0);
}

void BBMgr_MixedStyleMPF::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  if (Exchanging() && (blk == 0 || blk == m_bbmapBlock)) {
    mode = DATA_GANG;
    const u32 other = blk == 0 ? m_bbmapBlock : 0;
    const u64 offset = (static_cast<u64>(pg) + static_cast<u64>(other) * m_blk_pages) * m_page_sz_bytes;
    void* dst = m_swapPage;
    // A page the host cannot give in full is not programmed from a stale buffer.
    if (offset > 0xFFFFFFFFu || m_prog_api_p->ImageBufGet(static_cast<u32>(offset), &dst, m_page_sz_bytes) < m_page_sz_bytes)
      m_prog_api_p->ExceptionThrow(ALG_ERR_DEVICE, __LINE__, kFile, nullptr);
    blk = other;
    for (int s = 0; s < kSockets; ++s) data[s] = m_swapPage;
  } else {
    BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  }
  const u32 k = FindPartition(blk);
  if (k == kSlots) return;
  const u32 e = blk + m_part_start[k] - m_part_dataStart[k];
  const u32 style = m_part_style[k];
  if (style == 0 || style == 3) {
    for (int s = 0; s < kSockets; ++s) {
      for (u32 i = 0; m_bad_blk_list[s] != nullptr && i < m_bad_blk_listed[s]; ++i) {
        if (m_bad_blk_list[s][i].block != e) continue;
        if (mode == DATA_GANG)
          for (int t = 1; t < kSockets; ++t) data[t] = data[0];
        mode = DATA_PER_SOCKET;
        data[s] = nullptr;  // that socket does not program this page
        break;
      }
    }
  }
  // Map pages cover the device's blocks; a page past them is the image's.
  if ((style != 2 && style != 3) || static_cast<u64>(pg) * m_mainarea_sz_bytes * 4 >= m_dev_blocks) return;
  if (mode == DATA_GANG)
    for (int t = 1; t < kSockets; ++t) data[t] = data[0];
  mode = DATA_PER_SOCKET;
  for (int s = 0; s < kSockets; ++s) {
    if (data[s] == nullptr) continue;
    BuildMapPage(s, e, pg, data[s]);
    data[s] = m_bbtPage[s];
  }
}

void BBMgr_MixedStyleMPF::PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) {
  BadBlockMgr::PageDataGetRead(blk, pg, data, win);
}

bool BBMgr_MixedStyleMPF::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  char line[120];
  for (int s = 0; s < kSockets; ++s) {
    u32 count[kSlots] = {};
    for (u32 i = 0; m_bad_blk_list[s] != nullptr && i < m_bad_blk_listed[s]; ++i) {
      const u32 b = m_bad_blk_list[s][i].block;
      for (u32 k = 0; k < kSlots; ++k) {
        if (IsPartitionUsed(k) && b >= m_part_start[k] && b <= m_part_end[k]) {
          ++count[k];
          break;
        }
      }
    }
    for (u32 k = 0; k < kSlots; ++k) {
      if (!IsPartitionUsed(k) || m_part_maxBB[k] == kNone || count[k] <= m_part_maxBB[k]) continue;
      std::snprintf(line, sizeof line, "There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d BB allowed\n",
                    static_cast<int>(count[k]), static_cast<int>(k), s, static_cast<int>(m_part_maxBB[k]));
      m_prog_api_p->EventLogPost(line);
      if (!m_prog_api_p->MisCompare(AlgorithmTypes::BBDETECT, static_cast<u8>(1u << s), 0, 1)) return true;
    }
  }
  return false;
}

int BBMgr_MixedStyleMPF::BB_QueryStyle() { return MapSlot() < kSlots ? BBMARK_TABLE : BBMARK_DEFAULT; }

int BBMgr_MixedStyleMPF::BB_InitialHandleBBMark() {
  for (int& f : m_tableFound) f = -1;
  if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
  const u32 chunks = m_BBTablepagesPerBlock * ChunksPerPage();
  for (u8* p : m_chunkOk)
    if (p != nullptr) std::memset(p, 0, chunks);
  return 1;
}

int BBMgr_MixedStyleMPF::BB_TableQueryPage(int i, int& blk, int& pg) {
  if (i < 0 || static_cast<u32>(i) >= m_BBTablepages) return 0;
  const u32 slot = MapSlot();
  if (slot == kSlots) return 0;
  pg = static_cast<int>(static_cast<u32>(i) % m_BBTablepagesPerBlock);
  const u32 a = static_cast<u32>(i) / m_BBTablepagesPerBlock;
  if (m_part_style[slot] == 3)
    blk = static_cast<int>(m_part_start[slot] + a);
  else
    blk = static_cast<int>(m_part_end[slot] - m_BBTablepages / m_BBTablepagesPerBlock + 1 + a);
  char line[100];
  std::snprintf(line, sizeof line, "BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", blk, pg);
  ose::dbgwrite(line);
  return 1;
}

int BBMgr_MixedStyleMPF::BB_TableAnalyzeResult(int i, u16** bufs) {
  if (i < 0 || static_cast<u32>(i) >= m_BBTablepages) return 0;
  const u16 active = ActiveDUTMaskGet();
  const u32 p = static_cast<u32>(i) % m_BBTablepagesPerBlock;
  for (int s = 0; s < kSockets; ++s) {
    if (!(active >> s & 1)) continue;
    u8* page = m_bbtPage[s];
    std::memset(page, 0xFF, m_page_sz_bytes);
    BBTable_Flexmemcpy(page, reinterpret_cast<u8*>(bufs[s]), 0, 0);
    BBMgr_SwapEndian(page, 0, nullptr, 0);
    // The pattern is the page's, in chunk 0's spare bytes; every chunk
    // carries its own code.
    if (!linux_bbt::HasPattern(page + 514, linux_bbt::MAIN, 4) && !linux_bbt::HasPattern(page + 514, linux_bbt::MIRROR, 4)) {
      ose::dbgwrite("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
      continue;
    }
    bool passed = false;
    for (u32 c = 0; c < ChunksPerPage(); ++c) {
      const u64 first = static_cast<u64>(kChunkBlocks) * c + static_cast<u64>(p) * m_mainarea_sz_bytes * 4;
      if (first >= m_dev_blocks) break;
      u8* chunk = page + kChunk * c;
      u8 parity[10];
      ChunkParity(chunk, parity);
      if (std::memcmp(parity, chunk + 518, sizeof parity) != 0) {
        ose::dbgwrite("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
        break;
      }
      linux_bbt::Placement place;
      place.capacity = 512;
      place.first_block = static_cast<u32>(first);
      linux_bbt::MarkBad(chunk, place, m_dev_blocks, s, m_BadBlockInfo_p);
      m_chunkOk[s][p * ChunksPerPage() + c] = 1;
      passed = true;
    }
    if (passed && static_cast<int>(p) > m_tableFound[s]) m_tableFound[s] = static_cast<int>(p);
  }
  return 1;
}

int BBMgr_MixedStyleMPF::BB_GetBadBlockInfo(u8* table) {
  if (table == nullptr || m_BadBlockInfo_p == nullptr) return 0;
  const u16 active = ActiveDUTMaskGet();
  for (int s = 0; s < kSockets; ++s) {
    if (!(active >> s & 1)) continue;
    if (m_tableFound[s] < static_cast<int>(m_BBTablepagesPerBlock) - 1) return 0;
    // Every chunk that covers blocks of the device must have passed on some
    // copy; a map with a gap would lose those blocks' codes.
    for (u32 p = 0; p < m_BBTablepagesPerBlock; ++p)
      for (u32 c = 0; c < ChunksPerPage(); ++c) {
        const u64 first = static_cast<u64>(kChunkBlocks) * c + static_cast<u64>(p) * m_mainarea_sz_bytes * 4;
        if (first < m_dev_blocks && !m_chunkOk[s][p * ChunksPerPage() + c]) return 0;
      }
  }
  std::memcpy(table, m_BadBlockInfo_p, m_dev_blocks);
  return 1;
}

BB_SCHEME_REGISTRATION("Mixed style Multiple Partition", BBMgr_MixedStyleMPF::kFile, 0x9C, BBMgr_MixedStyleMPF::Construct);
