// Layout and settings: BBMgr_Monahans_InternalECC_V2.h.
#include "BBMgr_Monahans_InternalECC_V2.h"

#include "BBMgr_Monahans.h"

namespace {

using R = RelocationScheme;
using Self = BBMgr_Monahans_InternalECC_V2;

constexpr int kOnChipEcc = 15;

void ReadBlockCount(R& scheme) {
  Self& self = static_cast<Self&>(scheme);
  u32 v = 0;
  if (scheme.m_prog_api_p->SpecialFeatureGet(Self::m_spec_func_omap_ecc_block_cnt, &v))
    self.m_omap_ecc_block_cnt = v;
}

void CodeOrFill(R& scheme, u8* page) {
  if (static_cast<s32>(static_cast<Self&>(scheme).m_omap_ecc_block_cnt) > 0)
    R::SixByteEcc(scheme, page);
  else
    R::InternalEccFill(scheme, page);
}

// Either pattern ends at spare byte 63 of a 2048-byte page.
constexpr R::Layout kLayout = {
    "BBMgr_Monahans_InternalECC_V2", "BBMgr_Monahans_InternalECC_V2", "MON: Number of Reserved blocks",
    R::Area::kNextBlock, false, false, ReadBlockCount, nullptr, CodeOrFill,
    R::kEccSpareFirst, R::kEccBytes, R::kEccBytes};

}  // namespace

BBMgr_Monahans_InternalECC_V2::BBMgr_Monahans_InternalECC_V2(u32 dev, u32 img, u32 ppb, u32 bad_max,
                                                             u32 main, u32 spare, FlashProgAPI* api,
                                                             u8 width, u32 ds, u32 dis, u32 de,
                                                             u32 die, u32 dmax, u32 mark_offset)
    : RelocationScheme(kLayout, dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die,
                       dmax, mark_offset) {}

BadBlockMgr* BBMgr_Monahans_InternalECC_V2::Construct(BB_SCHEME_PARAMS* p) {
  return ConstructInPool<BBMgr_Monahans_InternalECC_V2>(p);
}

int BBMgr_Monahans_InternalECC_V2::QueryExpOnChipECCState(int blk) {
  return static_cast<s32>(m_omap_ecc_block_cnt) > blk ? 0 : kOnChipEcc;
}

void BBMgr_Monahans_InternalECC_V2::ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* out,
                                                       unsigned char type) {
  ::ECC_Monahans_6BYTE(sector, out, type);
}

BB_SCHEME_REGISTRATION("Monahans with InternalECC V2", "BBMgr_Monahans_InternalECC_V2", 0xE9,
                       BBMgr_Monahans_InternalECC_V2::Construct);
