// Layout and settings: BBMgr_GBBM22_VLKImageFormat.h.
#include "schemes/control_block/BBMgr_GBBM22_VLKImageFormat.h"

#include "schemes/control_block/BBMgr_GBBM22_VORN.h"

namespace {
constexpr ControlBlockScheme::Layout kLayout =
    BBMgr_GBBM22_VORN::FamilyLayout("BBMgr_GBBM22_VLKImageFormat", false);
}

BBMgr_GBBM22_VLKImageFormat::BBMgr_GBBM22_VLKImageFormat(u32 dev, u32 img, u32 ppb, u32 bad_max,
                                                         u32 main, u32 spare, FlashProgAPI* api,
                                                         u8 width, u32 ds, u32 dis, u32 de,
                                                         u32 die, u32 dmax, u32 mark_offset)
    : ControlBlockScheme(kLayout, dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die,
                         dmax, mark_offset) {}

BadBlockMgr* BBMgr_GBBM22_VLKImageFormat::Construct(BB_SCHEME_PARAMS* p) {
  return ConstructInPool<BBMgr_GBBM22_VLKImageFormat>(p);
}

BB_SCHEME_REGISTRATION("GBBM v2.2 for VLK Image Format", "BBMgr_GBBM22_VLKImageFormat", 0x5F,
                       BBMgr_GBBM22_VLKImageFormat::Construct);
