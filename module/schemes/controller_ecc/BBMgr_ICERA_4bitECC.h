// "BBM ICERA 4bit ECC": the BCH code of its 528-byte fragments.
#pragma once

class BBMgr_ICERA_4bitECC {
 public:
  // 52-bit parity of a fragment of len bytes handed as 32-bit words, each the
  // little-endian reading of four fragment bytes: bits enter from bit 0 to
  // bit 31 of each word, len * 8 bits rounded up to whole words, cut to 8139
  // bits (the longest message of the code). out[0] = register bits 0-31,
  // out[1] = bits 32-51. A len of 0 or below gives 0, 0.
  static void CalculateParity(unsigned int* words, int len, unsigned int* out);
};
