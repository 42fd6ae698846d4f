// "VARNHOLT" (ID 0xDA): the relocation-table scheme of its unit, and
// Calculate_ECC, the spare code of its table page.
#pragma once

#include "BadBlockMgr.h"

class BBMgrVARNHOLT : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  ~BBMgrVARNHOLT() override;

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override { return m_dev_blocks; }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;

  // Replacements, translation and table blocks of the four sockets; true
  // when a socket failure left no socket.
  bool MapBlocks();
  void BMPBufferGenerate();
  // The 3-byte code of 512 bytes: bit pairs (~Q_j, ~P_j) for j = 3-6, 7-10
  // and 11, 0, 1, 2.
  static void Calculate_ECC(const u8* data, u8* ecc);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgrVARNHOLT>(p); }

  struct BadBlkInfo {
    u16 magic = 0x817E;
    u16 dwBadBlkCnt = 0;
  };

  u32 m_usRBAStart = 0;
  u32 m_rba_blocks = 0;
  u32 m_uba_start = 0;
  u32 m_table_blk_1 = 0;
  u32 m_table_blk_2 = 0;
  u32* dwBlockMap[kSockets] = {};
  u8* m_page_buf[kSockets] = {};
  BadBlkInfo m_stBadBlkInfo[kSockets];

 private:
  void Refuse(u32 code, u16 line, const char* text);
};
