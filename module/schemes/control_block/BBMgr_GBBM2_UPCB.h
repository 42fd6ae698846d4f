// "Samsung GBBM2_UPCB" (ID 0x1C): the three control blocks of "Samsung GBBM2"
// (BBMgr_GBBM2.h: UPCB1, UPCB2 from the RBA start, LPCB the highest good block
// naming itself; one-sector maps, 128 listed bad blocks fail the socket),
// with image data around the headers:
//   512 words (either bus width, the structure buffer is the page, its spare
//   the 8-bit code with EccGen3): UPCB1 0-1 ULOCKPCH, 4.. UBMP; LPCB 0-1
//   LOCKPCHD, 2-3 the image's block K + 2, 4.. LBMP.
//   2 KB: UPCB1 page 0 = the image page of logical block K with ULOCKPCH
//   (naming UPCB2) in sectors 0-1; UPCB2 page 0 = that of K + 1 with ULOCKPCH
//   naming UPCB1; LPCB page 0 = that of K + 2 ("LPCB location in image file"
//   0) or of image block dev - 1 (1, 2) with LOCKPCHD; page 1 of each:
//   [map, map, header-only x2]; chunks FF FF FF FF FF FE FF FF, no code.
// Reading location 1 takes the LPCB into the image's last block; error 40
// when the host's window does not hold that block's page.
// Settings: as "Samsung GBBM2", and "LPCB location in image file" (0-2; a
// larger value is logged and taken as 0).
#pragma once

#include "ControlBlockScheme.h"

class BBMgr_GBBM2_UPCB : public ControlBlockScheme {
 public:
  static constexpr const char* m_LPCB_location_str = "LPCB location in image file";

  BBMgr_GBBM2_UPCB(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare, FlashProgAPI* api,
                   u8 width, u32 ds, u32 dis, u32 de, u32 die, u32 dmax, u32 mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  // 8: location 1 reads the LPCB into image block dev - 1 (error 40 when
  // the window does not hold that page).
  void PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) override;
  // 45: the image page of image block blk (no translation), for every socket.
  virtual void PageDataGetExtra(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4],
                                ImagePageInfo& win);
};
