// "Skip Bad Blocks" (ID 0x01): per socket, image block n goes onto the n-th
// good block, passing over the socket's listed bad blocks; the program and
// read ranges are the image's blocks, cut to the device's less
// m_blk_bad_max. Writes nothing on the device beside the image; reads only
// the base settings ("Required good block area: Start block" / "Number of
// blocks", "Spare area").
#include "BBMgr_Skip.h"

#include "LM_Phapi.h"
#include "ose.h"

BBMgr_Skip::~BBMgr_Skip() { ose::dbgwrite("BBMgr_Skip: dtor\n"); }

void BBMgr_Skip::BlockNumTranslate(u32 log, u32 phys[4]) { BlockNumTranslate(log, phys, 0); }

u32 BBMgr_Skip::NumBlocksProgGet() { return SkipBlocksProg(*this); }

u32 BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip::BlockNumTranslate(u32 log, u32 phys[4], u32 start) {
  bool beyond = false;
  for (int i = 0; i < kSockets; ++i) {
    phys[i] = SkipListed(i, log, start);
    beyond = beyond || phys[i] >= m_dev_blocks;
  }
  if (beyond) m_prog_api_p->ExceptionThrow(ALG_ERR_DEVICE, __LINE__, "BBMgr_Skip", nullptr);
}

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Skip>(p); }

BB_SCHEME_REGISTRATION("Skip Bad Blocks", "BBMgr_Skip.cpp", 0x01, BBMgr_Skip::Construct);
