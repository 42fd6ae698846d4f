// "Infinion Multiple Partitions style" (ID 0x88): the Qualcomm partition
// scheme read from "IMP Partition N Start", "... End", "... Length" (N 1-16,
// required). On the device: per socket, each slot's image blocks on the
// slot's good blocks from Start on; nothing else is written. Program map cut
// by the gap rule, 16 commits. Mark list of 55 entries, spare bytes 0, 52
// and 53 marked (16-bit bus: words 0, 26 and 27), used above 512 main-area
// words per page.
#include "PartitionSlotScheme.h"
#include "ose.h"

namespace {
const char kFile[] = "..\\BBMgr_InfinionMPF.cpp";
}

class BBMgr_InfinionMPF : public PartitionSchemeOf<BBMgr_InfinionMPF> {
 public:
  using PartitionSchemeOf::PartitionSchemeOf;
  static SchemeLayout Layout() {
    return SixteenSlots(kFile, PartitionEngine::EXCL_GAP_RULE, PartitionEngine::WORD_DUT, MARK_INFINION,
                        USE_ABOVE_512_MAIN_WORDS, "IMP Partition ");
  }
  ~BBMgr_InfinionMPF() override { ose::dbgwrite("BBMgr_InfinionMPF: dtor\n"); }
};

BB_SCHEME_REGISTRATION("Infinion Multiple Partitions style", kFile, 0x88, BBMgr_InfinionMPF::Construct);
