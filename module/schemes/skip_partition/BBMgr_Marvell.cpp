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
  static SchemeLayout Layout() {
    return SixteenSlots(kFile, PartitionEngine::EXCL_GAP_RULE_NO_TAIL, PartitionEngine::WORD_DUT, MARK_GENERIC);
  }
  ~BBMgr_Marvell() override { ose::dbgwrite("BBMgr_Marvell: dtor\n"); }
};

BB_SCHEME_REGISTRATION("Marvell File System", kFile, 0x69, BBMgr_Marvell::Construct);
