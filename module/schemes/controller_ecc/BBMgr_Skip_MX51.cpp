// Skip_MX51 sectors: 4096 + 224-byte pages as eight 538-byte sectors, each
// with the 14-byte BCH code of its bytes 0-523 at bytes 524-537 (t = 8 over
// GF(2^13)); an erased sector carries an erased code.
#include "BBMgr_Skip_MX51.h"

#include "Mx51Bch.h"

void BBMgr_Skip_MX51::ECC_Skip_MX51_14BYTE(const unsigned char* data, unsigned char* ecc) {
  mx51_bch::Parity8(data, 524, ecc);
}
