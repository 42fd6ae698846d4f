// "Zentaro Q740 0.4" (ID 0xB6): the data-offset partition scheme with slot 0
// written block for block. Settings as "Qualcomm Multiple Partition v2.1":
// "QMP Max Partitions", "QMP Data Offset", "QMP Partition N Start", "...
// End", "... Length" (N from 0, required), optional "BB Mark position". On the
// device: per socket, slot 0's image block l on device block l - O, none on a
// bad block; the image blocks of the slots from 1 on on their good blocks
// from Start - O on, every listed block passed over; nothing else is written.
// A listed bad block 7 fails the socket once per used slot from 1 on. Mark
// list of 64 entries, "BB Mark position" marked as an entry index on either
// bus, always used.
#include "PartitionSlotScheme.h"
#include "ose.h"

namespace {
const char kFile[] = "..\\BBMgr_XKT_Q740_04.cpp";
}

class BBMgr_XKT_Q740_04 : public PartitionSchemeOf<BBMgr_XKT_Q740_04> {
 public:
  using PartitionSchemeOf::PartitionSchemeOf;
  static SchemeLayout Layout() {
    return OffsetSlots(kFile, PartitionEngine::WALK_FIRST_SLOT_AS_IS, MARK_POSITION_AS_INDEX);
  }
  ~BBMgr_XKT_Q740_04() override { ose::dbgwrite("BBMgr_XKT_Q740_04: dtor\n"); }
};

BB_SCHEME_REGISTRATION("Zentaro Q740 0.4", kFile, 0xB6, BBMgr_XKT_Q740_04::Construct);
