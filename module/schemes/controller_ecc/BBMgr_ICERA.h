// "BBM ICERA" (ID 0x98): the ICERA layout (IceraScheme.h) with the 16-bit
// code of each 528-byte fragment.
#pragma once

#include "IceraScheme.h"

class BBMgr_ICERA : public IceraScheme {
 public:
  BBMgr_ICERA(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words, u32 spare_words,
              FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
              u32 dev_max_bytes, u32 bb_mark_offset);

  // The header checksum of n bytes (icera::Checksum56).
  static u32 CalculateChecksumI4(const u8* data, u32 n);
  // The 16-bit code of len bytes (icera::FragmentCode16).
  static u32 mphalnand_ECCCalculate(const u8* data, u32 len);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

 protected:
  void PutFragmentCodes(u8* page) override;
  bool FragmentCodesMatch(u8* page, int dut, int i) override;
};
