// "MTK_MTD_MP" (ID 0xD5): the image packs up to 32 partitions' data one
// after another, without padding. Partition n's data ("Partition %d Data
// Size", bytes, whole blocks of main bytes x pages) starts where partition
// n-1's ends; it is written from device block "Partition %d Physical Start"
// (bytes; absent = partition unused) on: image block i of the partition goes
// to its physical start + i, moved forward on each socket over the bad blocks
// counted from device block 0. Image blocks of no used partition are taken
// out of programming and have no device block. Nothing else is written. A
// block moved past the device end on a socket of the job is error 40, after
// the debug line naming the block and the socket.
#include <cstdio>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "PartitionOverlap.h"
#include "PlainSkip.h"
#include "SkipPartition.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_MTK_MTD_MP";
constexpr u32 kSlots = 32;
constexpr u32 kUnused = 0xFFFFFFFF;

}  // namespace

class BBMgr_MTK_MTD_MP : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  ~BBMgr_MTK_MTD_MP() override { ose::dbgwrite("BBMgr_MTK_MTD_MP: dtor\n"); }

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

  bool IsPartitionUsed(u32 n) const { return m_part_phy_start[n] != kUnused; }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_MTK_MTD_MP>(p); }

  ConstructorLine m_ctor_line{"BBMgr_MTK_MTD_MP: ctor\n"};
  u32 m_part_phy_start[kSlots] = {};
  u32 m_part_data_start[kSlots] = {};
  u32 m_part_data_blocks[kSlots] = {};

 private:
  // The first used slot whose data holds image block blk, or kSlots.
  u32 SlotOf(u32 blk) const {
    for (u32 n = 0; n < kSlots; ++n)
      if (IsPartitionUsed(n) && blk >= m_part_data_start[n] &&
          blk - m_part_data_start[n] < m_part_data_blocks[n])
        return n;
    return kSlots;
  }
};

void BBMgr_MTK_MTD_MP::Initialize() {
  BadBlockMgr::Initialize();
  ose::dbgwrite("BBMgr_MTK_MTD_MP::Initialize()\n");
  const u32 block_bytes = m_mainarea_sz_bytes * m_blk_pages;
  for (u32 n = 0; n < kSlots; ++n) {
    m_part_data_start[n] = n == 0 ? 0 : m_part_data_start[n - 1] + m_part_data_blocks[n - 1];
    m_part_phy_start[n] = kUnused;
    m_part_data_blocks[n] = 0;
    char name[48];
    u32 v = 0;
    std::snprintf(name, sizeof name, "Partition %u Physical Start", n);
    if (m_prog_api_p->SpecialFeatureGet(name, &v)) m_part_phy_start[n] = v / block_bytes;
    std::snprintf(name, sizeof name, "Partition %u Data Size", n);
    if (m_prog_api_p->SpecialFeatureGet(name, &v)) m_part_data_blocks[n] = v / block_bytes;
    if (IsPartitionUsed(n)) {
      char line[112];
      std::snprintf(line, sizeof line,
                    "Partition #%u: PhyStartBlock#%u, DataStartBlock#%u, DataBlocks#%u\n", n,
                    m_part_phy_start[n], m_part_data_start[n], m_part_data_blocks[n]);
      m_prog_api_p->EventLogPost(line);
    }
  }
  // Image block i of a partition goes to its physical start + i, moved over
  // the bad blocks from block 0 up: two partitions whose physical blocks meet
  // would put two image blocks on one device block.
  if (partition_overlap::Any(kSlots, [this](u32 n, partition_overlap::Span* span) {
        if (!IsPartitionUsed(n)) return false;
        *span = partition_overlap::Span{m_part_phy_start[n], m_part_data_blocks[n]};
        return true;
      }))
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, partition_overlap::kText);
  const u32 count = NumBlocksProgGet();
  for (u32 i = 0; i < count; ++i)
    if (m_prog_api_p->SectorEnableGet(1, i) && SlotOf(i) == kSlots)
      m_prog_api_p->SectorEnableSet(1, i, false);
  m_prog_api_p->SectorTableUpdate();
  m_prog_api_p->EventLogPost("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
  m_prog_api_p->EventLogPost("Please note FW >= 5.35.00 required!!!!\n");
}

void BBMgr_MTK_MTD_MP::BlockNumTranslate(u32 blk, u32 phys[4]) {
  const u32 n = SlotOf(blk);
  if (n == kSlots) {
    // Read jobs ask for every block: one of no partition has no device block.
    ose::dbgprintf("blk = #%u, doesn't belongs to any partition!\n", blk);
    for (int i = 0; i < kSockets; ++i) phys[i] = kUnused;
    return;
  }
  const u32 p = m_part_phy_start[n] + (blk - m_part_data_start[n]);
  for (int i = 0; i < kSockets; ++i) phys[i] = SkipListed(i, p, 0);
  // A socket out of the job has no data there: only those of the job stop it.
  const u16 active = ActiveDUTMaskGet();
  for (int i = 0; i < kSockets; ++i) {
    if (phys[i] < m_dev_blocks || !(active >> i & 1)) continue;
    ose::dbgprintf("blk = #%u, dut = #%d, translated_block_nums#%u OVER RANGE as >= #%u blcks\n", blk, i, phys[i],
                   m_dev_blocks);
    m_prog_api_p->ExceptionThrow(ALG_ERR_DEVICE, __LINE__, kFile, nullptr);
  }
}

BB_SCHEME_REGISTRATION("MTK_MTD_MP", "BBMgr_MTK_MTD_MP.cpp", 0xD5, BBMgr_MTK_MTD_MP::Construct);
