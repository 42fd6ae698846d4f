// "Pentrel Multiple Partition style" (ID 0xBE): the Qualcomm partition
// scheme with a 64-entry mark list. Settings "QMP Partition N Start", "...
// End", "... Length" (N 1-16, required), and "Special BB Mark Valid", "Bad
// Block Marker Offset", "Bad Block Mark Masks". On the device: per socket,
// each slot's image blocks on the slot's good blocks from Start on; nothing
// else is written. Program map cut by the gap rule, 16 commits.
#include "PartitionSlotScheme.h"
#include "ose.h"

namespace {
const char kFile[] = "..\\BBMgr_PentrelMPF.cpp";
}

class BBMgr_PentrelMPF : public PartitionSchemeOf<BBMgr_PentrelMPF> {
 public:
  using PartitionSchemeOf::PartitionSchemeOf;
  static SchemeLayout Layout() {
    return SixteenSlots(kFile, PartitionEngine::EXCL_GAP_RULE, PartitionEngine::WORD_DUT, MARK_SETTINGS_64);
  }
  ~BBMgr_PentrelMPF() override { ose::dbgwrite("BBMgr_PentrelMPF: dtor\n"); }
};

BB_SCHEME_REGISTRATION("Pentrel Multiple Partition style", kFile, 0xBE, BBMgr_PentrelMPF::Construct);
