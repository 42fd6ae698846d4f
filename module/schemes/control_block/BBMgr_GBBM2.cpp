// Layout and settings: BBMgr_GBBM2.h.
#include "schemes/control_block/BBMgr_GBBM2.h"

namespace {

constexpr ControlBlockScheme::Layout MakeLayout() {
  using S = ControlBlockScheme;
  S::Layout l = BBMgr_GBBM2::FamilyLayout("BBMgr_GBBM2");
  l.enableSlots = true;
  l.readsControlSlots = false;
  l.blankSpare16 = true;
  l.rejects2048Words = true;
  l.image = S::ImageInBlocks::kLpcb;
  S::Lines& n = l.lines;
  n.unlocked = 334, n.rbaCount1 = 337, n.rbaStart = 395, n.rbaCount2 = 398, n.ubaStart = 403;
  n.osStart = 408, n.osCount = 410;
  n.imgDev = 423, n.ubaDev = 426, n.rbaDev = 429, n.rbaEnd = 440, n.ubaInRba = 444;
  n.unlockedLow = 447, n.unlockedInRba = 450;
  n.buildUnderDev = 1039, n.buildNotDefined = 1043, n.notSpecial = 1315, n.overflow = 1163;
  n.pageRange = 1468, n.pageSlot = 1484, n.underDev2048 = 1678, n.pageUnderDev = 1682;
  n.pageNotDefined = 1686, n.transRange = 1715, n.transSlot = 1725, n.effective = 1762;
  return l;
}

constexpr ControlBlockScheme::Layout kLayout = MakeLayout();

}  // namespace

BBMgr_GBBM2::BBMgr_GBBM2(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare,
                         FlashProgAPI* api, u8 width, u32 ds, u32 dis, u32 de, u32 die, u32 dmax,
                         u32 mark_offset)
    : ControlBlockScheme(kLayout, dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die,
                         dmax, mark_offset) {}

BadBlockMgr* BBMgr_GBBM2::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_GBBM2>(p); }

BB_SCHEME_REGISTRATION("Samsung GBBM2", "BBMgr_GBBM2", 0x21, BBMgr_GBBM2::Construct);
