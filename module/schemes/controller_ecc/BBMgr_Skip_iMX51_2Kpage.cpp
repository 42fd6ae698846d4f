// Skip_iMX51_2Kpage table chunks: 512 bytes of table, the pattern 01 FF FF FF
// at bytes 512-519 and the 8-byte BCH code of bytes 0-519 at 520-527 (t = 4
// over GF(2^13)); 520 erased bytes give eight bytes FF.
#include "BBMgr_Skip_iMX51_2Kpage.h"

#include "Mx51Bch.h"

void BBMgr_Skip_iMX51_2Kpage::ECC_Skip_iMX51_8BYTE(const unsigned char* data, unsigned char* ecc) {
  mx51_bch::Parity4(data, 520, ecc);
}
