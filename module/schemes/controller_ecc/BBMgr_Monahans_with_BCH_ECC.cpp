// Monahans with BCH ECC NR page: the Monahans NR page whose spare bytes 32 to
// 61 hold, in reverse order, the boot-ROM BCH parity of page bytes 0 to 2079
// (2048 main bytes and spare bytes 0 to 31, table and image bytes in place).
#include "BBMgr_Monahans_with_BCH_ECC.h"

void CalBootRomEcc0(const unsigned char* data, unsigned char* parity) { CalBootRomEcc(data, parity); }
