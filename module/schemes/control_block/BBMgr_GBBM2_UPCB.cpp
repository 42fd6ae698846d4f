// Layout and settings: BBMgr_GBBM2_UPCB.h.
#include "schemes/control_block/BBMgr_GBBM2_UPCB.h"

#include "schemes/control_block/BBMgr_GBBM2.h"

namespace {

constexpr ControlBlockScheme::Layout MakeLayout() {
  using S = ControlBlockScheme;
  S::Layout l = BBMgr_GBBM2::FamilyLayout("BBMgr_GBBM2_UPCB");
  // The enable range runs from the read end to the program end, both K + 3.
  l.enableSlots = false;
  l.readsControlSlots = true;
  l.oneByteSpare16 = true;
  l.image = S::ImageInBlocks::kUpcbsAndLpcb;
  l.lpcbLocationName = BBMgr_GBBM2_UPCB::m_LPCB_location_str;
  S::Lines& n = l.lines;
  n.unlocked = 355, n.rbaCount1 = 358, n.rbaStart = 416, n.rbaCount2 = 419, n.ubaStart = 424;
  n.osStart = 429, n.osCount = 431, n.lpcbLocation = 440;
  n.imgDev = 463, n.ubaDev = 466, n.rbaDev = 469, n.rbaEnd = 480, n.ubaInRba = 484;
  n.unlockedLow = 487, n.unlockedInRba = 490;
  n.buildUnderDev = 1068, n.buildNotDefined = 1072, n.overflow = 1192, n.notSpecial = 1344;
  n.pageRange = 1502, n.pageSlot = 1518, n.pageUnderDev = 1738, n.pageNotDefined = 1742;
  n.extraRange = 1759, n.extraFetch = 1773;
  n.transRange = 1835, n.transSlot = 1845, n.effective = 1882;
  return l;
}

constexpr ControlBlockScheme::Layout kLayout = MakeLayout();

}  // namespace

BBMgr_GBBM2_UPCB::BBMgr_GBBM2_UPCB(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare,
                                   FlashProgAPI* api, u8 width, u32 ds, u32 dis, u32 de, u32 die,
                                   u32 dmax, u32 mark_offset)
    : ControlBlockScheme(kLayout, dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die,
                         dmax, mark_offset) {}

BadBlockMgr* BBMgr_GBBM2_UPCB::Construct(BB_SCHEME_PARAMS* p) {
  return ConstructInPool<BBMgr_GBBM2_UPCB>(p);
}

void BBMgr_GBBM2_UPCB::PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) {
  if (m_LPCB_Location == 1 && blk == m_data_blocks + 2) {
    data = ExtraPage(m_dev_blocks - 1, pg, win, true);
    return;
  }
  BadBlockMgr::PageDataGetRead(blk, pg, data, win);
}

void BBMgr_GBBM2_UPCB::PageDataGetExtra(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4],
                                        ImagePageInfo& win) {
  mode = DATA_GANG;
  u8* page = ExtraPage(blk, pg, win);
  for (int i = 0; i < kSockets; ++i) data[i] = page;
}

BB_SCHEME_REGISTRATION("Samsung GBBM2_UPCB", "BBMgr_GBBM2_UPCB", 0x1C, BBMgr_GBBM2_UPCB::Construct);
