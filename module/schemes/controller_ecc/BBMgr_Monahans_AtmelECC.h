// "Monahans with AtmelECC" (ID 0xC9): the relocation and NR page of "Monahans
// BBM" (BBMgr_Monahans.h, same settings and checks); with "Spare area"
// nonzero, spare bytes 40 + 6k to 45 + 6k of the NR page hold two 3-byte
// 256-byte Hamming codes of main sector k (ECC_Monahans_2_3BByte). On 16-bit
// devices bus word 20 + 3k holds code byte 0 in its low byte and byte 1 in
// its high byte (and so on); "ECC Byte Swap Enable" nonzero puts byte 0 in
// the high byte instead. 8-bit devices ignore that setting.
#pragma once

#include "RelocationScheme.h"

class BBMgr_Monahans_AtmelECC : public RelocationScheme {
 public:
  static constexpr const char* m_spec_func_byte_swap = "ECC Byte Swap Enable";

  BBMgr_Monahans_AtmelECC(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare,
                          FlashProgAPI* api, u8 width, u32 ds, u32 dis, u32 de, u32 die, u32 dmax,
                          u32 mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  // The 3-byte code of a 256-byte block, from the line parities (j = 0-10),
  // every bit complemented, bits 7 to 0:
  //   out[0]  ~P10 ~Q10 ~P9 ~Q9 ~P8 ~Q8 ~P7 ~Q7
  //   out[1]  ~P6  ~Q6  ~P5 ~Q5 ~P4 ~Q4 ~P3 ~Q3
  //   out[2]  ~P2  ~Q2  ~P1 ~Q1 ~P0 ~Q0  1   1
  static void Compute256(const unsigned char* block, unsigned char* out);
  // Exchanges bytes 2i and 2i + 1 of a 256-byte block, i = 0 to 127.
  static void Byte256Swap(unsigned char* block);
  // Six bytes: Compute256 of each 256-byte half of the sector with its byte
  // pairs exchanged, half 0 first. The sector is left as it is.
  static void ECC_Monahans_2_3BByte(const unsigned char* sector, unsigned char* out);

  u8 m_ecc_byte_swap = 0;
};
