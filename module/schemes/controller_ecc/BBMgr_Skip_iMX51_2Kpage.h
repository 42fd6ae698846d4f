// "Skip_iMX51_2Kpage": the BCH code of its table chunks.
#pragma once

class BBMgr_Skip_iMX51_2Kpage {
 public:
  // Parity of the 520 bytes at data into ecc[0..7] (the BCH code word of
  // Mx51Bch.h with t = 4).
  static void ECC_Skip_iMX51_8BYTE(const unsigned char* data, unsigned char* ecc);
};
