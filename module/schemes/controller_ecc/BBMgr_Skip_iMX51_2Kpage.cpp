// "Skip_iMX51_2Kpage" (ID 0xC5) on 2048-byte main areas of at most 2048
// blocks. Settings: "SMP Partition Number" (at most 16) and "SMP Partition
// n Start", "... End", "... Length" in bytes (all required; start block =
// Start / block bytes, end block = (End + 1) / block bytes - 1, data blocks
// = Length / block bytes rounded up); "Bad Block Marker Offset" when present
// is the mark offset. On the device, per socket: logical blocks 0 .. D - max
// - 1 skip-mapped from block 0 (only each partition's data blocks
// programmed; the blocks after them up to the partition end and after the
// last partition up to D - 3 left out), logical D - 1 (main) and D - 2
// (mirror) on the highest and second highest good blocks. Page 0 of those
// two: bytes 0 .. D / 4 - 1 the bitmap, then 0xFF up to 511, 512-519 "Bbt0"
// / "1tbB" 01 FF FF FF, 520-527 the BCH code (t = 4) of bytes 0-519, 0xFF
// after; their other pages are the image's. A socket whose image data
// would land on a table block is failed.
#include "BBMgr_Skip_iMX51_2Kpage.h"

#include <cstdio>
#include <cstring>

#include "BadListWalk.h"
#include "LM_Phapi.h"
#include "LinuxBbt.h"
#include "Mx51Bch.h"
#include "PartitionOverlap.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

constexpr u32 kPatternAt = 512;
constexpr u32 kCodeAt = 520;
constexpr u32 kTableBufferBytes = 0x4200;

}  // namespace

void BBMgr_Skip_iMX51_2Kpage::ECC_Skip_iMX51_8BYTE(const unsigned char* data, unsigned char* ecc) {
  mx51_bch::Parity4(data, 520, ecc);
}

BBMgr_Skip_iMX51_2Kpage::BBMgr_Skip_iMX51_2Kpage(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                                 u32 blk_bad_max, u32 main_words, u32 spare_words, FlashProgAPI* api,
                                                 u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                                                 u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset)
    : LastBlocksMapSkip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                        die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset),
      m_main_bytes(m_mainarea_sz_bytes),
      m_block_bytes(m_blk_pages * m_mainarea_sz_bytes) {
  u32 offset = 0;
  if (m_prog_api_p->SpecialFeatureGet("Bad Block Marker Offset", &offset)) m_bb_mark_offset = offset;
}

BBMgr_Skip_iMX51_2Kpage::~BBMgr_Skip_iMX51_2Kpage() {
  ose::dbgwrite("BBMgr_Skip_iMX51_2Kpage: dtor\n");
  if (m_table_p != nullptr) m_prog_api_p->Free(m_table_p);
  m_table_p = nullptr;
}

