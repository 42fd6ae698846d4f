// "FlashFX Pro 3.0 with MarvelECC" (ID 0x8E): the FlashFX Pro 3.0 layout
// (BBMgr_Datalight_v3.h) with the map built by the top walk (area start 0,
// a replaced block b entered as b | 80000000), and in the spare area of both
// BMP pages the 6-byte Monahans code of each 512-byte main sector m at spare
// bytes 40 + 6m (e0 .. e5; on 16-bit devices e1 e0 e3 e2 e5 e4), computed
// over the page as stored. The spare area must hold 40 + 6 bytes per sector.
// Reads only the common settings.
#pragma once

#include "FlashFxBlockMap.h"

class BBMgrDatalight_v3MVECC : public FlashFxMapScheme {
 public:
  BBMgrDatalight_v3MVECC(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare, FlashProgAPI* api,
                         u8 width, u32 ds, u32 dis, u32 de, u32 die, u32 dmax, u32 mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;

  // The Monahans 6-byte code (ECC_Monahans_6BYTE of BBMgr_Monahans.h).
  static void ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* out, unsigned char type);

 protected:
  void BmpSpareBuild(u8* page) override;
};
