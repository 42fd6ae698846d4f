// Skip with one extra logical block at the end of the program range (the
// re-mark block), as two schemes have it: the count is the plain skip's plus
// one, and each socket owns one page buffer in host memory, zeroed when
// allocated and released with the scheme. The extra block can lie past the
// device end on a socket with the most bad blocks: such a socket is failed,
// and its translations past the end no longer stop the job.
#pragma once

#include "BBMgr_Skip.h"

class ExtraBlockSkipMgr : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  ~ExtraBlockSkipMgr() override;

  // The plain skip's count plus one.
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;
  // m_bSetBBTable = 0, the base checks, then 1; the base's result.
  bool BadBlocksReadNotify() override;
  // 43: the skip from an area start; error 40 past the device end on a
  // socket of the job (a failed socket may lie past it).
  void BlockNumTranslate(u32 log, u32 phys[4], u32 start) override;
  using BBMgr_Skip::BlockNumTranslate;
  // 44: swaps buf[i] and buf[i + 1] for i = 0, 2, 4, ... below n.
  virtual void SwapBuff(u8* buf, u32 n);

  u16 m_remark_block = 0;
  u8 m_bSetBBTable = 0;
  u32 m_mark_position = 0;
  u8* m_table_buf[kSockets] = {};

 protected:
  // The base Initialize, the buffers (error 553 when the host has no memory)
  // and the re-mark block's number.
  void InitializeExtraBlock(const char* file);
};
