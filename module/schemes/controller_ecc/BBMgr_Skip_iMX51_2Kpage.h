// "Skip_iMX51_2Kpage" (ID 0xC5): the image skip-mapped from block 0, only
// the data part of each partition of the "SMP Partition" settings (bytes)
// programmed, and in page 0 of the last two logical blocks, each on one of
// the socket's two highest good blocks, the socket's Linux-style bad-block
// table with the 4-bit BCH code of its first sector.
#pragma once

#include "LastBlocksMap.h"

class BBMgr_Skip_iMX51_2Kpage : public LastBlocksMapSkip {
 public:
  static constexpr const char* kFile = "BBMgr_Skip_iMX51_2Kpage";
  static constexpr u32 kMaxPartitions = 16;
  static constexpr u32 kTableBlocks = 2048;  // the bitmap ends before byte 512
  static constexpr u32 kTablePage = 2112;

  BBMgr_Skip_iMX51_2Kpage(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                          u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                          u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  ~BBMgr_Skip_iMX51_2Kpage() override;

  void Initialize() override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  // Parity of the 520 bytes at data into ecc[0..7] (the BCH code word of
  // Mx51Bch.h with t = 4).
  static void ECC_Skip_iMX51_8BYTE(const unsigned char* data, unsigned char* ecc);

 private:
  // Socket s's mirror (copy 0) or main (copy 1) table page.
  u8* TablePage(int s, u32 copy) const { return m_table_p + kTablePage * (2 * s + copy); }
  void BuildTables(int s, bool withList);

  u32 m_main_bytes;
  u32 m_block_bytes;
  u32 m_partitions = 0;
  u32 m_part_start[kMaxPartitions] = {};
  u32 m_part_end[kMaxPartitions] = {};
  u32 m_part_data[kMaxPartitions] = {};
  u8* m_table_p = nullptr;  // 0x4200 bytes: two pages a socket
};
