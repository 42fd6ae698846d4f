// "Generic MPF NFC BBT ECC": the NFC spare code of its table sectors.
#pragma once

class BBMgr_GMPF_NFC_IMX35_BBT {
 public:
  // The nine inverted Reed-Solomon parity bytes of the sector whose message
  // starts at page[offset] (0 for a page's first 528-byte sector, 528 for
  // its second) into out9[0..8]. It reads 520 bytes: bits 0-5 of the
  // inverted byte page[offset + 519] enter the last symbol, so the result is
  // calc_ecc's only while that byte is 0xFF; callers keep it so.
  static void ComputeNFC_ECC_IMX35(unsigned char* page, unsigned char* out9, int offset);
};
