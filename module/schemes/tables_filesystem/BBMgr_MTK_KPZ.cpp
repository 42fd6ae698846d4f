// MTK KPZ/RN4/TB7 Style: its metadata pages carry, in the spare area, the
// Hamming codes of the MTK FTL (layout 1: 4 bytes per 512-byte sector;
// layout 2: 3 bytes per 256 bytes and 2 over the spare bytes before them).
// This unit holds those codes; the MTK FTL engine computes them.
#include "BBMgr_MTK_KPZ.h"

#include "MtkFtl.h"

void BBMgr_MTK_KPZ::GetECCVal(const unsigned char* sector, unsigned char* ecc) { mtk_ftl::GetECCVal(sector, ecc); }

void BBMgr_MTK_KPZ::make_ecc_256_ECC2(unsigned char* ecc, const unsigned char* data) { mtk_ftl::Ecc256(ecc, data); }

void BBMgr_MTK_KPZ::make_ecc_8_ECC2(unsigned char* ecc, const unsigned char* data) { mtk_ftl::Ecc8(ecc, data); }
