// Layout and settings: BBMgr_GBBM22_VORN.h.
#include "schemes/control_block/BBMgr_GBBM22_VORN.h"

namespace {
constexpr ControlBlockScheme::Layout kLayout =
    BBMgr_GBBM22_VORN::FamilyLayout("BBMgr_GBBM22_VORN", true);
}

BBMgr_GBBM22_VORN::BBMgr_GBBM22_VORN(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare,
                                     FlashProgAPI* api, u8 width, u32 ds, u32 dis, u32 de, u32 die,
                                     u32 dmax, u32 mark_offset)
    : ControlBlockScheme(kLayout, dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die,
                         dmax, mark_offset) {}

BadBlockMgr* BBMgr_GBBM22_VORN::Construct(BB_SCHEME_PARAMS* p) {
  return ConstructInPool<BBMgr_GBBM22_VORN>(p);
}

BB_SCHEME_REGISTRATION("VORN GBBM v2.2", "BBMgr_GBBM22_VORN", 0x70, BBMgr_GBBM22_VORN::Construct);
