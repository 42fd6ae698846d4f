// "None" (ID 0x00): image block n is block n on every socket, bad or not.
// Writes nothing on the device beside the image. Reads the base settings
// ("Required good block area: Start block" / "Number of blocks", "Spare
// area") and "Bad Block Marker Offset": 1 on a 2048-word main area moves the
// engine's mark offset to 48.
#include "BBMgr_None.h"

#include "LM_Phapi.h"
#include "ose.h"

BBMgr_None::BBMgr_None(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                       u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                       u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                       u32 bb_mark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api,
                  width, die_start, die_img_start, die_end, die_img_end, dev_max_bytes,
                  bb_mark_offset) {
  u32 offset_kind = 0;
  if (m_prog_api_p->SpecialFeatureGet("Bad Block Marker Offset", &offset_kind) &&
      offset_kind == 1) {
    if (m_mainarea_sz_words != 2048)
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, "BBMgr_None",
                                   "Invalid setting for \"BB Marker Offset\"");
    m_bb_mark_offset = 48;
  }
}

BBMgr_None::~BBMgr_None() { ose::dbgwrite("BBMgr_None: dtor\n"); }

void BBMgr_None::BlockNumTranslate(u32 log, u32 phys[4]) {
  for (int i = 0; i < kSockets; ++i) phys[i] = log;
}

u32 BBMgr_None::NumBlocksProgGet() { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }

u32 BBMgr_None::NumBlocksReadGet() { return m_img_blocks; }

bool BBMgr_None::BadBlocksReadNotify() { return false; }

BadBlockMgr* BBMgr_None::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_None>(p); }

BB_SCHEME_REGISTRATION("None", "BBMgr_None.cpp", 0x00, BBMgr_None::Construct);
