// "Qualcomm MSM6100 style" (ID 0x06): per socket, image block n goes onto the
// n-th good block, passing over the socket's listed bad blocks (the skip
// scheme). Writes nothing on the device beside the image; reads only the base
// settings ("Required good block area: Start block" / "Number of blocks",
// "Spare area").
#include "BBMgr_Qualcomm.h"

#include "ose.h"

void BBMgr_Qualcomm::NewImageDataNotify() {}

BBMgr_Qualcomm::~BBMgr_Qualcomm() { ose::dbgwrite("BBMgr_Qualcomm: dtor\n"); }

BadBlockMgr* BBMgr_Qualcomm::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Qualcomm>(p); }

BB_SCHEME_REGISTRATION("Qualcomm MSM6100 style", "..\\BBMgr_Qualcomm.cpp", 0x06, BBMgr_Qualcomm::Construct);
