// "Block 0 Only" (ID 0xD1): the Skip placement (image block n on the n-th
// good block of the socket), with only block 0 programmed: blocks 1 to the
// device's last but one are taken out of the host's program map, block 0 is
// put in, and the last block keeps the host's choice. Nothing is written
// beside the image; only the base settings are read.
#include "LM_Phapi.h"
#include "SkipPartitionSchemes.h"
#include "ose.h"

void BBMgr_Block0OnlyType::Initialize() {
  BadBlockMgr::Initialize();
  m_prog_api_p->SectorEnableSet(1, 0, true);
  for (u32 b = 1; b + 1 < m_dev_blocks; ++b) m_prog_api_p->SectorEnableSet(1, b, false);
  m_prog_api_p->SectorTableUpdate();
}

u32 BBMgr_Block0OnlyType::NumBlocksProgGet() {
  return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
}

// Reads stop where the Skip placement can still reach the device: the blocks
// past it would end the read with error 40 on a socket with bad blocks.
u32 BBMgr_Block0OnlyType::NumBlocksReadGet() { return BBMgr_Skip::NumBlocksProgGet(); }

BBMgr_Block0OnlyType::~BBMgr_Block0OnlyType() { ose::dbgwrite("BBMgr_Block0OnlyType: dtor\n"); }

BadBlockMgr* BBMgr_Block0OnlyType::Construct(BB_SCHEME_PARAMS* p) {
  return ConstructInPool<BBMgr_Block0OnlyType>(p);
}

BB_SCHEME_REGISTRATION("Block 0 Only", "BBMgr_Block0Only.cpp", 0xD1, BBMgr_Block0OnlyType::Construct);
