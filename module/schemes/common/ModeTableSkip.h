// Skip with a table block in front of the image: each socket's first good
// block holds, in every page, a table page listing that socket's bad blocks
// (name text, 00 FF FF, the count n + 1, n little-endian 16-bit block
// numbers, 0xFF to the end of the page, spare included); image block a goes
// onto good block a + 1. "device blocks offset" k > 0 drops the table block
// and puts image block a onto good block a + k + 1. The two Brevander styles
// differ only in the traits below.
#pragma once

#include "BBMgr_Skip.h"

struct ModeTableTraits {
  const char* name_text;  // 13 characters at bytes 0-12
  u32 count_bytes;        // 1: count modulo 256 at 16; 2: little-endian at 16-17
  u32 first_entry;        // byte of the first list entry
  bool enable_table_block;  // Initialize enables the last program block (program and erase)
  const char* dtor_line;
  const char* file;
};

class ModeTableSkip : public BBMgr_Skip {
 public:
  ModeTableSkip(const ModeTableTraits& traits, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                u32 blk_bad_max, u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                u32 bb_mark_offset);
  ~ModeTableSkip() override;

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  using BBMgr_Skip::BlockNumTranslate;
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;

  static constexpr const char* m_spec_func_offset = "device blocks offset";

  u8* m_table_page[kSockets] = {};
  u32 m_dev_blk_offset = 0;

 private:
  // K: image blocks placed, cut to what every socket with at most
  // m_blk_bad_max bad blocks can hold behind the table block or the offset.
  u32 ImageBlocksPlaced() const;
  void BuildTablePage(int dut);

  const ModeTableTraits& m_traits;
};
