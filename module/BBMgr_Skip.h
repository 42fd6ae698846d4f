// "Skip Bad Blocks" (ID 0x01; also registered as 0xB5 "Skip with Atmel BBM
// Largepage"): per socket, the image's blocks go in order onto the good
// blocks, passing over the socket's listed bad blocks. Writes nothing beside
// the image; reads only the base settings. Base of many skip schemes: they
// override slot 43 to skip from an area start of their own.
#pragma once

#include "BadBlockMgr.h"

// The skip schemes' program and read range: the image's blocks, cut to the
// device's less m_blk_bad_max (u32).
inline u32 SkipBlocksProg(const BadBlockMgr& mgr) {
  const u32 usable = mgr.m_dev_blocks - mgr.m_blk_bad_max;
  return mgr.m_img_blocks < usable ? mgr.m_img_blocks : usable;
}

class BBMgr_Skip : public BadBlockMgr {
 public:
  // The 14 arguments of BadBlockMgr, passed on.
  using BadBlockMgr::BadBlockMgr;

  // Slot 43 with area start 0.
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  // The smaller of the image blocks and device blocks - m_blk_bad_max (u32).
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;
  ~BBMgr_Skip() override;
  // 43: the (log - start)-th good block at or after start per socket; error
  // 40 when that reaches the device end on any socket, active or not.
  virtual void BlockNumTranslate(u32 log, u32 phys[4], u32 start);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
