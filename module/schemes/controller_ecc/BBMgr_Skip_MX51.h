// "Skip_MX51": the BCH code of its 538-byte sectors.
#pragma once

class BBMgr_Skip_MX51 {
 public:
  // Parity of the 524 bytes at data (sector bytes 0-523) into ecc[0..15]:
  // 14 code bytes and 00 00 (the BCH code word of Mx51Bch.h with t = 8).
  static void ECC_Skip_MX51_14BYTE(const unsigned char* data, unsigned char* ecc);
};
