// "Qualcomm Multiple Partition style" (ID 0x1A). Settings: "QMP Partition N
// Start", "... End", "... Length" for N = 1 to 16, all required (Start
// 0xFFFFFFFF = slot unused); the mark settings "Special BB Mark Valid", "Bad
// Block Marker Offset", "Bad Block Mark Masks". On the device: per socket,
// slot N's image blocks Start to Start + Length - 1 go onto the slot's good
// blocks from Start on; nothing else is written. The program map loses every
// block outside the slots' data (gap rule, descending, 16 commits). Mark list
// of one entry per spare byte, shortage line "... on SKT %d ".
#include "BBMgr_QualcommMPF.h"

#include "ose.h"

namespace {

const char kFile[] = "..\\BBMgr_QualcommMPF.cpp";

PartitionEngine::Config Layout(const char* file) {
  return {file, "QMP Partition ", 1, false, PartitionEngine::EXCL_GAP_RULE, PartitionEngine::WALK_SKIP,
          PartitionEngine::WORD_SKT};
}

}  // namespace

BBMgr_QualcommMPF::BBMgr_QualcommMPF(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                     u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                                     u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
                                     u32 dev_max_bytes, u32 bb_mark_offset)
    : BBMgr_QualcommMPF(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                        die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset, kFile) {}

BBMgr_QualcommMPF::BBMgr_QualcommMPF(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                     u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                                     u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
                                     u32 dev_max_bytes, u32 bb_mark_offset, const char* file)
    : PartitionSlotScheme(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api,
                          width, die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset,
                          Layout(file)),
      m_file(file) {}

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() { ose::dbgwrite("BBMgr_QualcommMPF: dtor\n"); }

void BBMgr_QualcommMPF::Initialize() {
  InitializeSlots();
  m_bb_mark_table.BuildFromSettings(*this, SpecialBBMarkList::LEN_SPARE_BYTES, m_file);
}

int BBMgr_QualcommMPF::HasSpecialBBmark() { return 1; }

BadBlockMgr* BBMgr_QualcommMPF::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_QualcommMPF>(p); }

BB_SCHEME_REGISTRATION("Qualcomm Multiple Partition style", kFile, 0x1A, BBMgr_QualcommMPF::Construct);
