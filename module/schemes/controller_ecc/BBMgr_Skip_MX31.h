// "Skip_MX31": the i.MX NFC Hamming codes of its sectors.
#pragma once

class BBMgr_Skip_MX31 {
 public:
  // out[k] = bit k of b (k = 0-7), out[8] = the XOR of the eight bits.
  static void parity_code(unsigned char b, unsigned long* out);
  // The 24-bit sector code of the 512 bytes at sector (NfcHamming.h);
  // stored least significant byte first.
  static unsigned long make_ecc_512byte(unsigned char* sector);
  // The 10-bit spare code of the 3 bytes at spare; stored as two bytes,
  // least significant first.
  static unsigned long make_ecc_3byte(unsigned char* spare);
};
