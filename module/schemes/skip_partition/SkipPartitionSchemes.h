// The skip-with-partition schemes: thin classes over SkipPartitionEngine
// (module/schemes/common/SkipPartition.h), one registry unit each. What each
// writes and reads is said at the top of its unit.
#pragma once

#include "BBMgr_Skip.h"
#include "SkipPartition.h"

// 0x42 "Skip with Partition style" (unit BBMgr_Skip_Partition): 28 partitions,
// reserves and outside blocks excluded, the 64-entry mark code list.
class BBMgr_SkipMPF : public SkipPartitionScheme {
 public:
  using SkipPartitionScheme::SkipPartitionScheme;
  void Initialize() override;
  int HasSpecialBBmark() override { return 1; }
  u16* GetSpecialBBmark() override { return m_part.MarkCodes(); }
  ~BBMgr_SkipMPF() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};

// 0x78 "Skip with Partition style" (unit BBMgr_Skip_Partition_OMAP_boot): 16
// partitions; partition 1 holds copies of image block 0.
class BBMgr_SkipMPF_OMAP : public SkipPartitionScheme {
 public:
  using SkipPartitionScheme::SkipPartitionScheme;
  void Initialize() override;
  // Blocks up to partition 1's end get the pages of image block 0.
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  ~BBMgr_SkipMPF_OMAP() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  u8* m_boot_copy_p = nullptr;  // image block 0 in the host's work space
  u32 m_main_bytes = m_mainarea_sz_words * m_dev_word_size;
  u32 m_spare_bytes = m_spare_sz_words * m_dev_word_size;
  u32 m_page_bytes = m_main_bytes + m_spare_bytes;
};

// 0x95 "Skip with Partition style" (unit BBMgr_Skip_Partition_NO_OMAP_boot):
// 16 partitions, every reserve excluded, no outside walk.
class BBMgr_SkipMPF_No_OMAP : public SkipPartitionScheme {
 public:
  using SkipPartitionScheme::SkipPartitionScheme;
  void Initialize() override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  ~BBMgr_SkipMPF_No_OMAP() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};

// 0xD7 "Skip with Partition V21 style" (unit BBMgr_Skip_Partition_V21): as
// 0x42, with pairs in the special range.
class BBMgr_SkipMPF_V21 : public SkipPartitionScheme {
 public:
  using SkipPartitionScheme::SkipPartitionScheme;
  void Initialize() override;
  int HasSpecialBBmark() override { return 1; }
  u16* GetSpecialBBmark() override { return m_part.MarkCodes(); }
  ~BBMgr_SkipMPF_V21() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  u32 m_swp_start = 0;
  u32 m_swp_end = 0;
};

// 0xCB "Mixed style Multiple Partition" (unit BBMgr_SaltmereSkipType): a boot
// partition of blocks 0-7 for image blocks 0-3 and a file system from 8.
class BBMgr_SaltmereSkipType : public SkipPartitionScheme {
 public:
  using SkipPartitionScheme::SkipPartitionScheme;
  void Initialize() override;
  u32 NumBlocksProgGet() override;
  ~BBMgr_SaltmereSkipType() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

 private:
  ConstructorLine m_ctor_line{"BBMgr_SaltmereSkipType: construct\n"};
};

// 0xD1 "Block 0 Only" (unit BBMgr_Block0Only): the Skip placement with only
// block 0 (and the host's choice for the last block) programmed.
class BBMgr_Block0OnlyType : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  void Initialize() override;
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;
  ~BBMgr_Block0OnlyType() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

 private:
  ConstructorLine m_ctor_line{"BBMgr_Block0OnlyType: construct\n"};
};
