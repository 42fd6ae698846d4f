// "Brevander Mode5 style" (ID 0x48): skip, with a table block on each
// socket's first good block in front of the image; every page of it lists
// the socket's bad blocks after "NAND002GMODE5" (count n + 1 as a
// little-endian u16 at 16, entries from byte 20). Reads "device blocks
// offset" (k > 0: no table block, the image from good block k + 1).
// Initialize enables the table block in the host's program and erase maps.
#include "ModeTableSkip.h"

namespace {

const ModeTableTraits kMode5 = {"NAND002GMODE5", 2, 20, true, "BBMgr_MODE5: dtor\n", "BBMgr_MODE5"};

}  // namespace

class BBMgr_MODE5 : public ModeTableSkip {
 public:
  // The 14 arguments of BadBlockMgr, after the style.
  template <class... Args>
  explicit BBMgr_MODE5(Args... args) : ModeTableSkip(kMode5, args...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_MODE5>(p); }
};

BB_SCHEME_REGISTRATION("Brevander Mode5 style", "BBMgr_MODE5", 0x48, BBMgr_MODE5::Construct);
