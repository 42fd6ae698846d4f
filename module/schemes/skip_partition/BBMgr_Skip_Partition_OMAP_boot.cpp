// "Skip with Partition style" (ID 0x78): the partitions of "SMP Partition
// Number" and "SMP Partition n Start" / "End" / "Length" (pages, n = 1 to 16,
// all required). Partition 1 is the boot-copy area: its blocks start..end-1
// are programmed (whatever the host's map says), its last block is not, and
// every programmed logical block up to its end receives the pages of image
// block 0 (main and spare), placed on the socket's good blocks of the
// partition; "SMP Partition 1 Length" is read but the partition holds size-1
// blocks. The other partitions as in 0x42 with their reserves not
// programmed; blocks outside every partition are left as the host's map has
// them and have no place on the device. Image block 0 is copied into the
// host's work space at Initialize. Nothing else is written; no mark code list.
#include "AlgImagePaging.h"
#include "LM_Phapi.h"
#include "SkipPartitionSchemes.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_Partition_OMAP_boot";
const char kShortWorkSpace[] = "Work Space not large enough, check Database !!!";

const SkipPartitionEngine::Params kParams = {
    16, 1, false, true, false, SkipPartitionEngine::WORD_DUT,
    "assert failed: endPart<m_dev_blocks", "assert failed: logBlock>=0", kFile,
};

}  // namespace

void BBMgr_SkipMPF_OMAP::Initialize() {
  BadBlockMgr::Initialize();
  m_part.Configure(kParams);
  m_boot_copy_p = nullptr;
  m_part.Initialize();
  if (m_part.Count() == 0) return;  // no partition 1, no boot copy

  // The copy must hold the whole block: a shorter work space or image would
  // leave pages unset or be overrun.
  void* space = nullptr;
  const u32 size = m_prog_api_p->WorkSpaceGet(&space);
  const u64 block_bytes = static_cast<u64>(m_page_bytes) * m_blk_pages;
  if (space == nullptr || size < block_bytes)
    m_prog_api_p->ExceptionThrow(ALG_ERR_WORKSPACE, __LINE__, kFile, kShortWorkSpace);
  const u32 copied = m_prog_api_p->ImageBufGet(0, &space, static_cast<u32>(block_bytes));
  if (copied < block_bytes)
    m_prog_api_p->ExceptionThrow(ALG_ERR_WORKSPACE, __LINE__, kFile, kShortWorkSpace);
  m_boot_copy_p = static_cast<u8*>(space);
}

void BBMgr_SkipMPF_OMAP::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4],
                                     ImagePageInfo& win) {
  if (m_boot_copy_p == nullptr || blk > m_part.End(0)) {
    BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
    return;
  }
  if (pg >= m_blk_pages) m_prog_api_p->ExceptionThrow(ALG_ERR_DEVICE, __LINE__, kFile, nullptr);
  mode = DATA_PER_SOCKET;
  for (int d = 0; d < kSockets; ++d) data[d] = m_boot_copy_p + static_cast<size_t>(pg) * m_page_bytes;
}

BBMgr_SkipMPF_OMAP::~BBMgr_SkipMPF_OMAP() { ose::dbgwrite("BBMgr_SkipMPF_OMAP: dtor\n"); }

BadBlockMgr* BBMgr_SkipMPF_OMAP::Construct(BB_SCHEME_PARAMS* p) {
  return ConstructInPool<BBMgr_SkipMPF_OMAP>(p);
}

BB_SCHEME_REGISTRATION("Skip with Partition style", "BBMgr_Skip_Partition_OMAP_boot.cpp", 0x78,
                       BBMgr_SkipMPF_OMAP::Construct);
