// "Skip with Partition V21 style" (ID 0xD7): the partitions of 0x42 ("SMP
// Partition Number", "SMP Partition n Start" / "End" / "Length" in pages,
// n = 1 to 28, required; reserves and outside blocks not programmed; the
// 64-entry mark code list), and a special range "SWP: Special Range Start
// Block" to "SWP: Special Range End Block" (blocks, default 509 to 3708, an
// even count). In a partition that holds the whole range, its logical blocks
// are placed in pairs: a physical pair holding a bad block is passed over
// whole. Nothing is written beside the image.
#include "LM_Phapi.h"
#include "SkipPartitionSchemes.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_Partition_V21";

const SkipPartitionEngine::Params kParams = {
    28, 0, true, false, true, SkipPartitionEngine::WORD_DUT,
    "assert failed: endPart<m_dev_blocks", "assert failed: logBlock>=0", kFile,
};

}  // namespace

void BBMgr_SkipMPF_V21::Initialize() {
  BadBlockMgr::Initialize();
  m_swp_start = 509;
  m_swp_end = 3708;
  m_prog_api_p->SpecialFeatureGet("SWP: Special Range Start Block", &m_swp_start);
  m_prog_api_p->SpecialFeatureGet("SWP: Special Range End Block", &m_swp_end);
  if ((m_swp_end - m_swp_start + 1) % 2 != 0)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                 "The special Range must have even number of blocks!");
  BadBlockMgr::Initialize();
  m_part.Configure(kParams);
  m_part.SetPairRange(m_swp_start, m_swp_end);
  m_part.Initialize();
}

BBMgr_SkipMPF_V21::~BBMgr_SkipMPF_V21() { ose::dbgwrite("BBMgr_SkipMPF_V21: dtor\n"); }

BadBlockMgr* BBMgr_SkipMPF_V21::Construct(BB_SCHEME_PARAMS* p) {
  return ConstructInPool<BBMgr_SkipMPF_V21>(p);
}

BB_SCHEME_REGISTRATION("Skip with Partition V21 style", "BBMgr_Skip_Partition_V21.cpp", 0xD7,
                       BBMgr_SkipMPF_V21::Construct);
