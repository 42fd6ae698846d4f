// "Skip with Required Good Blocks" (ID 0x5E; large-page devices only): per
// socket, image blocks go in order onto the good blocks. A factory bad block
// inside the area "Required good block area: Start block" / "Number of
// blocks" (both required) fails its socket (READ, address block * 4096 +
// 2048) instead of being skipped. Nothing is written beside the image. The
// scheme's mark code list (spare byte 5; word 0 on a 16-bit bus) is handed
// over but not used: the scan keeps the engine's own mark test.
#include "BBMarkCodeList.h"
#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_RGB";

}  // namespace

class BBMgr_Skip_RGB : public ProtectedAreaSkipMgr {
 public:
  using ProtectedAreaSkipMgr::ProtectedAreaSkipMgr;
  ~BBMgr_Skip_RGB() override { ose::dbgwrite("BBMgr_Skip_RGB: dtor\n"); }

  void Initialize() override {
    ose::dbgwrite("BBMgr_Skip_RGB::Initialize ()\n");
    BadBlockMgr::Initialize();
    RequireLargePage(*this, kFile);
    if (!m_prog_api_p->SpecialFeatureGet(m_spec_func_needed_good_blk_start, &m_protected_start))
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                   "Missed Special Feature 'Required good block area: Start block'");
    if (!m_prog_api_p->SpecialFeatureGet(m_spec_func_needed_good_blk_size, &m_protected_blocks))
      m_prog_api_p->ExceptionThrow(
          ALG_ERR_ALGORITHM, __LINE__, kFile,
          "Missed Special Feature 'Required good block area: Number of blocks'");
    ose::dbgprintf("RequiredGood Block start=#%u, Number of Required good block=#%u\n",
                   m_protected_start, m_protected_blocks);
    m_bb_mark_table.BuildFixed(*this, SpecialBBMarkList::FIXED_BYTE5, kFile);
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Skip_RGB>(p); }

 protected:
  const char* ClassName() const override { return kFile; }
};

BB_SCHEME_REGISTRATION("Skip with Required Good Blocks", "BBMgr_Skip_RGB.cpp", 0x5E,
                       BBMgr_Skip_RGB::Construct);
