/*
 * Finds good blocks by counting: a guess of start plus n, or top minus n, is moved on by the
 * number of listed bad blocks it covered, until a round covers none. Both directions and ListedBad
 * rest on ListedBadBetween, whose bounds are inclusive.
 */
#include "BadListWalk.h"

u32 ListedBadBetween(const BadBlockMgr& mgr, int dut, u32 from, u32 to) {
  const BadBlockMgr::BadBlkTable* list = mgr.m_bad_blk_list[dut];
  if (list == nullptr || from > to) return 0;
  u32 c = 0;
  for (u32 k = 0; k < mgr.m_bad_blk_listed[dut]; ++k)
    if (list[k].block >= from && list[k].block <= to) ++c;
  return c;
}

bool ListedBad(const BadBlockMgr& mgr, int dut, u32 block) {
  return ListedBadBetween(mgr, dut, block, block) != 0;
}

// Each round adds the bad blocks of the range the previous round added; the
// rounds end when a range holds none (at most one round per listed block).
u32 GoodBlockUp(const BadBlockMgr& mgr, int dut, u32 n, u32 start) {
  // With start 10, n 2 and bad blocks 11 and 13, the guess goes 12, 13, 14.
  u64 lo = start;
  u64 phys = u64(start) + n;
  for (;;) {
    if (phys >= mgr.m_dev_blocks) return kNoGoodBlock;
    const u32 c = ListedBadBetween(mgr, dut, u32(lo), u32(phys));
    if (c == 0) return u32(phys);
    lo = phys + 1;
    phys += c;
  }
}

u32 GoodBlockDown(const BadBlockMgr& mgr, int dut, u32 n, u32 top) {
  if (top >= mgr.m_dev_blocks || n > top) return kNoGoodBlock;
  u32 hi = top;
  u32 phys = top - n;
  for (;;) {
    const u32 c = ListedBadBetween(mgr, dut, phys, hi);
    if (c == 0) return phys;
    // Leaving when c exceeds phys also keeps hi from wrapping below block 0.
    if (c > phys) return kNoGoodBlock;
    hi = phys - 1;
    phys -= c;
  }
}

u32 ListedWordOr(const BadBlockMgr& mgr, int dut, u32 block, u32 fallback) {
  const BadBlockMgr::BadBlkTable* list = mgr.m_bad_blk_list[dut];
  if (list == nullptr) return fallback;
  for (u32 k = 0; k < mgr.m_bad_blk_listed[dut]; ++k)
    if (list[k].block == block) return list[k].word;
  return fallback;
}
