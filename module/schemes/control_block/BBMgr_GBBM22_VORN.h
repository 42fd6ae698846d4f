// "VORN GBBM v2.2" (ID 0x70): reserved-area replacement with six control
// blocks per socket (ControlBlockScheme.h gives the sector formats).
//   RBA start upward, first good blocks: RES1, RES2 (blank), UPCB1, UPCB2;
//   highest good blocks of the device: LPCB1, LPCB2.
//   UPCB1  ULOCKPCH naming UPCB2, UBMP (unlocked bad blocks, replaced from
//          the RBA upward)
//   UPCB2  2 KB pages of an 8-bit bus: ULOCKPCH naming UPCB1, EPIA, UBMP
//   LPCB1  LOCKPCHD naming LPCB2, XSRPARTI (version 00 10 01 00), LBMP (bad
//          blocks below the unlocked start, replaced from the top downward)
// Pages: 512 bytes: UPCB1 0-1 ULOCKPCH, 4.. UBMP s0; LPCB1 0-1 LOCKPCHD,
// 2-3 XSRPARTI, 4.. LBMP s0. 512 words of a 16-bit bus: the sector twice and
// the spare (FE at 5 and 21); UPCB1 0 ULOCKPCH, 2-3 UBMP; LPCB1 0 LOCKPCHD,
// 1 XSRPARTI, 2-3 LBMP. 2 KB: page 0 [header, header, XSRPARTI/EPIA x2],
// page 1 [map s0, s0, s1, s1]; each chunk FF FF FF FF FF FE FF FF then the
// inverted EccGen3 of its sector as placed. Structures rebuilt when logical
// block 0 page 0 is asked for; buffers in the host's work space (28 pages).
// Settings: "Unlocked area: Start block", "RBA area: Start block", "RBA area:
// Number of blocks", "UBA area: Start block", "EPIAID", "EPIASize", texts
// "EPIAInf1"/"EPIAInf2" (optional), "NumOfPartEntry", "Partition N ID",
// "Partition N Attribute", "Partition N Start", "Partition N Length".
#pragma once

#include "ControlBlockScheme.h"

class BBMgr_GBBM22_VORN : public ControlBlockScheme {
 public:
  BBMgr_GBBM22_VORN(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare, FlashProgAPI* api,
                    u8 width, u32 ds, u32 dis, u32 de, u32 die, u32 dmax, u32 mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  // The layout of this unit and of its fixed-image-format sibling, which
  // differs in its unit text and in building only at power-up.
  static constexpr Layout FamilyLayout(const char* file, bool rebuild) {
    Layout l{};
    l.file = file;
    l.controlBlocks = 6;
    l.lockpchdNamesOwn = false;
    l.mapSectors = 4;
    l.bootArea = false;
    l.partitions = Partitions::kCounted;
    l.xsrVersion = 0x00011000;
    l.epia = true;
    l.chunk = ChunkCode::kEccAtAssembly;
    l.workSpace = true;
    l.rebuildAtFirstPage = rebuild;
    l.enableSlots = true;
    l.readsControlSlots = false;
    l.image = ImageInBlocks::kNone;
    Lines& n = l.lines;
    n.unlocked = 358, n.rbaCount1 = 361, n.rbaStart = 431, n.rbaCount2 = 434, n.ubaStart = 439;
    n.epiaId = 453, n.epiaSize = 454, n.numPart = 689;
    n.partId = 695, n.partAttr = 696, n.partStart = 697, n.partLength = 698;
    n.imgDev = 481, n.ubaDev = 484, n.rbaDev = 487, n.rbaEnd = 500, n.ubaInRba = 504;
    n.unlockedLow = 507, n.unlockedInRba = 510;
    n.buildUnderDev = 1474, n.buildNotDefined = 1478, n.pageUnderDev = 2690;
    n.pageNotDefined = 2694, n.overflow = 1610, n.notSpecial = 1777;
    n.pageRange = 1933, n.pageSlot = 1952, n.transRange = 2724, n.transSlot = 2734;
    n.effective = 2774;
    return l;
  }
};
