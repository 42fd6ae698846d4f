// Generic MPF NFC_IMX_ECC & BBT table page: the bitmap, the pattern at byte
// L (L = main words / 4), the 24-bit i.MX NFC Hamming code of bytes 0-511 at
// L + 6 .. L + 8 and the 10-bit code of bytes L .. L + 2 at L + 9 .. L + 10;
// the codes are the Skip_MX31 scheme's.
#include "BBMgr_GMPF_NFC_IMX_ECC_BBT.h"

#include "BBMgr_Skip_MX31.h"

void BBMgr_GMPF_NFC_IMX_ECC_BBT::parity_code(unsigned char b, unsigned long* out) {
  BBMgr_Skip_MX31::parity_code(b, out);
}

unsigned long BBMgr_GMPF_NFC_IMX_ECC_BBT::make_ecc_512byte(unsigned char* sector) {
  return BBMgr_Skip_MX31::make_ecc_512byte(sector);
}

unsigned long BBMgr_GMPF_NFC_IMX_ECC_BBT::make_ecc_3byte(unsigned char* spare) {
  return BBMgr_Skip_MX31::make_ecc_3byte(spare);
}
