// "Datalight FlashFX Pro 3.0" (ID 0x4C): the FlashFX block map of
// FlashFxBlockMap.h by pair search. R = floor(24 D / 1024) top blocks are
// reserved (m_blk_bad_max = R); the BMP copies go to page 0 of logical
// blocks K = I - R and K + 1, the socket's pair, with D - R at offset 8 and
// R at offset 26; the pair's other pages are 0xFF. 16-bit devices get the
// mark code list 3, 0, 3, 0, 0, 0, 15. Reads only the common settings.
#pragma once

#include "FlashFxBlockMap.h"

class BBMgrDatalight_v3 : public FlashFxMapScheme {
 public:
  BBMgrDatalight_v3(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare, FlashProgAPI* api,
                    u8 width, u32 ds, u32 dis, u32 de, u32 die, u32 dmax, u32 mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  // The 32-bit Hamming code of count bytes (3 to 2048): bit 2k = NOT Q_k,
  // bit 2k + 1 = NOT P_k for k = 0 to 15, a line parity over no bits being 0
  // (so above the block's address bits Q_k is the block's parity and P_k 0:
  // for 512 bytes the top byte is AA for an odd number of one bits, FF for
  // an even one).
  static u32 DclEccGenerate(const u8* data, unsigned count);
};
