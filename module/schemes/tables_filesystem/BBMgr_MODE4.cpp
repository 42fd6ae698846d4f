// "Brevander Mode4 style" (ID 0x35): skip, with a table block on each
// socket's first good block in front of the image; every page of it lists
// the socket's bad blocks after "NAND128MMODE4" (count n + 1 in one byte
// at 16, entries from byte 19). Reads "device blocks offset" (k > 0: no
// table block, the image from good block k + 1).
#include "ModeTableSkip.h"

namespace {

const ModeTableTraits kMode4 = {"NAND128MMODE4", 1, 19, false, "BBMgr_MODE4: dtor\n", "BBMgr_MODE4"};

}  // namespace

class BBMgr_MODE4 : public ModeTableSkip {
 public:
  // The 14 arguments of BadBlockMgr, after the style.
  template <class... Args>
  explicit BBMgr_MODE4(Args... args) : ModeTableSkip(kMode4, args...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_MODE4>(p); }
};

BB_SCHEME_REGISTRATION("Brevander Mode4 style", "BBMgr_MODE4", 0x35, BBMgr_MODE4::Construct);
