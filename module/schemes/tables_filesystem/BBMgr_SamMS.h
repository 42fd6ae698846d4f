// "Samsung Windows CE style" (ID 0x10): a replacement table (BBFI) per
// socket in the top good block, bad blocks replaced downward below it, the
// image shifted by one page. Laid out for 16-bit devices.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_SamMS : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  ~BBMgr_SamMS() override;

  // The set-up checks, the image's first page, the four tables.
  void Initialize() override;
  // Logical D - M - 1: the table block; any other block its table entry.
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  // Table block: the image's first page, then the socket's table pages;
  // other blocks: the image one page further on.
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  // Base checks, then every socket's table.
  bool BadBlocksReadNotify() override;

  // Byte address of block j's entry in a table.
  u8* GetPointerToBlockInBBFI(u8* table, u32 j) const;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  u8* m_first_page = nullptr;
  u8* m_next_page = nullptr;
  u8* m_spare_copy = nullptr;
  u32 m_bbfi_bytes = 0;
  u32 m_spare_bytes = 0;
  u32 m_bbfi_block[kSockets] = {};
  u32 m_bbfi_count[kSockets] = {};
  u32 m_next_repl[kSockets] = {};
  u8* m_bbfi[kSockets] = {};

 private:
  u32 TableLogicalBlock() const { return m_dev_blocks - m_blk_bad_max - 1; }
  // true: a failure report left no socket.
  bool BuildTable(int dut);
  bool ListedBad(int dut, u32 block) const;
  bool FailSocket(int dut);
  // ImageBufGet of one page into buf; 0xFF past what the host gives.
  void ReadImagePage(u64 offset, u8* buf);
};
