// "XSR with ADI solution" (ID 0xAC): the six control blocks of "VORN GBBM
// v2.2" (BBMgr_GBBM22_VORN.h) behind an eight-block boot area.
//   Blocks 0-7: the first "BootCode SizeBlock" blocks of boot code,
//   skip-mapped over the socket's bad blocks; the rest of the area is never
//   programmed. No UBA: logical block = physical block above the boot area.
//   Locked area 8 .. unlocked start - 1 (LBMP, replaced from the top down),
//   unlocked area .. RBA start - 1 (UBMP, replaced from the RBA upward).
//   XSRPARTI version 00 00 01 00, the partitions read until the first
//   missing setting; one-sector maps (128 listed bad blocks fail the socket).
// Pages: 512 words as "VORN GBBM v2.2". 2 KB: UPCB1 page 0 [ULOCKPCH x2,
// blank x2], page 1 [UBMP, UBMP, empty map x2]; LPCB1 page 0 [LOCKPCHD x2,
// XSRPARTI x2], page 1 [LBMP, LBMP, empty map x2]; the empty map is the
// header FE FC 01 00 alone. A chunk is FF FF FF FF FF FE FF FF, GetECC (3
// bytes) of its sector before any byte swap, FF x5.
// A socket fails when more of blocks 0-7 are bad than the boot area spares.
// The image ends at the RBA start plus the RBA count, with the RBA start
// where the image's data blocks end.
// Settings: "Unlocked area: Start block", "RBA area: Start block", "RBA area:
// Number of blocks", "BootCode SizeBlock" (below 8), "Partition N ID",
// "Partition N Attribute", "Partition N Start", "Partition N Length" (until
// the first missing one), "Partition Table Format start size".
#pragma once

#include "ControlBlockScheme.h"

class BBMgr_ADI_XSR : public ControlBlockScheme {
 public:
  BBMgr_ADI_XSR(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare, FlashProgAPI* api,
                u8 width, u32 ds, u32 dis, u32 de, u32 die, u32 dmax, u32 mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  // Line parities of the 512 bytes, each byte inverted, bit 0 first: on an
  // 8-bit bus out[0] Q5 P5 .. Q8 P8, out[1] Q9 P9 .. Q11 P11 Q0 P0, out[2]
  // Q1 P1 .. Q4 P4; on a 16-bit bus one pair further (out[0] from Q6 P6).
  void GetECC(const u8* sector, u8* out) const;
};
