// "Generic MPF NFC_IMX_ECC & BBT": the i.MX NFC Hamming codes of its table
// page, those of BBMgr_Skip_MX31.
#pragma once

class BBMgr_GMPF_NFC_IMX_ECC_BBT {
 public:
  static void parity_code(unsigned char b, unsigned long* out);
  static unsigned long make_ecc_512byte(unsigned char* sector);
  static unsigned long make_ecc_3byte(unsigned char* spare);
};
