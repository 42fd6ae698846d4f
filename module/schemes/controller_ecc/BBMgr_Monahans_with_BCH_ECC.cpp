// Layout and settings: BBMgr_Monahans_with_BCH_ECC.h.
#include "BBMgr_Monahans_with_BCH_ECC.h"

void CalBootRomEcc0(const unsigned char* data, unsigned char* parity) { CalBootRomEcc(data, parity); }

namespace {

using R = RelocationScheme;

void BchParity(R& scheme, u8* page) { scheme.StoreBchParity(page, CalBootRomEcc0); }

constexpr R::Layout kLayout = {
    "BBMgr_Monahans_with_BCH_ECC", "BBMgr_Monahans_with_BCH_ECC", "MON: Number of Reserved blocks",
    R::Area::kNextBlock, true, false, nullptr, nullptr, BchParity,
    R::kBchSpareFirst, 0, R::kBchParityBytes};

}  // namespace

BBMgr_Monahans_with_BCH_ECC::BBMgr_Monahans_with_BCH_ECC(u32 dev, u32 img, u32 ppb, u32 bad_max,
                                                         u32 main, u32 spare, FlashProgAPI* api,
                                                         u8 width, u32 ds, u32 dis, u32 de, u32 die,
                                                         u32 dmax, u32 mark_offset)
    : RelocationScheme(kLayout, dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die,
                       dmax, mark_offset) {}

BadBlockMgr* BBMgr_Monahans_with_BCH_ECC::Construct(BB_SCHEME_PARAMS* p) {
  return ConstructInPool<BBMgr_Monahans_with_BCH_ECC>(p);
}

BB_SCHEME_REGISTRATION("Monahans with BCH ECC", "BBMgr_Monahans_with_BCH_ECC", 0xF8,
                       BBMgr_Monahans_with_BCH_ECC::Construct);