void BBMgr_Skip_iMX51_2Kpage::Initialize() {
  BadBlockMgr::Initialize();
  u32 count = 0;
  SFValueGetPrivate("SMP Partition Number", &count, __LINE__, kFile);
  if (count > kMaxPartitions)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "SMP Partition Number exceeds 16.");
  char name[48];
  for (u32 i = 0; i < count; ++i) {
    u32 start = 0, end = 0, length = 0;
    std::snprintf(name, sizeof name, "SMP Partition %u Start", i + 1);
    SFValueGetPrivate(name, &start, __LINE__, kFile);
    std::snprintf(name, sizeof name, "SMP Partition %u End", i + 1);
    SFValueGetPrivate(name, &end, __LINE__, kFile);
    std::snprintf(name, sizeof name, "SMP Partition %u Length", i + 1);
    SFValueGetPrivate(name, &length, __LINE__, kFile);
    m_part_start[i] = start / m_block_bytes;
    m_part_end[i] = static_cast<u32>((static_cast<u64>(end) + 1) / m_block_bytes) - 1;
    m_part_data[i] = static_cast<u32>((static_cast<u64>(length) + m_block_bytes - 1) / m_block_bytes);
    if (m_part_end[i] >= m_dev_blocks)
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Partition End Address exceeds device size.");
  }
  // A partition's reserve is cut out of the program map: one sharing blocks
  // with another would take that one's data out.
  if (partition_overlap::Any(count, [this](u32 i, partition_overlap::Span* span) {
        *span = partition_overlap::Inclusive(m_part_start[i], m_part_end[i]);
        return true;
      }))
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, partition_overlap::kText);
  m_partitions = count;
  if (m_main_bytes != 2048) {
    ose::dbgwrite("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n");
    m_prog_api_p->ExceptionThrow(ALG_ERR_DEVICE, __LINE__, kFile, nullptr);
  }
  // The bitmap of D / 4 bytes must end before the pattern at byte 512, and
  // the two table blocks need two blocks above the skip area.
  if (m_dev_blocks > kTableBlocks || m_dev_blocks < 2)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                 "Bad block manager does not support tables of more than 2048 blocks.");
  AllocateMaps(kFile);

  u32 next = 0;  // first block after the highest partition, in any setting order
  for (u32 i = 0; i < m_partitions; ++i) {
    const u64 data_end = static_cast<u64>(m_part_start[i]) + m_part_data[i];
    for (u64 b = m_part_start[i]; b < data_end && b < m_dev_blocks; ++b)
      m_prog_api_p->SectorEnableSet(1, static_cast<u32>(b), true);
    for (u64 b = data_end; b <= m_part_end[i]; ++b) m_prog_api_p->SectorEnableSet(1, static_cast<u32>(b), false);
    if (m_part_end[i] + 1 > next) next = m_part_end[i] + 1;
  }
  for (u32 b = next; b + 2 < m_dev_blocks; ++b) m_prog_api_p->SectorEnableSet(1, b, false);
  m_prog_api_p->SectorEnableSet(1, m_dev_blocks - 2, true);
  m_prog_api_p->SectorEnableSet(1, m_dev_blocks - 1, true);
  m_prog_api_p->SectorTableUpdate();

  if (m_table_p == nullptr) m_table_p = HostBuffer(*this, kTableBufferBytes, kFile);
  for (int s = 0; s < kSockets; ++s) BuildTables(s, false);
}

void BBMgr_Skip_iMX51_2Kpage::BuildTables(int s, bool withList) {
  linux_bbt::Placement bitmap;
  bitmap.capacity = (m_dev_blocks + 3) / 4;
  for (u32 copy = 0; copy < 2; ++copy) {
    u8* page = TablePage(s, copy);
    std::memset(page, 0xFF, kTablePage);
    linux_bbt::PutPattern(page + kPatternAt, copy == 1 ? linux_bbt::MAIN : linux_bbt::MIRROR, 8);
    if (withList) linux_bbt::ClearListed(page, bitmap, *this, s);
    ECC_Skip_iMX51_8BYTE(page, page + kCodeAt);
  }
}

bool BBMgr_Skip_iMX51_2Kpage::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  FillMaps(2);
  bool none_left = false;
  char line[96];
  const u32 bottom = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
  for (int s = 0; s < kSockets; ++s) {
    BuildTables(s, true);
    const u32 mirror = m_block_map[s][m_dev_blocks - 2], main = m_block_map[s][m_dev_blocks - 1];
    // Every image block the program map takes must stay off both table
    // blocks, which the tables would overwrite.
    u32 clash = mirror == kUnmappedBlock ? m_dev_blocks - 2 : kUnmappedBlock;
    for (u32 l = 0; l < bottom && l + 2 < m_dev_blocks && clash == kUnmappedBlock; ++l) {
      const u32 p = m_block_map[s][l];
      if ((p == mirror || p == main) && m_prog_api_p->SectorEnableGet(1, l)) clash = l;
    }
    if (clash != kUnmappedBlock) {
      std::snprintf(line, sizeof line, "Bad block table block holds image block %u on DUT%d",
                    static_cast<unsigned>(clash), static_cast<int>(SocketNumChange(s + 1)));
      if (FailSocketWithLine(*this, s, line)) none_left = true;
    }
  }
  return none_left;
}

void BBMgr_Skip_iMX51_2Kpage::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  if (pg != 0 || blk + 2 < m_dev_blocks || blk >= m_dev_blocks || m_table_p == nullptr) return;
  const u32 copy = blk == m_dev_blocks - 1 ? 1 : 0;
  mode = DATA_PER_SOCKET;
  for (int s = 0; s < kSockets; ++s) data[s] = TablePage(s, copy);
}

BadBlockMgr* BBMgr_Skip_iMX51_2Kpage::Construct(BB_SCHEME_PARAMS* p) {
  return ConstructInPool<BBMgr_Skip_iMX51_2Kpage>(p);
}

BB_SCHEME_REGISTRATION("Skip_iMX51_2Kpage", BBMgr_Skip_iMX51_2Kpage::kFile, 0xC5, BBMgr_Skip_iMX51_2Kpage::Construct);
