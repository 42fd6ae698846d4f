// "Skip_MX51" (ID 0xB1): the Skip_MX31 design for 4096 + 224-byte pages: the
// image skip-mapped from block 0, its last four logical blocks on the highest
// good blocks, pages 0-3 of those blocks a per-socket patched copy of the DPS
// descriptor (DpsDescriptor.h) with BCH sector codes, and a per-socket list
// of the bad blocks in the page the descriptor names.
#pragma once

#include "BBMarkCodeList.h"
#include "DpsDescriptor.h"

class BBMgr_Skip_MX51 : public DpsDescriptorSkip {
 public:
  static constexpr const char* kSettingMarkOffset = "Bad Block Marker Offset";
  static constexpr const char* kSettingMarkValid = "Special BB Mark Valid";

  BBMgr_Skip_MX51(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                  u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                  u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  ~BBMgr_Skip_MX51() override;

  void Initialize() override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  int HasSpecialBBmark() override { return 1; }
  u16* GetSpecialBBmark() override { return m_bb_mark_table.Codes(); }

  // The logical block whose page 0 carries the bad-block list; none when the
  // template names no such block.
  bool HasListBlock() const { return m_badt_block_found; }
  u32 ListBlock() const { return m_badt_block; }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  // Parity of the 524 bytes at data (sector bytes 0-523) into ecc[0..15]:
  // 14 code bytes and 00 00 (the BCH code word of Mx51Bch.h with t = 8).
  static void ECC_Skip_MX51_14BYTE(const unsigned char* data, unsigned char* ecc);

  SpecialBBMarkList m_bb_mark_table;
  u8* m_page_buf[kSockets] = {};

 protected:
  [[noreturn]] void WrongSignature() override;
  void FinishCopy(u8* copy, int dut) override;

 private:
  // The socket's list page from the image page; false when no socket is left.
  bool BuildListPage(int dut, const u8* image_page);

  u32 m_badt_block = 0;
  bool m_badt_block_found = false;
};
