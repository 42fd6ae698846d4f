// "Skip with DPS" (ID 0x54): the image skip-mapped from block 0, its last
// four logical blocks on the four highest good blocks of each socket, and
// page 0 of those blocks the image's DPS descriptor patched per socket.
#pragma once

#include "BBMarkCodeList.h"
#include "BadBlockMgr.h"

class BBMgr_Skip_DPS : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  ~BBMgr_Skip_DPS() override;

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override { BlockNumTranslate(log, phys, 0); }
  // n = the smaller of the image blocks and device blocks - m_blk_bad_max.
  u32 NumBlocksProgGet() override;
  // n - 4: a read leaves out the four descriptor blocks.
  u32 NumBlocksReadGet() override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  void PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) override;
  int HasSpecialBBmark() override { return 1; }
  u16* GetSpecialBBmark() override { return m_bb_mark_table.Codes(); }
  // Below n - 4 the skip from start (error 40 past the device end on any
  // socket); the last four logical blocks the (n - log)-th good block from
  // the top.
  virtual void BlockNumTranslate(u32 log, u32 phys[4], u32 start);

  // Socket s's page 0 of a descriptor block: the image page patched.
  void PatchDescriptor(int dut, const u8* image_page);
  u8* PageBuffer(int dut) const { return m_page_buf[dut]; }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  // The 24-bit sector code of a sector given as 256 16-bit values, bit k of
  // value m at address 16 m + k: with value m = byte 2m + 256 x byte 2m+1 of
  // the sector, make_ecc_512byte of the sector's bytes.
  static unsigned long make_ecc_256word(unsigned short* words);

  SpecialBBMarkList m_bb_mark_table;
  u8* m_page_buf[kSockets] = {};
};
