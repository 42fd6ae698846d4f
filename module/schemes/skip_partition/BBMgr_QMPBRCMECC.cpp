// "QMP with BRCM ECC" (ID 0xE7): the Qualcomm partition scheme with its own
// debug lines; it writes no code of its own. Settings and layout as
// "Qualcomm Multiple Partition style": "QMP Partition N Start", "... End",
// "... Length" (N 1-16, required) and the mark settings; per socket each
// slot's image blocks on the slot's good blocks from Start on.
#include "schemes/skip_partition/BBMgr_QualcommMPF.h"
#include "ose.h"

class BBMgr_QMP_BRCM_ECC : public PartitionSchemeOf<BBMgr_QMP_BRCM_ECC, BBMgr_QualcommMPF> {
 public:
  static constexpr const char* kFile = "..\\BBMgr_QMPBRCMECC.cpp";

  static SchemeLayout Layout() { return BBMgr_QualcommMPF::Layout(kFile); }

  BBMgr_QMP_BRCM_ECC(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                     u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                     u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset)
      : PartitionSchemeOf(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                          die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset) {
    ose::dbgwrite("BBMgr_QMP_BRCM_ECC construct\n");
  }

  void Initialize() override {
    ose::dbgwrite("BBMgr_QMP_BRCM_ECC Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
  }

  ~BBMgr_QMP_BRCM_ECC() override { ose::dbgwrite("BBMgr_QMP_BRCM_ECC Destruct()\n"); }
};

BB_SCHEME_REGISTRATION("QMP with BRCM ECC", BBMgr_QMP_BRCM_ECC::kFile, 0xE7, BBMgr_QMP_BRCM_ECC::Construct);
