// "Monahans with InternalECC V2": the 6-byte spare ECC of its NR page.
#pragma once

class BBMgr_Monahans_InternalECC_V2 {
 public:
  // The Monahans 6-byte code (ECC_Monahans_6BYTE of BBMgr_Monahans.h).
  static void ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* out, unsigned char type);
};
