// "Generic MPF NFC BBT ECC" (ID 0xDC): up to 16 partition slots, the last
// one holding each socket's Linux-style main table (pre-programmed, on the
// highest good block of the slot) and mirror, in two 528-byte NFC sectors
// with their Reed-Solomon parity; devices that carry a table are read
// through it instead of their factory marks.
#pragma once

#include "PartitionSlotScheme.h"

class BBMgr_GMPF_NFC_IMX35_BBT : public PartitionSchemeOf<BBMgr_GMPF_NFC_IMX35_BBT> {
 public:
  static constexpr const char* kFile = "BBMgr_GMPF_NFC_IMX35_BBT";
  static constexpr u32 kMaxBlocks = 4096;  // two sectors of bitmap
  static constexpr u32 kSlots = 16;
  static SchemeLayout Layout();

  BBMgr_GMPF_NFC_IMX35_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                           u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                           u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  ~BBMgr_GMPF_NFC_IMX35_BBT() override;

  void Initialize() override;
  using PartitionSlotScheme::BlockNumTranslate;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;
  int HasSpecialBBmark() override { return 1; }
  u16* GetSpecialBBmark() override { return m_special_mark; }
  u32 GetNumBlocksPreProg() override { return 1; }
  int GetPreProgBlock(u32 i, u32* blk) override;
  int BB_QueryStyle() override { return BBMARK_TABLE; }
  int BB_InitialHandleBBMark() override;
  int BB_TableQueryPage(int i, int& blk, int& pg) override;
  int BB_TableAnalyzeResult(int i, u16** bufs) override;
  int BB_TableGetNumPages() override { return 4; }
  int BB_GetBadBlockInfo(u8* table) override;

  // The nine inverted Reed-Solomon parity bytes of the sector whose message
  // starts at page[offset] (0 for a page's first 528-byte sector, 528 for
  // its second) into out9[0..8]. It reads 520 bytes: bits 0-5 of the
  // inverted byte page[offset + 519] enter the last symbol, so the result is
  // calc_ecc's only while that byte is 0xFF; callers keep it so.
  static void ComputeNFC_ECC_IMX35(unsigned char* page, unsigned char* out9, int offset);
  static void SwapEndianBuff(u8* page, u32 len);
  void Flexmemcpy(u8* dst, const u16* src, u32 words, u32 width);
  bool IsPartitionUsed(u32 k) const { return k < kSlots && m_part_start[k] != kUnused; }

  static constexpr u32 kUnused = 0xFFFFFFFF;

 private:
  void MapBlocks();
  void PrintPartitionTable(int s, u32 k);
  void PrintMappedBlocks(int s);
  void Post(const char* fmt, ...);
  bool Listed(int s, u32 b) const;

  u32 m_bbtEnabled = 0;
  u32 m_debugLevel = 1;
  u32 m_numPartitions = 0;
  u32 m_part_start[kSlots] = {};
  u32 m_part_end[kSlots] = {};
  u32 m_part_length[kSlots] = {};
  u32 m_part_bad[kSockets][kSlots] = {};
  // Per socket the blocks of logical D - 1 (main) and D - 2 (mirror) and
  // the last slot's identity map, while the tables are built.
  u32 m_main_block[kSockets] = {};
  u32 m_mirror_block[kSockets] = {};
  u8* m_bbtPage[kSockets] = {};
  u8* m_bbSockets = nullptr;
  u32 m_bbtFoundBlock[kSockets] = {};
  int m_bbtFoundIndex = -1;
  u16 m_special_mark[64] = {};
};
