// Layout and settings: BBMgr_Monahans_AtmelECC.h.
#include "BBMgr_Monahans_AtmelECC.h"

#include "LineParity.h"

namespace {

using R = RelocationScheme;
using Self = BBMgr_Monahans_AtmelECC;

constexpr u32 kHalfBytes = 256;
constexpr u32 kPairBit = 1u << 3;  // address bit 3: the byte's place in its pair

void Pack(const line_parity::Parities& lp, unsigned char* out) {
  const u32 pairs = ~lp.Pairs();
  out[0] = static_cast<unsigned char>(pairs >> 14);
  out[1] = static_cast<unsigned char>(pairs >> 6);
  out[2] = static_cast<unsigned char>((pairs & 0x3F) << 2 | 3);
}

void ReadByteSwap(R& scheme) {
  Self& self = static_cast<Self&>(scheme);
  u32 v = 0;
  self.m_ecc_byte_swap = 0;
  if (scheme.m_prog_api_p->SpecialFeatureGet(Self::m_spec_func_byte_swap, &v) && v != 0)
    self.m_ecc_byte_swap = 1;
}

void AtmelCodes(R& scheme, u8* page) {
  const Self& self = static_cast<const Self&>(scheme);
  const u32 sectors = scheme.m_mainarea_sz_bytes / R::kSectorBytes;
  for (u32 k = 0; k < sectors; ++k) {
    u8 code[6];
    Self::ECC_Monahans_2_3BByte(page + R::kSectorBytes * k, code);
    scheme.StoreSpareWords(page, R::kEccSpareFirst + 6 * k, code, 6, self.m_ecc_byte_swap != 0);
  }
}

constexpr R::Layout kLayout = {
    "BBMgr_Monahans_AtmelECC", "BBMgr_Monahans_AtmelECC", "MON: Number of Reserved blocks",
    R::Area::kNextBlock, false, false, nullptr, ReadByteSwap, AtmelCodes,
    R::kEccSpareFirst, R::kEccBytes, R::kEccBytes};

}  // namespace

BBMgr_Monahans_AtmelECC::BBMgr_Monahans_AtmelECC(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main,
                                                 u32 spare, FlashProgAPI* api, u8 width, u32 ds,
                                                 u32 dis, u32 de, u32 die, u32 dmax, u32 mark_offset)
    : RelocationScheme(kLayout, dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die,
                       dmax, mark_offset) {}

BadBlockMgr* BBMgr_Monahans_AtmelECC::Construct(BB_SCHEME_PARAMS* p) {
  return ConstructInPool<BBMgr_Monahans_AtmelECC>(p);
}

void BBMgr_Monahans_AtmelECC::Compute256(const unsigned char* block, unsigned char* out) {
  Pack(line_parity::OfBytes(block, kHalfBytes), out);
}

void BBMgr_Monahans_AtmelECC::Byte256Swap(unsigned char* block) {
  for (u32 i = 0; i < kHalfBytes; i += 2) {
    const unsigned char a = block[i];
    block[i] = block[i + 1];
    block[i + 1] = a;
  }
}

void BBMgr_Monahans_AtmelECC::ECC_Monahans_2_3BByte(const unsigned char* sector, unsigned char* out) {
  // Exchanging the bytes of each pair flips address bit 3 of every bit: the
  // swapped half's P3 is the half's Q3 and its Q3 the P3, all else stays.
  for (u32 h = 0; h < 2; ++h) {
    line_parity::Parities lp = line_parity::OfBytes(sector + kHalfBytes * h, kHalfBytes);
    const u32 differ = (lp.p ^ lp.q) & kPairBit;
    lp.p ^= differ;
    lp.q ^= differ;
    Pack(lp, out + 3 * h);
  }
}

BB_SCHEME_REGISTRATION("Monahans with AtmelECC", "BBMgr_Monahans_AtmelECC", 0xC9,
                       BBMgr_Monahans_AtmelECC::Construct);
