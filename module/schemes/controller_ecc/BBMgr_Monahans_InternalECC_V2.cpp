// Monahans with InternalECC V2: NR page spare bytes 40 + 6k to 45 + 6k carry
// the 6-byte Monahans ECC of main-area sector k when "OMAP ECC Block Cnt" is
// above 0; this unit holds that code.
#include "BBMgr_Monahans_InternalECC_V2.h"

#include "BBMgr_Monahans.h"

void BBMgr_Monahans_InternalECC_V2::ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* out,
                                                       unsigned char type) {
  ::ECC_Monahans_6BYTE(sector, out, type);
}
