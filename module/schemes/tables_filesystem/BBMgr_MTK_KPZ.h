// "MTK KPZ/RN4/TB7 Style": the Hamming codes of its FTL pages, which the
// other MTK schemes call too.
#pragma once

class BBMgr_MTK_KPZ {
 public:
  // 4 bytes over a 512-byte sector: Q0-Q11, then P0-P11, little-endian.
  static void GetECCVal(const unsigned char* sector, unsigned char* ecc);
  // 3 inverted bytes over 256 bytes.
  static void make_ecc_256_ECC2(unsigned char* ecc, const unsigned char* data);
  // 2 inverted bytes over 8 spare bytes.
  static void make_ecc_8_ECC2(unsigned char* ecc, const unsigned char* data);
};
