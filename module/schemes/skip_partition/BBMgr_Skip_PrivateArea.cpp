// "Skip Bad Blocks within PrivateArea" (ID 0x6B; large-page devices only):
// per socket, image blocks 0 to "Blocks of Private Area" - 1 (required; at
// most the device's blocks less the bad-block reserve) go in order onto the
// good blocks; later image blocks are neither programmed, verified nor read.
// Nothing is written beside the image.
#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_PrivateArea";

}  // namespace

class BBMgr_Skip_PRA : public PlainSkipMgr {
 public:
  using PlainSkipMgr::PlainSkipMgr;
  ~BBMgr_Skip_PRA() override { ose::dbgwrite("BBMgr_Skip_PRA: dtor\n"); }

  void Initialize() override {
    ose::dbgwrite("BBMgr_Skip_PRA::Initialize ()\n");
    BadBlockMgr::Initialize();
    RequireLargePage(*this, kFile);
    m_private_blocks = 33;
    if (!m_prog_api_p->SpecialFeatureGet("Blocks of Private Area", &m_private_blocks))
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                   "Missed Special Feature 'Blocks of Private Area'");
    if (m_private_blocks > m_dev_blocks - m_blk_bad_max)
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                   "the value of 'Blocks of Private Area' is over range!");
    ose::dbgprintf("Blocks of Private Area=#%u\n", m_private_blocks);
  }
  u32 NumBlocksProgGet() override {
    return m_img_blocks < m_private_blocks ? m_img_blocks : m_private_blocks;
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Skip_PRA>(p); }

  u32 m_private_blocks = 33;
};

BB_SCHEME_REGISTRATION("Skip Bad Blocks within PrivateArea", "BBMgr_Skip_PrivateArea.cpp", 0x6B,
                       BBMgr_Skip_PRA::Construct);
