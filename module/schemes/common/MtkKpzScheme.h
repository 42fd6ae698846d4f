// The MTK KPZ/RN4/TB7 layout on the MTK FTL engine, shared by "MTK
// KPZ/RN4/TB7 Style" and its revision V306 (which differ in the U-/B-image
// rules, the Ex-Header pages, the program map's commit points and when the
// remap records are cleared).
//
// The image is laid out in logical blocks; the "MTK Partition %d ..."
// settings cut it into code partitions and file-system partitions. Per
// socket every logical block is mapped around the socket's bad blocks (FMD
// 4.x: by the skip rule, one partition after another, and 256-block
// file-system regions with a pattern block each; FMD 5.0: by the image's
// block table and the regions' block lists). The boot header, super block
// header, space, list, partition block-map, Ex-Header, mapping table and
// region pattern pages are built per socket from the image's page, with the
// Hamming codes of spare layout 1 or 2 ("ECC Version"); every other page is
// the image's on the socket's mapped block. Logical blocks that no rule maps
// are not programmed.
#pragma once

#include <vector>

#include "MtkFtlFmd5.h"
#include "MtkFtlMap.h"
#include "MtkFtlPages.h"
#include "MtkFtlScheme.h"

class MtkKpzScheme : public MtkFtlScheme {
 public:
  struct Variant {
    const char* className;  // the debug texts
    const char* file;       // the unit of the error reports
    bool v306;
  };

  static constexpr u32 kMaxPartitions = 16;
  static constexpr u32 kFmd50 = 0x500;

  MtkKpzScheme(const Variant& variant, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
               u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
               u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  ~MtkKpzScheme() override;

  void Initialize() override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;

  // The block the metadata records for logical block b on socket s.
  u32 Rec(int s, u64 b) const;
  // The Ex-Header record of the image (block m_ex_header0 at m_ex_addr).
  void GetExtBlkData(u8* record);
  // Patches socket s's fields into a record.
  void MakeExHeaderPage(u8* record, int s);

  struct LogicalRemapBlk {
    u32 log_blk_num;
    u32 mapping_table_size;
  };

  u32 m_FMDVersion = 0;
  u32 m_ECCVersion = 0;
  u32 m_Feature = 0;
  u32 m_MapTableOffset = 0;
  u32 m_ex_header0 = 0;
  u32 m_ex_header1 = 0;
  u32 m_ex_addr = 0;
  u32 m_FS_Start_L = 0;
  u32 m_FS_Start_P = 0;
  u32 m_FS_Blocks_P = 0;
  u32 m_region_num = 0;
  u32 m_logical_blk_num = 0;
  u32 m_partitions = 0;
  u32 m_num_code_partitions = 0;
  u32 m_num_fs_partitions = 0;
  bool m_bHasFS = false;
  int m_dwUImageIdx = -1;
  u32 m_dwPartitionStartBlock[kMaxPartitions] = {};
  u32 m_dwPartitionSize[kMaxPartitions] = {};
  u32 m_dwPartitionAttribute[kMaxPartitions] = {};
  u32 m_dwPartitionMaxblocks[kMaxPartitions] = {};

  u32* m_dwFileIdxMap[kSockets] = {};
  u8* m_pattern_data = nullptr;
  mtk_ftl::RemapRecord* m_dwReMapIndex[kSockets] = {};
  u32 m_remap_count[kSockets] = {};
  u8* m_ex_header_buf[kSockets] = {};
  u8* m_ex_header_work = nullptr;
  LogicalRemapBlk* m_logical_remap_blk = nullptr;
  // The FMD 4.x block table T(i) and the FMD 5.0 regions, read by Initialize.
  std::vector<u32> m_fs_table;
  std::vector<mtk_ftl::Fmd5Region> m_regions;

 protected:
  // Fills each socket's remap records with 0xFF.
  void ClearRemaps();

 private:
  void FreeAll();
  // Image bytes as the target sees them (pairs swapped on a 16-bit device),
  // or, asTarget false, as the image holds them.
  void ImageRead(u64 offset, u8* out, u32 n, const char* what, bool asTarget = true);
  u32 ImageWord(u64 offset, const char* what);
  // T(i) of FMD 5.0: main-area address A = "Map Table Offset" + 4 + 4i.
  bool GetBlkDataInFile(u64 i, u32* value);
  void ReadPartitions();
  void ReadRegions();
  void ProgramMap();
  std::vector<mtk_ftl::Partition> CodeParts() const;
  bool Fmd4MapBlocks();
  bool Fmd5MapBlocks();
  void SwapBuff(u8* buf, u32 len) const;
  // Copies src into socket s's page buffer (pairs swapped on a 16-bit
  // device) and returns it.
  u8* BeginPage(int s, const u8* src);
  // Writes the spare area of the chosen layout and swaps back.
  void EndPage(u8* page, bool isData, u32 value, bool spare = true);
  bool BuildPage(u32 blk, u32 pg, u8* data[4]);
  void ExHeaderPage(u8* page, int s, u32 blk, u32 pg);
  u32 MainBytes() const { return m_mainarea_sz_bytes; }

  Variant m_variant;
};
