// "Samsung GBBM2.2 For PIA File" (ID 0x4D): the six control blocks of "VORN
// GBBM v2.2" (BBMgr_GBBM22_VORN.h) without EPIA, with one-sector maps (128
// listed bad blocks fail the socket) and the LOCKPCHD naming its own block.
// XSRPARTI (version 00 10 01 00) holds the partitions read until the first
// missing setting, at most one more than those with nonzero Start and Length
// (and never more than were read).
// Pages: 512 words as "VORN GBBM v2.2". 2 KB: UPCB1 page 0 [ULOCKPCH x2,
// blank x2], page 1 [UBMP, UBMP, header-only x2]; LPCB1 page 0 [LOCKPCHD x2,
// XSRPARTI x2], page 1 [LBMP, LBMP, header-only x2]. A chunk is
// FF FF FF FF FF FE FF FF, GetECC (4 bytes) of the structure's sector before
// any byte swap, FF x4; header-only sectors carry their map's chunk.
// Settings: "Unlocked area: Start block", "RBA area: Start block", "RBA area:
// Number of blocks", "UBA area: Start block", "Partition N ID", "Partition N
// Attribute", "Partition N Start", "Partition N Length" (N = 1 .. 31, the
// list ends at the first missing one), "Partition Table Format start size"
// (0: Start and Length in blocks, else in bytes of main area).
#pragma once

#include "ControlBlockScheme.h"

class BBMgr_GBBM2_PIA_RFS121 : public ControlBlockScheme {
 public:
  BBMgr_GBBM2_PIA_RFS121(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare,
                         FlashProgAPI* api, u8 width, u32 ds, u32 dis, u32 de, u32 die, u32 dmax,
                         u32 mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  // Line parities of the 512 bytes, each byte inverted: out[0] Q3 P3 .. Q6 P6
  // (bit 0 first), out[1] Q7 P7 .. Q10 P10, out[2] Q11 P11 Q0 P0 .. Q2 P2
  // (the inverted EccGen3), out[3] F0 for an even count of 1-bits, A0 odd.
  static void GetECC(const u8* sector, u8* out);
};
