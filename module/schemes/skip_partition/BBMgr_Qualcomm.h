// "Qualcomm MSM6100 style" (ID 0x06): the skip scheme under its own name,
// with nothing to do on new image data. Base of the partition-slot schemes
// and the two-part EFS schemes.
#pragma once

#include "BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip {
 public:
  // The 14 arguments of BadBlockMgr, passed on to BBMgr_Skip.
  using BBMgr_Skip::BBMgr_Skip;
  void NewImageDataNotify() override;
  ~BBMgr_Qualcomm() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
