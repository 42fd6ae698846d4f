// "Skip in Partitions with Table" (ID 0xB7): blocks skipped in pairs, and
// the image's table blocks patched per socket with its physical blocks; the
// layout is at the top of the unit.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_Skip_Partition_Table : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;
  // Table pages patched per socket; other pages from the image.
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  // Reads are compared with the image's own, unpatched pages.
  void PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;
  ~BBMgr_Skip_Partition_Table() override;

  // Rebuilds every DUT's map; true when the shortages left no socket.
  bool MapBlocks();
  // The 13-byte BCH (GF(2^13), t = 8) of a sector and its 3 free spare bytes:
  // data holds len bytes, the sector then the spare bytes (len 515); the
  // message is the sector pair-swapped and the spare bytes reversed.
  void Ecc_13B_BCH(const u8* data, u8* ecc, int len);
  // A table field: v's low 16 bits little-endian, then 00 00.
  static void UpdateInfo(u8* p, u32 v);
  static void Swap2BEdian(u8* p, int len);
  static void Swap3BEdian(u8* p, int len);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  u32* m_block_map[kSockets] = {};
  u8* m_page_buf[kSockets] = {};
  u32 m_dwDevPartitionSt[2] = {};
  u32 m_dwDevPartitionLen[2] = {};
  u32 m_data_start = 0;
  u32 m_free_blocks = 0;
  u32 m_good_blocks[kSockets] = {};
  u32 m_bad_pair_blocks[kSockets] = {};
  u32 m_free_pairs[kSockets] = {};

 private:
  u32 MapAt(int dut, u32 log) const;
  void PatchPage(int dut, u32 blk, u32 pg, u32 index);
};
