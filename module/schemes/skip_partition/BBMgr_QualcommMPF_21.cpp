// "Qualcomm Multiple Partition v2.1" (ID 0x73): partition slots numbered from
// 0, as many as "QMP Max Partitions", behind a data offset of whole blocks.
// Settings, all required: "QMP Max Partitions", "QMP Data Offset" (bus words
// of the image, a multiple of one block's words, main and spare: O = offset /
// block words), "QMP Partition N Start", "... End", "... Length" (N = 0 to
// max - 1); optional "BB Mark position". On the device: per socket, image
// blocks Start + O to Start + O + Length - 1 of each slot on the slot's good
// blocks from Start on; image blocks below O are never written; nothing else
// is written. Program map: blocks below O and outside every slot's data
// disabled, one commit. Mark list of 64 entries, "BB Mark position" (bytes)
// marked, always used.
#include "PartitionSlotScheme.h"
#include "ose.h"

namespace {
const char kFile[] = "..\\BBMgr_QualcommMPF_21.cpp";
}

class BBMgr_QualcommMPF_21 : public PartitionSchemeOf<BBMgr_QualcommMPF_21> {
 public:
  using PartitionSchemeOf::PartitionSchemeOf;
  static SchemeLayout Layout() {
    return OffsetSlots(kFile, PartitionEngine::WALK_SKIP, MARK_POSITION);
  }
  ~BBMgr_QualcommMPF_21() override { ose::dbgwrite("BBMgr_QualcommMPF_21: dtor\n"); }
};

BB_SCHEME_REGISTRATION("Qualcomm Multiple Partition v2.1", kFile, 0x73, BBMgr_QualcommMPF_21::Construct);
