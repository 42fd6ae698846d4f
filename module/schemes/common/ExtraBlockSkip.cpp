#include "ExtraBlockSkip.h"

#include <cstring>

#include "LM_Phapi.h"
#include "PlainSkip.h"

ExtraBlockSkipMgr::~ExtraBlockSkipMgr() {
  for (u8*& buf : m_table_buf) {
    if (buf != nullptr) m_prog_api_p->Free(buf);
    buf = nullptr;
  }
}

u32 ExtraBlockSkipMgr::NumBlocksProgGet() { return BBMgr_Skip::NumBlocksProgGet() + 1; }

u32 ExtraBlockSkipMgr::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool ExtraBlockSkipMgr::BadBlocksReadNotify() {
  m_bSetBBTable = 0;
  const bool r = BadBlockMgr::BadBlocksReadNotify();
  m_bSetBBTable = 1;
  return r;
}

void ExtraBlockSkipMgr::BlockNumTranslate(u32 log, u32 phys[4], u32 start) {
  BlockNumTranslate_Skip(log, phys, start);
}

void ExtraBlockSkipMgr::SwapBuff(u8* buf, u32 n) {
  for (u32 i = 0; i < n; i += 2) {
    const u8 t = buf[i];
    buf[i] = buf[i + 1];
    buf[i + 1] = t;
  }
}

void ExtraBlockSkipMgr::InitializeExtraBlock(const char* file) {
  BadBlockMgr::Initialize();
  for (u8*& buf : m_table_buf) {
    if (buf != nullptr) continue;
    buf = HostBuffer(*this, m_page_sz_bytes, file);
    std::memset(buf, 0, m_page_sz_bytes);
  }
  m_remark_block = static_cast<u16>(NumBlocksProgGet() - 1);
}
