// "Generic Multiple Partition" (ID 0x74): up to 16 partition slots from the
// "QMP Partition N ..." settings (N 1-16); per socket each slot's image
// blocks go onto the slot's good blocks; the program map is cleared and each
// slot's data range enabled again, without a commit. Base of "X-Loader Skip",
// "NFC MPF" and the other generic partition schemes.
#pragma once

#include "PartitionSlotScheme.h"

class BBMgr_GenericMPF : public PartitionSchemeOf<BBMgr_GenericMPF> {
 public:
  static constexpr const char* kFile = "..\\BBMgr_GenericMPF.cpp";

  using PartitionSchemeOf::PartitionSchemeOf;
  // The scheme's layout; a derived scheme's reports name its own unit.
  static SchemeLayout Layout(const char* file = kFile);
  ~BBMgr_GenericMPF() override;
};
