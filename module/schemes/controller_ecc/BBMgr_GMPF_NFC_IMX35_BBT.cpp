// Generic MPF NFC BBT ECC table sectors: 528 bytes each, 512 data bytes and
// 16 spare bytes, spare bytes 7-15 the i.MX NFC Reed-Solomon parity (GF(2^9),
// 4 symbols corrected) of the data and spare bytes 0-6; the table sector
// itself sets spare byte 7 (the byte after the message) to 0xFF first.
#include "BBMgr_GMPF_NFC_IMX35_BBT.h"

#include "ReedSolomon.h"

void BBMgr_GMPF_NFC_IMX35_BBT::ComputeNFC_ECC_IMX35(unsigned char* page, unsigned char* out9, int offset) {
  NfcSectorParity(page + offset, true, out9);
}
