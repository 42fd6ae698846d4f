// "Qualcomm Multiple Partition style" (ID 0x1A). Settings: "QMP Partition N
// Start", "... End", "... Length" for N = 1 to 16, all required (Start
// 0xFFFFFFFF = slot unused); the mark settings "Special BB Mark Valid", "Bad
// Block Marker Offset", "Bad Block Mark Masks". On the device: per socket,
// slot N's image blocks Start to Start + Length - 1 go onto the slot's good
// blocks from Start on; nothing else is written. The program map loses every
// block outside the slots' data (gap rule, descending, 16 commits). Mark list
// of one entry per spare byte, always used; shortage line "... on SKT %d ".
#include "BBMgr_QualcommMPF.h"

#include "ose.h"

PartitionSlotScheme::SchemeLayout BBMgr_QualcommMPF::Layout(const char* file) {
  return SixteenSlots(file, PartitionEngine::EXCL_GAP_RULE, PartitionEngine::WORD_SKT, MARK_SETTINGS_SPARE_BYTES);
}

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() { ose::dbgwrite("BBMgr_QualcommMPF: dtor\n"); }

BB_SCHEME_REGISTRATION("Qualcomm Multiple Partition style", BBMgr_QualcommMPF::kFile, 0x1A,
                       BBMgr_QualcommMPF::Construct);
