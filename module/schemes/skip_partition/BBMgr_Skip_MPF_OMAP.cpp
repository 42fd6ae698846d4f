// "Qualcomm Multiple Partition style" (ID 0xD9): the Qualcomm partition
// scheme with a mark list sized by the page's main area. Settings "QMP
// Partition N Start", "... End", "... Length" (N 1-16, required), and
// "Special BB Mark Valid", "Bad Block Marker Offset", "Bad Block Mark Masks".
// On the device: per socket, each slot's image blocks on the slot's good
// blocks from Start on; nothing else is written. Program map cut by the gap
// rule, 16 commits. Mark list of 16, 64 or 224 entries for main areas of
// 512, 2048 or 4096 bytes (one per spare byte otherwise), always used.
#include "PartitionSlotScheme.h"
#include "ose.h"

namespace {
const char kFile[] = "..\\BBMgr_Skip_MPF_OMAP.cpp";
}

class BBMgr_Skip_MPF_OMAP : public PartitionSchemeOf<BBMgr_Skip_MPF_OMAP> {
 public:
  using PartitionSchemeOf::PartitionSchemeOf;
  static SchemeLayout Layout() {
    return SixteenSlots(kFile, PartitionEngine::EXCL_GAP_RULE, PartitionEngine::WORD_SKT, MARK_SETTINGS_MAIN_BYTES);
  }
  ~BBMgr_Skip_MPF_OMAP() override { ose::dbgwrite("BBMgr_Skip_MPF_OMAP: dtor\n"); }
};

BB_SCHEME_REGISTRATION("Qualcomm Multiple Partition style", kFile, 0xD9, BBMgr_Skip_MPF_OMAP::Construct);
