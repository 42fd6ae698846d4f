// Layout and settings: BBMgr_Datalight_v3.h.
#include "BBMgr_Datalight_v3.h"

#include "LineParity.h"

namespace {

constexpr FlashFxMapScheme::Layout kLayout = {"BBMgrDatalight_v3", "BBMgr_Datalight_v3",
                                              FlashFxMapScheme::MapBuild::kPairSearch, true, true};

}  // namespace

BBMgrDatalight_v3::BBMgrDatalight_v3(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare,
                                     FlashProgAPI* api, u8 width, u32 ds, u32 dis, u32 de, u32 die,
                                     u32 dmax, u32 mark_offset)
    : FlashFxMapScheme(kLayout, dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die, dmax,
                       mark_offset) {}

BadBlockMgr* BBMgrDatalight_v3::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgrDatalight_v3>(p); }

u32 BBMgrDatalight_v3::DclEccGenerate(const u8* data, unsigned count) {
  const line_parity::Parities l = line_parity::OfBytes(data, count);
  // The shared core gives the pairs up to address bit 13; above, Q is the
  // block's parity and P is 0.
  constexpr u32 kCoreBits = 0x3FFF;
  const u32 odd = (l.p ^ l.q) & 1;
  const u32 q = (l.q & kCoreBits) | (odd ? 0xC000u : 0u);
  const u32 p = l.p & kCoreBits;
  return ~line_parity::Interleave(q, p);
}

BB_SCHEME_REGISTRATION("Datalight FlashFX Pro 3.0", "BBMgr_Datalight_v3", 0x4C, BBMgrDatalight_v3::Construct);
