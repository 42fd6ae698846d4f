// Skip_MX31 sectors: each 512-byte sector of a descriptor page carries in
// its spare area the i.MX NFC Hamming codes, the 24-bit sector code at bytes
// 518-520 of the sector's 528 and the 10-bit code of spare bytes 512-514 at
// 521-522, least significant byte first; this unit holds those codes.
#include "BBMgr_Skip_MX31.h"

#include "NfcHamming.h"

void BBMgr_Skip_MX31::parity_code(unsigned char b, unsigned long* out) {
  unsigned long all = 0;
  for (int k = 0; k < 8; ++k) {
    out[k] = b >> k & 1u;
    all ^= out[k];
  }
  out[8] = all;
}

unsigned long BBMgr_Skip_MX31::make_ecc_512byte(unsigned char* sector) {
  return nfc_hamming::SectorCode(line_parity::OfBytes(sector, 512));
}

unsigned long BBMgr_Skip_MX31::make_ecc_3byte(unsigned char* spare) {
  return nfc_hamming::SpareCodeOf3(spare);
}
