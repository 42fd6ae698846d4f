// "Skip with DPS": the i.MX NFC sector code of its descriptor page.
#pragma once

class BBMgr_Skip_DPS {
 public:
  // The 24-bit sector code of a sector given as 256 16-bit values, bit k of
  // value m at address 16 m + k: with value m = byte 2m + 256 x byte 2m+1 of
  // the sector, make_ecc_512byte of the sector's bytes.
  static unsigned long make_ecc_256word(unsigned short* words);
};
