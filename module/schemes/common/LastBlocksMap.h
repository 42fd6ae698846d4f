// Two-part block map of the skip schemes that keep their last logical blocks
// on the highest good blocks of each socket. Per socket, one word per device
// block:
//   logical 0 .. D - max - 1   bottom-up: the skip from block 0 over the
//                              socket's listed bad blocks (BBMgr_Skip);
//   logical D - top .. D - 1   top-down: logical block D - k on the k-th
//                              good block counted down from block D - 1;
//   the blocks between         0xFFFFFFFF (no block; never programmed).
// D = device blocks, max = m_blk_bad_max. The maps come from the host's
// Malloc in the first Initialize and are returned by the destructor.
#pragma once

#include "BBMgr_Skip.h"
#include "BadBlockMgr.h"

constexpr u32 kUnmappedBlock = 0xFFFFFFFF;

// The k-th (k >= 1) good block of DUT d counted downward from the last
// device block (good = not on the socket's list); kUnmappedBlock when the device
// has fewer good blocks.
u32 GoodBlockFromTop(const BadBlockMgr& mgr, int dut, u32 k);

class LastBlocksMapSkip : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  using BBMgr_Skip::BlockNumTranslate;
  ~LastBlocksMapSkip() override;

  // phys[s] = map s at log (kUnmappedBlock past the device).
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override { return m_dev_blocks; }
  u32 NumBlocksReadGet() override { return m_dev_blocks; }

  // Map s at log; kUnmappedBlock for a block past the device, so that a block
  // number taken from an image can be looked up unchecked.
  u32 Mapped(int dut, u32 log) const;

 protected:
  // Allocates the maps that are absent; error 553 "No Enough Memory!" (file
  // = the scheme's unit) when the host has none.
  void AllocateMaps(const char* file);
  // Rebuilds the maps from the current lists, the last `top` logical blocks
  // top-down. Error 40 when the bottom-up skip runs past the device end on
  // any socket.
  void FillMaps(u32 top);

  u32* m_block_map[kSockets] = {};
  u32 m_translate[kSockets] = {};
};
