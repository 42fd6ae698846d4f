// "MTK KPZ/RN4/TB7 Style" (ID 0xB2) on the MTK FTL engine (MtkKpzScheme.h);
// its class also holds the Hamming codes of the FTL pages, which the other
// MTK schemes call too.
#pragma once

#include "MtkKpzScheme.h"

class BBMgr_MTK_KPZ : public MtkKpzScheme {
 public:
  BBMgr_MTK_KPZ(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);

  // 4 bytes over a 512-byte sector: Q0-Q11, then P0-P11, little-endian.
  static void GetECCVal(const unsigned char* sector, unsigned char* ecc);
  // 3 inverted bytes over 256 bytes.
  static void make_ecc_256_ECC2(unsigned char* ecc, const unsigned char* data);
  // 2 inverted bytes over 8 spare bytes.
  static void make_ecc_8_ECC2(unsigned char* ecc, const unsigned char* data);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
