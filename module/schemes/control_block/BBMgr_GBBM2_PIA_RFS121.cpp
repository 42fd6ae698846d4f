// Layout and settings: BBMgr_GBBM2_PIA_RFS121.h.
#include "schemes/control_block/BBMgr_GBBM2_PIA_RFS121.h"

namespace {

void ChunkCode(const ControlBlockScheme&, const u8* sector, u8* out) {
  BBMgr_GBBM2_PIA_RFS121::GetECC(sector, out);
}

constexpr ControlBlockScheme::Layout MakeLayout() {
  using S = ControlBlockScheme;
  S::Layout l{};
  l.file = "BBMgr_GBBM2_PIA_RFS121";
  l.controlBlocks = 6;
  l.lockpchdNamesOwn = true;
  l.mapSectors = 1;
  l.partitions = S::Partitions::kUntilMissing;
  l.xsrVersion = 0x00011000;
  l.epia = false;
  l.chunk = S::ChunkCode::kOwnCode;
  l.code = ChunkCode;
  l.workSpace = false;
  l.rebuildAtFirstPage = false;
  l.enableSlots = true;
  l.readsControlSlots = true;
  l.image = S::ImageInBlocks::kNone;
  S::Lines& n = l.lines;
  n.unlocked = 328, n.rbaCount1 = 331, n.rbaStart = 380, n.rbaCount2 = 383, n.ubaStart = 388;
  n.imgDev = 408, n.ubaDev = 411, n.rbaDev = 414, n.rbaEnd = 425, n.ubaInRba = 429;
  n.unlockedLow = 432, n.unlockedInRba = 435;
  n.partId = 617, n.partAttr = 618, n.partStart = 619, n.partLength = 620, n.partFormat = 828;
  n.buildUnderDev = 1132, n.buildNotDefined = 1136, n.overflow = 1268, n.notSpecial = 1428;
  n.pageRange = 1819, n.pageSlot = 1835, n.pageUnderDev = 2312, n.pageNotDefined = 2316;
  n.transRange = 2346, n.transSlot = 2356, n.effective = 2395;
  return l;
}

constexpr ControlBlockScheme::Layout kLayout = MakeLayout();

}  // namespace

BBMgr_GBBM2_PIA_RFS121::BBMgr_GBBM2_PIA_RFS121(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main,
                                               u32 spare, FlashProgAPI* api, u8 width, u32 ds,
                                               u32 dis, u32 de, u32 die, u32 dmax, u32 mark_offset)
    : ControlBlockScheme(kLayout, dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die,
                         dmax, mark_offset) {}

BadBlockMgr* BBMgr_GBBM2_PIA_RFS121::Construct(BB_SCHEME_PARAMS* p) {
  return ConstructInPool<BBMgr_GBBM2_PIA_RFS121>(p);
}

void BBMgr_GBBM2_PIA_RFS121::GetECC(const u8* sector, u8* out) {
  const bool odd = InvertedPairs(sector, 3, out);
  out[3] = odd ? 0xA0 : 0xF0;
}

BB_SCHEME_REGISTRATION("Samsung GBBM2.2 For PIA File", "BBMgr_GBBM2_PIA_RFS121", 0x4D,
                       BBMgr_GBBM2_PIA_RFS121::Construct);
