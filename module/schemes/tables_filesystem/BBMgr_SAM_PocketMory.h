// "Samsung PocketMory Filesystem": seven areas, repeated in 1, 2 or 4
// banks, programmed block for block with the gaps between the areas left
// out; bad blocks of the table-of-contents block, of area 3 (in good pairs)
// and of the data areas 4 and 7 (onto reserved area 6) moved; per socket
// and bank a VFL context page and a flag page. The spare code enc_reg is a
// member here and used by the scheme's unit only.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_SAMSUNG_Pocketmory : public BadBlockMgr {
 public:
  static constexpr u32 kAreas = 7;
  static constexpr u32 kBanks = 4;
  static constexpr u32 kRecordBytes = 2012;
  static constexpr u32 kTableEntries = 800;
  static constexpr u32 kBitmapBytes = 256;
  static constexpr u32 kFlags = 4;
  static constexpr u32 kFlagPage = 126;
  // Record offsets.
  static constexpr u32 kAtContextWord = 140;
  static constexpr u32 kAtCount = 144;
  static constexpr u32 kAtHalfCount = 150;
  static constexpr u32 kAtTable = 152;
  static constexpr u32 kAtBitmap = 1752;
  static constexpr u32 kAtFlags = 2008;

  // The 14 arguments of BadBlockMgr.
  BBMgr_SAMSUNG_Pocketmory(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                           u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                           u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  ~BBMgr_SAMSUNG_Pocketmory() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;
  using BadBlockMgr::BlockNumTranslate;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override { return m_img_blocks; }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;

  // The 53-bit BCH parity of len bytes (512 in the spare layout), most
  // significant data bit first, in 7 bytes from bit 7 of out[0] on.
  static void enc_reg(u32 len, const u8* data, u8* out);
  // (t(x) x^53) mod g(x) in the same 7-byte form: one register step.
  static void enc_mult(u8 t, u8* out);

  // Spare area of a page built in page (main bytes first): the layout of the
  // main-area size with the mode byte (0xFF flag page, 0x00 context page).
  void MakeSpareData(u8* page, u8 mode) const;
  // Per socket and bank, the VFL context records from the bad-block lists.
  void MakeVFLCxtLs();
  // True when a failure report left no socket.
  bool MapBlocks();
  // 1 for a good block, 0 for one in socket s's list.
  int CheckInitialBad(u32 block, int s) const;

  const u8* Record(int s, u32 bank) const { return m_vfl_ctx[s][bank]; }

  u32 m_area_start[kAreas] = {};
  u32 m_area_end[kAreas] = {};
  u32 m_area_length[kAreas] = {};
  u32 m_area_option[kAreas] = {};
  u32 m_dwTotBankNum = 1;
  u32 m_bank_log_start[kBanks] = {};
  u32 m_bank_phys_start[kBanks] = {};
  u32 m_dwPad[kAreas] = {};
  u32* m_block_map[kSockets] = {};
  u8* m_page_buf[kSockets] = {};
  u8* m_vfl_ctx[kSockets][kBanks] = {};
  u8* m_blank_page = nullptr;

 private:
  u32 BankBlocks() const { return m_dev_blocks / m_dwTotBankNum; }
  u32 Pair() const { return (m_area_option[0] & 0x000F0000u) != 0 ? 2 : 1; }
  void ReadSettings();
  void CheckLayout();
  void CutProgramMap();
  void Allocate();
  void BuildRecord(int s, u32 bank);
  // Socket s's logical block takes phys; a logical block that was on phys
  // is left without a block (0xFFFFFFFF), so no block holds two.
  void Place(int s, u32 log, u32 phys);
  // Posts the line and reports socket s; false when no socket is left.
  bool FailSocket(int s, const char* line);
  bool MapArea3(int s);
  bool MapDataArea(int s, u32 area, u32 last);
  bool MapContextBlock(int s, u32 bank);
  void FlagPage(int s, u32 bank);
  void ContextPage(int s, u32 bank);

  u32 m_entries[kSockets][kBanks] = {};  // table entries of areas 4 and 7
};
