// The MTK FDM 4.5 layout on the MTK FTL engine, shared by "MTK NAND FDM
// 4.5" and its older form "MTK File Trans format" (no FOTA pages, no
// reservations, spare layout 1 only, a 16-bit list count).
//
// Sixteen partitions from the "MTK Partition %d ..." settings (numbered from
// 1): the code partitions, then the file-system partition (the first with
// CodeFlag 0). Per socket the code blocks go onto good blocks by the skip
// rule from block 0 (or, FDM 4.5 without "Feature set" bit 0, the reserved
// partitions one after another), the file system's data blocks into 256-block
// regions from its start, each region with a pattern block. Built per
// socket: the boot header (block 0 page 0), the FOTA super block header,
// space and list pages or the tail list page (first block of partition 2),
// partition block-map pages and the region pattern pages, their spare areas
// carrying the FTL's Hamming codes; the data spare covers two sectors of a
// 2048-byte page. Logical blocks that no rule maps are not programmed.
#pragma once

#include <vector>

#include "MtkFtlMap.h"
#include "MtkFtlScheme.h"

class MtkFdmScheme : public MtkFtlScheme {
 public:
  struct Variant {
    const char* className;  // the debug texts
    const char* file;       // the unit of the error reports
    bool fileTrans;
  };

  static constexpr u32 kPartitions = 16;

  MtkFdmScheme(const Variant& variant, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
               u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
               u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  ~MtkFdmScheme() override;

  void Initialize() override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;

  u32 m_Start[kPartitions] = {};
  u32 m_Size[kPartitions] = {};
  u32 m_CodeFlag[kPartitions] = {};
  u32 m_MRFlag[kPartitions] = {};  // "MFlag" in the File Trans format
  u32 m_Max[kPartitions] = {};
  u32 m_version = 0;
  u32 m_feature = 0;
  u32 m_Codepart_num = 0;
  u32 m_FS_Start = 0;
  u32 m_region_num = 0;
  u32 m_logical_blk_num = 0;
  bool m_bHasFS = false;
  std::vector<u32> m_fs_table;  // T(i), the region table

 private:
  void ReadSetting(const char* field, u32 p, u32* value);
  bool SkipAll() const { return m_variant.fileTrans || (m_feature & 1); }
  std::vector<mtk_ftl::Partition> CodeParts() const;
  // The first partition placed after its predecessor (N when none), and the
  // end of the skip-mapped code blocks.
  u32 FirstReserved() const;
  u64 SkipEnd() const;
  void ProgramMap();
  bool MapBlocks();
  bool BuildPage(u32 blk, u32 pg, u8* data[4]);

  Variant m_variant;
};
