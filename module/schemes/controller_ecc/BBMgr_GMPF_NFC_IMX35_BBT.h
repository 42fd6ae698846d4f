// "Generic MPF NFC BBT ECC" (ID 0xDC): the i.MX NFC table scheme with a main
// and a mirror table in two 528-byte sectors with their Reed-Solomon parity
// (NfcBbtMpf.h), or, with "BBT Enabled", the image's own last blocks.
#pragma once

#include "NfcBbtMpf.h"

class BBMgr_GMPF_NFC_IMX35_BBT : public NfcBbtMpfScheme {
 public:
  static constexpr const char* kFile = "BBMgr_GMPF_NFC_IMX35_BBT";
  static constexpr u32 kMaxBlocks = 4096;  // two sectors of bitmap
  static SchemeLayout Layout();

  BBMgr_GMPF_NFC_IMX35_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                           u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                           u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_GMPF_NFC_IMX35_BBT>(p); }

  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;

  // The nine inverted Reed-Solomon parity bytes of the sector whose message
  // starts at page[offset] (0 for a page's first 528-byte sector, 528 for
  // its second) into out9[0..8]. It reads 520 bytes: bits 0-5 of the
  // inverted byte page[offset + 519] enter the last symbol, so the result is
  // calc_ecc's only while that byte is 0xFF; callers keep it so.
  static void ComputeNFC_ECC_IMX35(unsigned char* page, unsigned char* out9, int offset);

 protected:
  void ReadSettings() override;
  u32 MaxBlocks() const override { return kMaxBlocks; }
  bool HasMirror() const override { return true; }
  bool LastSlotFromTop() const override { return true; }
  u32 PatternAt() const override { return 512; }
  linux_bbt::Placement Bitmap() const override;
  void PostSearch(int i, u32 blk) override;
  u32 FoundLineLevel() const override { return 1; }
  void OwnBlockMarked(int s, u32 blk, int i) override;
  void PostPageRead(int s, u32 blk, int i, const u8* page) override;
  bool BuildsTables() const override { return m_bbtEnabled == 0; }

 private:
  void PostParity(const char* name, const u8* out);

  u32 m_bbtEnabled = 0;
};
