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

PartitionSlotScheme::SchemeLayout BBMgr_GenericMPF::Layout(const char* file) {
  return SixteenSlots(file, PartitionEngine::EXCL_ALL_OFF_RANGES_ON, PartitionEngine::WORD_DUT, MARK_GENERIC,
                      USE_UP_TO_512_MAIN_WORDS);
}

BBMgr_GenericMPF::~BBMgr_GenericMPF() { ose::dbgwrite("BBMgr_GenericMPF: dtor\n"); }

BB_SCHEME_REGISTRATION("Generic Multiple Partition", BBMgr_GenericMPF::kFile, 0x74, BBMgr_GenericMPF::Construct);
