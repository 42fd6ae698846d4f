// "Marquent Navigation Skip" (ID 0x17): per socket, image blocks go in order
// onto the good blocks; nothing is written beside the image; only the base
// settings are read.
#include "PlainSkip.h"
#include "ose.h"

class BBMgr_Marquent_Nav_Skip : public PlainSkipMgr {
 public:
  using PlainSkipMgr::PlainSkipMgr;
  ~BBMgr_Marquent_Nav_Skip() override { ose::dbgwrite("BBMgr_Marquent_Nav_Skip: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
    return ConstructInPool<BBMgr_Marquent_Nav_Skip>(p);
  }
};

BB_SCHEME_REGISTRATION("Marquent Navigation Skip", "BBMgr_Marquent_Nav_Skip.cpp", 0x17,
                       BBMgr_Marquent_Nav_Skip::Construct);
