// "Skip With Monahans ECC" (ID 0xC0): per socket, image blocks go in order
// onto the good blocks; nothing is written beside the image (no code is
// computed); only the base settings are read.
#include "PlainSkip.h"
#include "ose.h"

class BBMgr_Skip_Monahans_ECC : public PlainSkipMgr {
 public:
  using PlainSkipMgr::PlainSkipMgr;
  ~BBMgr_Skip_Monahans_ECC() override { ose::dbgwrite("BBMgr_Skip_Monahans_ECC: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
    return ConstructInPool<BBMgr_Skip_Monahans_ECC>(p);
  }
};

BB_SCHEME_REGISTRATION("Skip With Monahans ECC", "BBMgr_Skip_Monahans_ECC.cpp", 0xC0,
                       BBMgr_Skip_Monahans_ECC::Construct);
