// "FlashFX Pro 3.0 with MarvelECC": the 6-byte spare ECC of its pages.
#pragma once

class BBMgrDatalight_v3MVECC {
 public:
  // The Monahans 6-byte code (ECC_Monahans_6BYTE of BBMgr_Monahans.h).
  static void ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* out, unsigned char type);
};
