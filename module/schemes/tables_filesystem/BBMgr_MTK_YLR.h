// "YLR NAND Training" (ID 0x94): the replacement scheme of its unit, and
// the spare code of its table pages (a P and a Q line-parity word per 256
// bytes).
#pragma once

#include <vector>

#include "BadBlockMgr.h"

class BBMgr_MTK_YLR : public BadBlockMgr {
 public:
  template <class... Args>
  explicit BBMgr_MTK_YLR(Args... args) : BadBlockMgr(args...) {
    Announce();
  }
  ~BBMgr_MTK_YLR() override;

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override { return m_dev_blocks; }
  u32 NumBlocksReadGet() override { return m_dev_blocks; }
  u32 NumWordsProgPerPageGet(u32 blk, u32 pg) override;
  u32 NumWordsReadPerPageGet(u32 blk, u32 pg) override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;
  void NewImageDataNotify() override {}

  // Replacements, bit masks and tables of the four sockets; true when a
  // socket failure left no socket.
  virtual bool CalculateReplacementBlks();

  // P and Q words (bits 0-10: P_j, resp. Q_j) of n bytes (at most 256).
  static u32 calculate_ecc1(const u8* data, u32 n);
  static u32 calculate_ecc2(const u8* data, u32 n);
  // The words of the eight 256-byte chunks of a page's first 2048 bytes
  // into spare bytes 16 (c / 2) + 8 + 4 (c mod 2): P low, P high, Q low,
  // Q high.
  static void UpdateECCLargeBlk(const u8* page, u8* spare);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_MTK_YLR>(p); }

  u32 m_usBBTSize = 0;
  u32 m_usBitMaskSize = 0;
  u32 m_rba_start = 0;
  u32 m_rba_blocks = 0;
  u32 m_uba_start = 0;
  u32 m_data_blocks = 0;
  u32 m_page_bytes = 0;
  u32 m_table_pages = 0;
  u32 m_next_free[kSockets] = {};
  std::vector<u8> m_bbt_buf[kSockets];
  std::vector<u8> m_bitmask_buf[kSockets];
  std::vector<u8> m_page_buf[kSockets];
  u32 m_table_blk[kSockets][2] = {};
  // Failed by the replacement rules: no block on that socket.
  bool m_rejected[kSockets] = {};

 private:
  static void Announce();
  void Refuse(u32 code, u16 line, const char* text);
  // The socket's table page pg laid over the image page.
  u8* TablePage(int dut, u32 pg, const u8* image);
};
