// Skip placement shared by the schemes that derive from BadBlockMgr rather
// than from BBMgr_Skip: per socket, image block n goes onto the n-th good
// block from an area start (BadBlockMgr::BlockNumTranslate_Skip), and the
// program and read ranges are the image's blocks cut to the device's less
// m_blk_bad_max. The schemes add their own area rules on top.
#pragma once

#include <cstddef>

#include "BadBlockMgr.h"

class PlainSkipMgr : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;

  // Slot 43 with area start 0.
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  // The smaller of the image blocks and device blocks - m_blk_bad_max (u32).
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;
  // 43: the skip from an area start; error 40 past the device end on an
  // active socket.
  virtual void BlockNumTranslate(u32 log, u32 phys[4], u32 start);
};

// Skip that leaves fixed pages of logical block 0 unprogrammed: slot 7 hands
// out no data for them on any socket; slot 8 (read) hands out every page.
class Block0PagesSkipMgr : public PlainSkipMgr {
 public:
  using PlainSkipMgr::PlainSkipMgr;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  void PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) override;

 protected:
  // The page numbers left out, and their count.
  virtual const u8* DroppedPages(size_t& count) const = 0;
};

// Skip with a protected area at the device start: a bad block inside
// [m_protected_start, m_protected_start + m_protected_blocks) fails its
// socket (READ, address block * 4096 + 2048, data 0) and is not listed; the
// others are listed as the base does. The area and the debug text's class
// name come from the derived scheme.
class ProtectedAreaSkipMgr : public PlainSkipMgr {
 public:
  ProtectedAreaSkipMgr(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                       u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                       u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
                       u32 dev_max_bytes, u32 bb_mark_offset, const char* class_name)
      : PlainSkipMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                     api, width, die_start, die_img_start, die_end, die_img_end, dev_max_bytes,
                     bb_mark_offset),
        m_class_name(class_name) {}

  int ReportBadBlock(u16 dutMask, u32 block) override;

  u32 m_protected_start = 0;
  u32 m_protected_blocks = 0;

 private:
  const char* m_class_name;
};

// Fails DUT d (event-log line, then MisCompare(READ, 1 << d, 0, 1)); true when
// no socket is left.
bool FailSocketWithLine(BadBlockMgr& mgr, int dut, const char* line);

// Listed bad blocks of DUT d inside [from, to).
u32 ListedBadIn(const BadBlockMgr& mgr, int dut, u32 from, u32 to);
