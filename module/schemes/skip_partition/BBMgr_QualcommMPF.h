// "Qualcomm Multiple Partition style" (ID 0x1A): up to 16 partition slots
// from the "QMP Partition N ..." settings (N 1-16); per socket each slot's
// image blocks go onto the slot's good blocks; blocks outside every slot's
// data are cut from the program map by the gap rule, with a commit per slot.
// Base of the schemes that add their own mark detection.
#pragma once

#include "PartitionSlotScheme.h"

class BBMgr_QualcommMPF : public PartitionSchemeOf<BBMgr_QualcommMPF> {
 public:
  static constexpr const char* kFile = "..\\BBMgr_QualcommMPF.cpp";

  using PartitionSchemeOf::PartitionSchemeOf;
  // The scheme's layout; a derived scheme's reports name its own unit.
  static SchemeLayout Layout(const char* file = kFile);
  ~BBMgr_QualcommMPF() override;
};
