// "Multiple Partition Uboot" (ID 0xB8): the generic partition scheme with a
// Linux-style bad-block table of every socket in page 0 of the last two
// device blocks, in the i.MX NFC page layout of four 528-byte sectors.
#pragma once

#include "schemes/skip_partition/BBMgr_GenericMPF.h"

class BBMgr_MPF_Uboot : public PartitionSchemeOf<BBMgr_MPF_Uboot, BBMgr_GenericMPF> {
 public:
  static constexpr const char* kFile = "BBMgr_MPF_Uboot";
  static SchemeLayout Layout() { return BBMgr_GenericMPF::Layout(kFile); }

  BBMgr_MPF_Uboot(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                  u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                  u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  ~BBMgr_MPF_Uboot() override;

  void Initialize() override;
  using BBMgr_GenericMPF::BlockNumTranslate;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;
  int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
  int BB_InitialHandleBBMark() override;
  int BB_MarkQueryPage(int i, int blk, int& pg, u16* data, u16* mask) override;
  u16 BB_MarkAnalyzePageResult(int i, int blk, u16* res) override;
  int BB_MarkGetNumPages(int) override { return 1; }
  int BB_GetBadBlockInfo(u8* table) override;

  virtual void GetBlankPage(DATA_MODE_E& mode, u8* data[4]);
  // type 1: main table ("Bbt0"), 2: mirror ("1tbB").
  virtual void GetBBTable(u32 type, DATA_MODE_E& mode, u8* data[4]);
  virtual void GenerateBBTable(u32 type, u8* page, const BadBlkTable* list, u32 count);
  virtual void InsertECCInPage(u8* page);
  virtual void PopulateSubPageBuffer(u32 sector, const u8* page, u8* msg);
  virtual void CopyECCToPageBuffer(u32 sector, u8* page, const u8* spare16);
  virtual void RearrangePageBuffer(u8* page);

  static constexpr u32 kPageBytes = 2112;
  static constexpr u32 kMainBytes = 2048;
  static constexpr u32 kTableArea = 4;  // the last device blocks, no bad block allowed

 private:
  void FreeBuffers();

  u8* m_blankPage = nullptr;
  u8* m_bbtPage[kSockets] = {};
  u16* m_markData = nullptr;
  u16* m_markMask = nullptr;
  u8* m_bbSockets = nullptr;
};
