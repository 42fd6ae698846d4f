// "GBBM v2.2 for VLK Image Format" (ID 0x5F): the device layout and settings
// of "VORN GBBM v2.2" (BBMgr_GBBM22_VORN.h: RES1, RES2, UPCB1 with ULOCKPCH and
// UBMP, UPCB2, LPCB1 with LOCKPCHD, XSRPARTI and LBMP, LPCB2; EPIA on 2 KB
// pages of an 8-bit bus), with the structures built once per power-up: every
// program or verify pass writes the blocks built then, and reports no socket
// failure of its own.
#pragma once

#include "ControlBlockScheme.h"

class BBMgr_GBBM22_VLKImageFormat : public ControlBlockScheme {
 public:
  BBMgr_GBBM22_VLKImageFormat(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare,
                              FlashProgAPI* api, u8 width, u32 ds, u32 dis, u32 de, u32 die,
                              u32 dmax, u32 mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
