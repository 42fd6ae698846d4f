// "Samsung GBBM2" (ID 0x21): reserved-area replacement with three control
// blocks per socket (ControlBlockScheme.h gives the sector formats): UPCB1 and
// UPCB2, the first two good blocks from the RBA start, and the LPCB, the
// highest good block of the device.
//   UPCB1  ULOCKPCH naming UPCB2, UBMP (one sector)
//   LPCB   LOCKPCHD naming itself, LBMP (one sector), image data of logical
//          block K + 2 around them
// Pages (512 words, either bus width; the structure buffer is the page):
// UPCB1 0-1 ULOCKPCH, 4.. UBMP; LPCB 0-1 LOCKPCHD, 2-3 the image's block
// K + 2, 4.. LBMP. 1024-word pages: UPCB1 page 0 [ULOCKPCH x2, blank x2],
// page 1 [UBMP, UBMP, header-only x2]; LPCB page 0 the image page of K + 2
// with LOCKPCHD in sectors 0-1, page 1 [LBMP, LBMP, header-only x2]; chunks
// FF FF FF FF FF FE FF FF and no code. 2048-word pages are not supported.
// 128 listed bad blocks fail the socket. Buffers on the heap.
// Settings: "Unlocked area: Start block", "RBA area: Start block", "RBA area:
// Number of blocks", "UBA area: Start block", "OS: Start block" and "OS:
// Number of blocks" (required, not used).
#pragma once

#include "ControlBlockScheme.h"

class BBMgr_GBBM2 : public ControlBlockScheme {
 public:
  static constexpr const char* m_OS_startblk_str = "OS: Start block";
  static constexpr const char* m_OS_numblks_str = "OS: Number of blocks";
  // Partition-info names the unit keeps; nothing reads them.
  static constexpr const char* m_partinfo_sig_a_str = "Partition Info Signature (first half)";
  static constexpr const char* m_partinfo_sig_b_str = "Partition Info Signature (second half)";
  static constexpr const char* m_partinfo_ver_str = "Partition Info version";
  static constexpr const char* m_vers_part0_str = "Version Partition 0";
  static constexpr const char* m_vers_part1_str = "Version Partition 1";

  BBMgr_GBBM2(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare, FlashProgAPI* api,
              u8 width, u32 ds, u32 dis, u32 de, u32 die, u32 dmax, u32 mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  // What this unit shares with the LPCB-from-image sibling; the lines are
  // each unit's own.
  static constexpr Layout FamilyLayout(const char* file) {
    Layout l{};
    l.file = file;
    l.controlBlocks = 3;
    l.lockpchdNamesOwn = true;
    l.mapSectors = 1;
    l.partitions = Partitions::kNone;
    l.chunk = ChunkCode::kNone;
    l.workSpace = false;
    l.rebuildAtFirstPage = false;
    l.osStartName = m_OS_startblk_str;
    l.osCountName = m_OS_numblks_str;
    return l;
  }
};
