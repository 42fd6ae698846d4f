// "Marvell File System" (ID 0x69): the Qualcomm partition scheme whose gap
// rule leaves the blocks behind slot 16's data enabled, without commits.
// Settings "QMP Partition N Start", "... End", "... Length" (N 1-16,
// required). On the device: per socket, each slot's image blocks on the
// slot's good blocks from Start on; nothing else is written. Mark list
// {3, 0, 0, 0, 0, 3, 15} (16-bit bus: 1 for 3), always used.
#include "PartitionSlotScheme.h"
#include "ose.h"

namespace {
const char kFile[] = "..\\BBMgr_Marvell.cpp";
}

class BBMgr_Marvell : public PartitionSchemeOf<BBMgr_Marvell> {
 public:
  using PartitionSchemeOf::PartitionSchemeOf;
  static PartitionEngine::Config Layout() {
    return {kFile, "QMP Partition ", 1, false, PartitionEngine::EXCL_GAP_RULE_NO_TAIL, PartitionEngine::WALK_SKIP,
            PartitionEngine::WORD_DUT};
  }
  void Initialize() override {
    InitializeSlots();
    m_bb_mark_table.BuildFixed(*this, SpecialBBMarkList::FIXED_GENERIC_MPF, kFile);
  }
  int HasSpecialBBmark() override { return 1; }
  ~BBMgr_Marvell() override { ose::dbgwrite("BBMgr_Marvell: dtor\n"); }
};

BB_SCHEME_REGISTRATION("Marvell File System", kFile, 0x69, BBMgr_Marvell::Construct);
