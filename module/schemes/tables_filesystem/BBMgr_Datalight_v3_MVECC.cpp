// FlashFX Pro 3.0 with MarvelECC: the pages it builds carry the 6-byte
// Monahans ECC of each 512-byte sector in their spare area; this unit holds
// that code.
#include "BBMgr_Datalight_v3_MVECC.h"

#include "schemes/controller_ecc/BBMgr_Monahans.h"

void BBMgrDatalight_v3MVECC::ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* out,
                                                unsigned char type) {
  ::ECC_Monahans_6BYTE(sector, out, type);
}
