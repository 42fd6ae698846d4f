// "Generic MPF NFC_IMX_ECC & BBT" (ID 0xAD): the i.MX NFC table scheme with
// a main table only, built on the image's template page and carrying the
// NFC Hamming codes (NfcBbtMpf.h).
#pragma once

#include "NfcBbtMpf.h"

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public NfcBbtMpfScheme {
 public:
  static constexpr const char* kFile = "BBMgr_GMPF_NFC_IMX_ECC_BBT";
  static SchemeLayout Layout();

  BBMgr_GMPF_NFC_IMX_ECC_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                             u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                             u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_GMPF_NFC_IMX_ECC_BBT>(p); }

  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;

  static void parity_code(unsigned char b, unsigned long* out);
  static unsigned long make_ecc_512byte(unsigned char* sector);
  static unsigned long make_ecc_3byte(unsigned char* spare);

 protected:
  void ReadSettings() override;
  u32 DebugLevel() override;
  u32 MaxBlocks() const override { return m_mainarea_sz_words; }  // 4 L
  bool HasMirror() const override { return false; }
  bool LastSlotFromTop() const override { return false; }
  u32 PatternAt() const override { return m_mainarea_sz_words / 4; }  // L
  linux_bbt::Placement Bitmap() const override;
  void PostSearch(int i, u32 blk) override;
  u32 FoundLineLevel() const override { return 2; }
  void OwnBlockMarked(int s, u32 blk, int i) override;
  bool PrintsMaps() override { return DebugLevel() != 0; }
};
