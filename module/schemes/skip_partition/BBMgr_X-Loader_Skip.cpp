// "X-Loader Skip" (ID 0x72): the generic partition scheme under its own
// entry. Settings "QMP Partition N Start", "... End", "... Length" (N 1-16,
// required). On the device: per socket, each slot's image blocks on the
// slot's good blocks from Start on; nothing else is written. Mark list
// {3, 0, 0, 0, 0, 3, 15}, used with at most 512 main-area words per page.
// The slots are the generic scheme's: its reports name the generic unit.
#include "BBMgr_GenericMPF.h"

class BBMgr_XLoader_Skip : public PartitionSchemeOf<BBMgr_XLoader_Skip, BBMgr_GenericMPF> {
 public:
  static constexpr const char* kFile = "..\\BBMgr_X-Loader_Skip.cpp";
  using PartitionSchemeOf::PartitionSchemeOf;
  static SchemeLayout Layout() { return BBMgr_GenericMPF::Layout(); }
  ~BBMgr_XLoader_Skip() override = default;
};

BB_SCHEME_REGISTRATION("X-Loader Skip", BBMgr_XLoader_Skip::kFile, 0x72, BBMgr_XLoader_Skip::Construct);
