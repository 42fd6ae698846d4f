// "Fendrick RBA style" (ID 0xDE): the reserved-block-area scheme of its
// unit, and GenerateECCandCRC_512, the spare code of its table sectors.
#pragma once

#include "BadBlockMgr.h"

// The 32-bit line-parity word (bits 0-11 P_j, 16-27 Q_j) and the CRC-16
// (0x1021 reflected, initial FFFF) of 512 bytes, each 4-byte group taken
// reversed.
void GenerateECCandCRC_512(const u8* data, u32* ecc, u16* crc);

class BBMgrFendrickRBA : public BadBlockMgr {
 public:
  template <class... Args>
  explicit BBMgrFendrickRBA(Args... args) : BadBlockMgr(args...) {
    Announce();
  }
  ~BBMgrFendrickRBA() override;

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override { BlockNumTranslate(log, phys, 0); }
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  void PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) override {
    BadBlockMgr::PageDataGetRead(blk, pg, data, win);
  }
  bool BadBlocksReadNotify() override;
  int BB_QueryStyle() override { return BBMARK_TABLE; }
  int BB_InitialHandleBBMark() override;
  int BB_TableQueryPage(int i, int& blk, int& pg) override;
  int BB_TableAnalyzeResult(int i, u16** bufs) override;
  int BB_TableGetNumPages() override { return 1; }
  int BB_GetBadBlockInfo(u8* table) override;
  int ErrorBitsAllowedPerSector(int blk) override;
  int TotallyErrorBitsAllowedInBlock(int) override { return static_cast<int>(m_max_err_bits); }

  // 43: the start is not used.
  virtual void BlockNumTranslate(u32 log, u32 phys[4], u32 start);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgrFendrickRBA>(p); }

  u32 m_rba_blocks = 0;
  u32 m_rba_next = 0;
  u32 m_swap_mode = 2;
  u32 m_mfr_id = 0;
  u32 m_dev_id = 0;
  u32 m_list_offset = 0;
  u32 m_max_err_bits = 0xFFFFFFFF;
  u32 m_noerr_start = 0;
  u32 m_noerr_blocks = 0;
  u32* m_repl[kSockets] = {};
  u8* m_header_buf[kSockets] = {};
  u8* m_page_buf[kSockets] = {};
  u32 m_table_read[kSockets] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  u8* m_BadBlockInfo_p = nullptr;
  // Failed by the replacement rules: no block on that socket.
  bool m_rejected[kSockets] = {};

 private:
  static void Announce();
  void Refuse(u32 code, u16 line, const char* text);
  // The list page (30 or 63) and the byte of its list; false for pages of
  // other sizes.
  bool ListPage(u32& pg, u32& at) const;
  void PutWord(u8* p, u32 v) const;
  // The sector's spare group: 00, the CRC's low byte three times, the
  // line-parity word three times.
  static void SpareCode(const u8* sector, u8* group);
};
