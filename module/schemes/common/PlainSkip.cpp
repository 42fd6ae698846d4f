#include "PlainSkip.h"

#include <cstdio>

#include "LM_Phapi.h"
#include "ose.h"

void RequireLargePage(BadBlockMgr& mgr, const char* file) {
  if (mgr.m_spare_sz_words != 64)
    mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, file,
                                     "Only Large page devices supportted by this BBM now");
}

u8* HostBuffer(BadBlockMgr& mgr, u32 bytes, const char* file) {
  u8* p = static_cast<u8*>(mgr.m_prog_api_p->Malloc(bytes));
  if (p == nullptr) mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, file, "No Enough Memory!");
  return p;
}

void PlainSkipMgr::BlockNumTranslate(u32 log, u32 phys[4], u32 start) {
  BlockNumTranslate_Skip(log, phys, start);
}

void Block0PagesSkipMgr::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4],
                                     ImagePageInfo& win) {
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  mode = DATA_GANG;
  if (blk != 0) return;
  size_t count = 0;
  const u8* pages = DroppedPages(count);
  for (size_t k = 0; k < count; ++k) {
    if (pages[k] != pg) continue;
    for (int i = 0; i < kSockets; ++i) data[i] = nullptr;
    return;
  }
}

void Block0PagesSkipMgr::PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) {
  BadBlockMgr::PageDataGetRead(blk, pg, data, win);
}

int ProtectedAreaSkipMgr::ReportBadBlock(u16 dutMask, u32 block) {
  if (!m_initialized)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ASSERT, __LINE__, ClassName(), "not intialized");
  int result = 0;
  for (int i = 0; i < kSockets; ++i) {
    const u16 bit = static_cast<u16>(1u << i);
    if (!(dutMask & bit)) continue;
    if (block >= m_protected_start && block - m_protected_start < m_protected_blocks) {
      ose::dbgprintf(
          "%s::ReportBadBlock() ERROR:  badblk#%u found within the block#%u~#%u is not allowed\n",
          ClassName(), block, m_protected_start, m_protected_start + m_protected_blocks - 1);
      if (!m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(bit), block * 4096 + 2048,
                                    0))
        result = 1;
      continue;
    }
    BadBlockMgr::ReportBadBlock(bit, block);
  }
  return result;
}

bool FailSocketWithLine(BadBlockMgr& mgr, int dut, const char* line) {
  mgr.m_prog_api_p->EventLogPost(line);
  return !mgr.m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << dut), 0, 1);
}

u32 ListedBadIn(const BadBlockMgr& mgr, int dut, u32 from, u32 to) {
  const BadBlockMgr::BadBlkTable* list = mgr.m_bad_blk_list[dut];
  if (list == nullptr) return 0;
  u32 n = 0;
  for (u32 k = 0; k < mgr.m_bad_blk_listed[dut]; ++k)
    if (list[k].block >= from && list[k].block < to) ++n;
  return n;
}
