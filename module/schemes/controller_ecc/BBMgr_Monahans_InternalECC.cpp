// Layout and settings: BBMgr_Monahans_InternalECC.h.
#include "BBMgr_Monahans_InternalECC.h"

namespace {

using R = RelocationScheme;

constexpr int kOnChipEcc = 15;

constexpr R::Layout kLayout = {
    "BBMgr_Monahans_InternalECC", "BBMgr_Monahans_InternalECC", "MON: Number of Reserved blocks",
    R::Area::kNextBlock, false, false, nullptr, nullptr, R::InternalEccFill,
    R::kFillFirst, R::kFillStride, R::kFillBytes};

}  // namespace

BBMgr_Monahans_InternalECC::BBMgr_Monahans_InternalECC(u32 dev, u32 img, u32 ppb, u32 bad_max,
                                                       u32 main, u32 spare, FlashProgAPI* api,
                                                       u8 width, u32 ds, u32 dis, u32 de, u32 die,
                                                       u32 dmax, u32 mark_offset)
    : RelocationScheme(kLayout, dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die,
                       dmax, mark_offset) {}

BadBlockMgr* BBMgr_Monahans_InternalECC::Construct(BB_SCHEME_PARAMS* p) {
  return ConstructInPool<BBMgr_Monahans_InternalECC>(p);
}

int BBMgr_Monahans_InternalECC::QueryExpOnChipECCState(int) { return kOnChipEcc; }

BB_SCHEME_REGISTRATION("Monahans with InternalECC", "BBMgr_Monahans_InternalECC", 0xE6,
                       BBMgr_Monahans_InternalECC::Construct);
