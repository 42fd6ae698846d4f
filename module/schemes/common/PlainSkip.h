// Skip placement shared by the skip copies: per socket, image block n goes
// onto the n-th good block from an area start
// (BadBlockMgr::BlockNumTranslate_Skip), and the program and read ranges are
// the image's blocks cut to the device's less m_blk_bad_max (as BBMgr_Skip).
// A socket out of the job may translate past the device end: it has no data
// there, and the job goes on. The schemes add their own area rules on top.
// The copies are schemes of their own on BadBlockMgr, not BBMgr_Skip
// objects: BBMgr_Skip's slots are repeated here, its destructor is not run.
#pragma once

#include <cstddef>

#include "BBMarkCodeList.h"
#include "BBMgr_Skip.h"
#include "BadBlockMgr.h"

// Error 553 "Only Large page devices supportted by this BBM now" unless the
// spare area has 64 words.
void RequireLargePage(BadBlockMgr& mgr, const char* file);

// bytes of host memory, error 553 "No Enough Memory!" when the host has
// none.
u8* HostBuffer(BadBlockMgr& mgr, u32 bytes, const char* file);

class PlainSkipMgr : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  // Slot 43 with area start 0.
  void BlockNumTranslate(u32 log, u32 phys[4]) override { BlockNumTranslate(log, phys, 0); }
  u32 NumBlocksProgGet() override { return SkipBlocksProg(*this); }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  // 43: the skip from an area start; error 40 past the device end on a
  // socket of the job.
  virtual void BlockNumTranslate(u32 log, u32 phys[4], u32 start);
};

// Skip with a mark code list of the scheme's own, built by Initialize and
// handed to the engine (slot 20 answers 1 unless a scheme says otherwise).
class MarkListSkipMgr : public PlainSkipMgr {
 public:
  using PlainSkipMgr::PlainSkipMgr;
  int HasSpecialBBmark() override { return 1; }
  u16* GetSpecialBBmark() override { return m_bb_mark_table.Codes(); }

  SpecialBBMarkList m_bb_mark_table;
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
// others are listed as the base does. Its mark code list is built but not
// used (slot 20 answers 0).
class ProtectedAreaSkipMgr : public MarkListSkipMgr {
 public:
  using MarkListSkipMgr::MarkListSkipMgr;
  int ReportBadBlock(u16 dutMask, u32 block) override;
  int HasSpecialBBmark() override { return 0; }

  u32 m_protected_start = 0;
  u32 m_protected_blocks = 0;

 protected:
  // The class name of the debug text and the unit of the error reports.
  virtual const char* ClassName() const = 0;
};

// Fails DUT d (event-log line, then MisCompare(READ, 1 << d, 0, 1)); true when
// no socket is left.
bool FailSocketWithLine(BadBlockMgr& mgr, int dut, const char* line);

// Listed bad blocks of DUT d inside [from, to).
u32 ListedBadIn(const BadBlockMgr& mgr, int dut, u32 from, u32 to);
