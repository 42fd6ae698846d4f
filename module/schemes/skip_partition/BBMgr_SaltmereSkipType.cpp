// "Mixed style Multiple Partition" (ID 0xCB): two fixed partitions. Boot:
// device blocks 0-7 hold image blocks 0-3 (at most 4 bad blocks). File
// system: device blocks 8 to the end hold image blocks 4 to L + 3, L =
// "Saltmere FileSystem Partition Length" (blocks, optional, default device
// blocks - bad-block maximum - 8), with at most min(R, bad-block maximum)
// bad blocks, R = device blocks - 8 - L. Per socket each partition's image
// blocks go in order onto its good blocks. Blocks 0 to L + 3 are programmed
// (whatever the host's map says), the rest not. Nothing is written beside
// the image.
#include "LM_Phapi.h"
#include "SkipPartitionSchemes.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_SaltmereSkipType";

const SkipPartitionEngine::Params kParams = {
    2, 0, false, false, false, SkipPartitionEngine::WORD_SKT,
    "assert failed: endPart < m_dev_blocks", "assert failed: logBlock >= 0", kFile,
};

// The boot partition and its image blocks.
constexpr u32 kBootBlocks = 8;
constexpr u32 kBootImageBlocks = 4;

}  // namespace

void BBMgr_SaltmereSkipType::Initialize() {
  BadBlockMgr::Initialize();
  m_part.Configure(kParams);
  const u32 dev = m_dev_blocks;
  u32 length = dev - m_blk_bad_max - kBootBlocks;
  m_prog_api_p->SpecialFeatureGet("Saltmere FileSystem Partition Length", &length);
  // A longer file system has no reserve: R would wrap and the enables run
  // past the device.
  if (dev < kBootBlocks || length > dev - kBootBlocks)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                 "Saltmere FileSystem Partition Length exceeds device size.");
  const u32 reserve = dev - kBootBlocks - length;
  // A limit above the reserve would let the last image blocks run off the
  // device.
  const u32 limit = reserve < m_blk_bad_max ? reserve : m_blk_bad_max;
  m_part.SetFixed(0, 0, kBootBlocks - 1, kBootImageBlocks, kBootImageBlocks, 0);
  m_part.SetFixed(1, kBootBlocks, dev - 1, length, limit, kBootBlocks - kBootImageBlocks);
  m_part.SetCount(2);

  const u32 last = length + kBootImageBlocks - 1;
  for (u32 b = 0; b <= last; ++b) m_prog_api_p->SectorEnableSet(1, b, true);
  for (u32 b = last + 1; b < dev; ++b) m_prog_api_p->SectorEnableSet(1, b, false);
  m_prog_api_p->SectorTableUpdate();
  m_part.AllocateMaps();
  if (m_dev_word_size == 2)
    m_prog_api_p->EventLogPost(
        "Warning: Mixed style for 16bit device has not been implemented yet. Only support "
        "remapping function under 16bit mode.\n");
}

u32 BBMgr_SaltmereSkipType::NumBlocksProgGet() {
  return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
}

BBMgr_SaltmereSkipType::~BBMgr_SaltmereSkipType() { ose::dbgwrite("BBMgr_SaltmereSkipType: dtor\n"); }

BadBlockMgr* BBMgr_SaltmereSkipType::Construct(BB_SCHEME_PARAMS* p) {
  return ConstructInPool<BBMgr_SaltmereSkipType>(p);
}

BB_SCHEME_REGISTRATION("Mixed style Multiple Partition", "BBMgr_SaltmereSkipType.cpp", 0xCB,
                       BBMgr_SaltmereSkipType::Construct);
