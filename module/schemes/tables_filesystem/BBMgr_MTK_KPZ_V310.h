// "MTK KPZ/RN4/TB7 Style V310": the 4-bit BCH code of its 528-byte device
// sectors (this unit holds the code; it registers no scheme yet).
#pragma once

#include "types.h"

class BBMgr_MTK_KPZ_V310 {
 public:
  static constexpr u32 kSectorBytes = 528;
  static constexpr u32 kMessageBytes = 520;  // 512 data bytes and spare bytes 0-7
  static constexpr u32 kParityBits = 52;

  // The parity of one sector placed in its spare bytes 8-13 and the low four
  // bits of 14 (r_51 at bit 0 of spare byte 8 on); the other bits stay.
  static void make_ecc_512_4bit_v31(unsigned char* sector);

  // The encoder's tables are built once for the process: Init prepares
  // them, DeInit has nothing to release.
  static bool BCHECC_Init();
  static void BCHECC_DeInit() {}
  // The 52 parity bits of a 520-byte message, packed as they are placed
  // (7 bytes, the last one's high four bits zero).
  static void BCHECC_Encode(const unsigned char* message, unsigned char* parity);
  // r(x) = u(x) x^52 mod g(x), u_0 = bit 0 of message byte 0 the highest
  // power; bit i of the result = r_i.
  static u64 bch_encoder_hw(const unsigned char* message);
};
