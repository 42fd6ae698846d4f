// "Skip with Partition style" (ID 0x42): up to 28 partitions, each given in
// pages by "SMP Partition Number" and "SMP Partition n Start" / "End" /
// "Length" (n = 1 to the number; all required; Start and End truncated to
// blocks, Length rounded up). Per socket, the image blocks start..start +
// length - 1 of each partition go in order onto its good blocks; the
// partition's remaining blocks are its reserve. Reserves and the blocks
// outside every partition are not programmed; nothing is written beside the
// image. A socket with more bad blocks in a partition than its reserve is
// failed. The mark code list (64 entries) comes from "Special BB Mark
// Valid", "Bad Block Marker Offset" and "Bad Block Mark Masks".
#include "LM_Phapi.h"
#include "SkipPartitionSchemes.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_Partition";

const SkipPartitionEngine::Params kParams = {
    28, 0, true, false, true, SkipPartitionEngine::WORD_DUT,
    "assert failed: endPart<m_dev_blocks", "assert failed: logBlock>=0", kFile,
};

}  // namespace

void BBMgr_SkipMPF::Initialize() {
  BadBlockMgr::Initialize();
  m_part.Configure(kParams);
  m_part.Initialize();
}

BBMgr_SkipMPF::~BBMgr_SkipMPF() { ose::dbgwrite("BBMgr_SkipMPF: dtor\n"); }

BadBlockMgr* BBMgr_SkipMPF::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_SkipMPF>(p); }

BB_SCHEME_REGISTRATION("Skip with Partition style", "BBMgr_Skip_Partition.cpp", 0x42,
                       BBMgr_SkipMPF::Construct);
