// "Generic Multiple Partition" (ID 0x74). Settings: "QMP Partition N Start",
// "... End", "... Length" for N = 1 to 16, all required (Start 0xFFFFFFFF =
// slot unused; Start and Start + Length within the device). On the device:
// per socket, slot N's image blocks Start to Start + Length - 1 go onto the
// slot's good blocks from Start on; nothing else is written. Program map:
// every block disabled, then each slot's data range enabled, no commit. Mark
// list {3, 0, 0, 0, 0, 3, 15} (16-bit bus: 1 for 3), used only with at most
// 512 main-area words per page; shortage line "... on DUT%d ".
#include "BBMgr_GenericMPF.h"

#include "ose.h"

namespace {

const char kFile[] = "..\\BBMgr_GenericMPF.cpp";

PartitionEngine::Config Layout(const char* file) {
  return {file, "QMP Partition ", 1, false, PartitionEngine::EXCL_ALL_OFF_RANGES_ON, PartitionEngine::WALK_SKIP,
          PartitionEngine::WORD_DUT};
}

}  // namespace

BBMgr_GenericMPF::BBMgr_GenericMPF(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                   u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                                   u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
                                   u32 dev_max_bytes, u32 bb_mark_offset)
    : BBMgr_GenericMPF(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                       die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset, kFile) {}

BBMgr_GenericMPF::BBMgr_GenericMPF(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                   u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                                   u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
                                   u32 dev_max_bytes, u32 bb_mark_offset, const char* file)
    : PartitionSlotScheme(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api,
                          width, die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset,
                          Layout(file)),
      m_file(file) {}

BBMgr_GenericMPF::~BBMgr_GenericMPF() { ose::dbgwrite("BBMgr_GenericMPF: dtor\n"); }

void BBMgr_GenericMPF::Initialize() {
  InitializeSlots();
  m_bb_mark_table.BuildFixed(*this, SpecialBBMarkList::FIXED_GENERIC_MPF, m_file);
}

int BBMgr_GenericMPF::HasSpecialBBmark() { return m_mainarea_sz_words <= 512 ? 1 : 0; }

BadBlockMgr* BBMgr_GenericMPF::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_GenericMPF>(p); }

BB_SCHEME_REGISTRATION("Generic Multiple Partition", kFile, 0x74, BBMgr_GenericMPF::Construct);
