// "Monahans with BCH ECC": the boot-ROM BCH code of its NR page, the one of
// BBMgr_BootRom.h under the names this scheme uses.
#pragma once

#include "BBMgr_BootRom.h"

using BCH0 = BCH;

// CalBootRomEcc: the 30 parity bytes of the 2080 bytes at data.
void CalBootRomEcc0(const unsigned char* data, unsigned char* parity);
