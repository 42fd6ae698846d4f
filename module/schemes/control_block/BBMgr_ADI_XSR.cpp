// Layout and settings: BBMgr_ADI_XSR.h.
#include "schemes/control_block/BBMgr_ADI_XSR.h"

namespace {

void ChunkCode(const ControlBlockScheme& scheme, const u8* sector, u8* out) {
  static_cast<const BBMgr_ADI_XSR&>(scheme).GetECC(sector, out);
}

constexpr ControlBlockScheme::Layout MakeLayout() {
  using S = ControlBlockScheme;
  S::Layout l{};
  l.file = "BBMgr_ADI_XSR";
  l.controlBlocks = 6;
  l.lockpchdNamesOwn = false;
  l.mapSectors = 1;
  l.bootArea = true;
  l.partitions = S::Partitions::kUntilMissing;
  l.xsrVersion = 0x00010000;
  l.epia = false;
  l.chunk = S::ChunkCode::kOwnCode;
  l.code = ChunkCode;
  l.workSpace = false;
  l.rebuildAtFirstPage = false;
  l.readsControlSlots = true;
  l.image = S::ImageInBlocks::kNone;
  S::Lines& n = l.lines;
  n.unlocked = 277, n.rbaCount1 = 280, n.rbaStart = 324, n.rbaCount2 = 327, n.bootCode = 330;
  n.rbaMismatch = 344, n.imgDev = 348, n.rbaDev = 351, n.unlockedLow = 354;
  n.unlockedInRba = 357, n.bootCodeSize = 360, n.imgDevAgain = 375;
  n.partId = 399, n.partAttr = 401, n.partStart = 403, n.partLength = 405, n.partFormat = 698;
  n.buildUnderDev = 1016, n.buildNotDefined = 1020, n.overflow = 1147;
  n.pageRange = 1641, n.pageSlot = 1657, n.pageUnderDev = 2126, n.pageNotDefined = 2130;
  n.transRange = 2159, n.transSlot = 2201, n.effective = 2239;
  return l;
}

constexpr ControlBlockScheme::Layout kLayout = MakeLayout();

}  // namespace

BBMgr_ADI_XSR::BBMgr_ADI_XSR(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare,
                             FlashProgAPI* api, u8 width, u32 ds, u32 dis, u32 de, u32 die,
                             u32 dmax, u32 mark_offset)
    : ControlBlockScheme(kLayout, dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die,
                         dmax, mark_offset) {}

BadBlockMgr* BBMgr_ADI_XSR::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_ADI_XSR>(p); }

void BBMgr_ADI_XSR::GetECC(const u8* sector, u8* out) const {
  InvertedPairs(sector, m_dev_word_size == 2 ? 6 : 5, out);
}

BB_SCHEME_REGISTRATION("XSR with ADI solution", "BBMgr_ADI_XSR", 0xAC, BBMgr_ADI_XSR::Construct);
