// "Orsolan Bad Block Management" (ID 0x76): the three-partition scheme of
// its unit, and EccGen520, the Reed-Solomon parity of its system block's
// 528-byte sectors.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_OrsolanRJT_Skip : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  ~BBMgr_OrsolanRJT_Skip() override;

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;

  // Eight parity bytes of a 520-byte sector over GF(2^10) (x^10 + x^3 + 1,
  // roots alpha^0 .. alpha^5): byte bit k is symbol bit 9 - k, the first
  // byte the highest power; the six remainder symbols R5 .. R0, each from
  // bit 0 to bit 9, behind four 0 bits as a 64-bit big-endian number.
  static void EccGen520(const u8* sector, u8* parity);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_OrsolanRJT_Skip>(p); }

  static constexpr const char* m_sBootDMSSSize = "Orsolan_Skip: Boot and DMSS Size (in blocks)";
  static constexpr const char* m_sData1Size = "Orsolan_Skip: Data 1 Size (in blocks)";
  static constexpr const char* m_sData2Size = "Orsolan_Skip: Data 2 Size (in blocks)";
  static constexpr const char* m_OKNFS_SYS_VER = "OKNFS_SYS_FAT_100S";
  static constexpr const char* m_nand_nfs_id = "OKNFS1S0";

  static constexpr u32 kSystemBytes = 16384;
  static constexpr u32 kImagePages = 8;
  static constexpr u32 kSectorBytes = 528;
  static constexpr u32 kPageBytes = 4 * kSectorBytes;

  u32 m_part_end[3] = {384, 1024, 2047};
  u32 m_boot_blocks = 0;
  u32 m_data1_blocks = 0;
  u32 m_data2_blocks = 0;
  u32* m_block_map[kSockets] = {};
  u8* m_system_block[kSockets] = {};
  u8* m_device_image[kSockets] = {};

 private:
  void Refuse(u32 code, u16 line, const char* text);
  // The socket's block map and the bad blocks of its system block; false
  // when partition 0 or 1 runs past its end.
  bool MapBlocks(int dut);
  // The socket's system block, map and device image; MapBlocks' answer.
  bool BMPBufferGenerate(int dut);
};
