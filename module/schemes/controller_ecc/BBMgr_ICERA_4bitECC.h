// "BBM ICERA 4bit ECC" (ID 0xF0): the ICERA layout (IceraScheme.h) with the
// header's fifth block field and the 52-bit BCH code of each fragment.
#pragma once

#include "IceraScheme.h"

class BBMgr_ICERA_4bitECC : public IceraScheme {
 public:
  BBMgr_ICERA_4bitECC(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                      u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                      u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);

  // The header checksum of n bytes (icera::Checksum56).
  static u32 CalculateChecksumI4(const u8* data, u32 n);
  // 52-bit parity of a fragment of len bytes handed as 32-bit words, each the
  // little-endian reading of four fragment bytes: bits enter from bit 0 to
  // bit 31 of each word, len * 8 bits rounded up to whole words, cut to 8139
  // bits (the longest message of the code). out[0] = register bits 0-31,
  // out[1] = bits 32-51. A len of 0 or below gives 0, 0.
  static void CalculateParity(unsigned int* words, int len, unsigned int* out);
  // The codes of every fragment of a page in the bus's byte order (528
  // bytes each, the last 520), stored as two little-endian words at main +
  // 16 j + 8 of the page in the device's byte order.
  void Calculate4bitECC(u8* page);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

 protected:
  void PutFragmentCodes(u8* page) override { Calculate4bitECC(page); }
  bool FragmentCodesMatch(u8* page, int dut, int i) override;
};
