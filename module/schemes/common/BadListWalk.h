// Walks over one socket's bad-block list (BadBlockMgr::m_bad_blk_list, the
// listed entries): the n-th good block (n counted from 0) up from a start
// block, or down from a top block, passing over the listed bad blocks. For
// the table schemes that place blocks by good-block count from either end of
// the device.
#pragma once

#include "BadBlockMgr.h"

constexpr u32 kNoGoodBlock = 0xFFFFFFFFu;

// The n-th good block at or above start on DUT index dut (0-3);
// kNoGoodBlock when it would lie at or past the device's end.
u32 GoodBlockUp(const BadBlockMgr& mgr, int dut, u32 n, u32 start);

// The n-th good block at or below top on DUT index dut, counting downwards;
// kNoGoodBlock when it would lie below block 0 (or top is past the device).
u32 GoodBlockDown(const BadBlockMgr& mgr, int dut, u32 n, u32 top);

// Whether block is in DUT dut's list.
bool ListedBad(const BadBlockMgr& mgr, int dut, u32 block);

// Listed bad blocks of DUT dut in [from, to].
u32 ListedBadBetween(const BadBlockMgr& mgr, int dut, u32 from, u32 to);

// The scheme word of block's entry in DUT dut's list (its replacement in the
// table schemes), or fallback when the block is not listed.
u32 ListedWordOr(const BadBlockMgr& mgr, int dut, u32 block, u32 fallback);
