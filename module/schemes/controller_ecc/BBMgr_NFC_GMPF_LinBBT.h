// "Multi-Partition w NFC an BBT" (ID 0xA0): up to 16 partition slots with
// bad blocks skipped inside each, and each socket's Linux-style main table
// with the NFC Reed-Solomon parity in page 0 of every logical block from the
// last used slot's Start on.
#pragma once

#include "PartitionSlotScheme.h"

class BBMgr_NFC_GMPF_LinBBT : public PartitionSchemeOf<BBMgr_NFC_GMPF_LinBBT> {
 public:
  static constexpr const char* kFile = "BBMgr_NFC_GMPF_LinBBT";
  static constexpr u32 kTableBlocks = 2048;  // bitmap bytes 0-511
  static constexpr u32 kTableBytes = 528;    // bitmap, pattern and parity
  static SchemeLayout Layout();

  BBMgr_NFC_GMPF_LinBBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                        u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                        u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  ~BBMgr_NFC_GMPF_LinBBT() override;

  void Initialize() override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  void PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;
  int FillBadBlocksWithZeros() override { return 1; }
  int HasSpecialBBmark() override { return 1; }
  u16* GetSpecialBBmark() override { return m_special_mark; }

  u32 m_bbtBlock = 0;

 private:
  void BuildTable(int s);

  u8* m_bbtPage[kSockets] = {};
  u16 m_special_mark[64] = {};
};
