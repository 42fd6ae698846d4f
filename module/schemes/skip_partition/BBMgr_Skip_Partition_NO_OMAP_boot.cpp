// "Skip with Partition style" (ID 0x95): the partitions of "SMP Partition
// Number" and "SMP Partition n Start" / "End" / "Length" (pages, n = 1 to 16,
// all required). Per socket, each partition's image blocks go in order onto
// its good blocks; every partition's reserve is not programmed. Blocks
// outside every partition are left as the host's map has them and have no
// place on the device. Nothing is written beside the image; no mark code list.
#include "LM_Phapi.h"
#include "SkipPartitionSchemes.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_Partition_NO_OMAP_boot";

const SkipPartitionEngine::Params kParams = {
    16, 0, false, false, false, SkipPartitionEngine::WORD_DUT,
    "assert failed: endPart<m_dev_blocks", "assert failed: logBlock>=0", kFile,
};

}  // namespace

void BBMgr_SkipMPF_No_OMAP::Initialize() {
  BadBlockMgr::Initialize();
  m_part.Configure(kParams);
  m_part.Initialize();
}

void BBMgr_SkipMPF_No_OMAP::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4],
                                        ImagePageInfo& win) {
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
}

BBMgr_SkipMPF_No_OMAP::~BBMgr_SkipMPF_No_OMAP() { ose::dbgwrite("BBMgr_SkipMPF_No_OMAP: dtor\n"); }

BadBlockMgr* BBMgr_SkipMPF_No_OMAP::Construct(BB_SCHEME_PARAMS* p) {
  return ConstructInPool<BBMgr_SkipMPF_No_OMAP>(p);
}

BB_SCHEME_REGISTRATION("Skip with Partition style", "BBMgr_Skip_Partition_NO_OMAP_boot.cpp", 0x95,
                       BBMgr_SkipMPF_No_OMAP::Construct);
