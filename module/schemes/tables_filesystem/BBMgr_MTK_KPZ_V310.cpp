// "MTK KPZ/RN4/TB7 Style V310": its built pages are 528-byte sectors, each
// protected by a 4-bit BCH code over GF(2^13) (x^13 + x^4 + x^3 + x + 1,
// t = 4, 52 parity bits) of its 512 data bytes and spare bytes 0-7, bit 0 of
// each byte first; the parity goes to spare bytes 8-13 and the low four
// bits of 14, not complemented. This unit holds the code.
#include "BBMgr_MTK_KPZ_V310.h"

#include "BinaryRemainder.h"

namespace {

// Message bits from bit 0 of each byte: a reflected register.
const BinaryRemainder<1>& Encoder() {
  static const BinaryGaloisField field(13, 0x201B);
  static const BinaryRemainder<1> enc(BinaryGenerator(field, ExponentsUpTo(8)), true);
  return enc;
}

constexpr u32 kParityAt = 520;

}  // namespace

bool BBMgr_MTK_KPZ_V310::BCHECC_Init() { return Encoder().Degree() == kParityBits; }

u64 BBMgr_MTK_KPZ_V310::bch_encoder_hw(const unsigned char* message) {
  const BinaryRemainder<1>& enc = Encoder();
  BinaryRemainder<1>::Register r;
  enc.Feed(r, message, kMessageBytes);
  return enc.Remainder(r).w[0];
}

void BBMgr_MTK_KPZ_V310::BCHECC_Encode(const unsigned char* message, unsigned char* parity) {
  const u64 r = bch_encoder_hw(message);
  for (u32 i = 0; i < 7; ++i) parity[i] = 0;
  // r_(51 - k) continues the message's bit order: bit k mod 8 of byte k / 8.
  for (u32 k = 0; k < kParityBits; ++k)
    parity[k / 8] = static_cast<unsigned char>(parity[k / 8] | (r >> (kParityBits - 1 - k) & 1) << (k % 8));
}

void BBMgr_MTK_KPZ_V310::make_ecc_512_4bit_v31(unsigned char* sector) {
  BCHECC_Init();
  unsigned char parity[7];
  BCHECC_Encode(sector, parity);
  for (u32 i = 0; i < 6; ++i) sector[kParityAt + i] = parity[i];
  sector[kParityAt + 6] = static_cast<unsigned char>((sector[kParityAt + 6] & 0xF0) | (parity[6] & 0x0F));
  BCHECC_DeInit();
}
