// Layout and settings: BBMgr_Monahans.h.
#include "BBMgr_Monahans.h"

#include "LineParity.h"

void ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* out, unsigned char type) {
  const line_parity::LaneParities s = line_parity::OfLanes(sector, 512, type == 2);
  constexpr u32 k22Bits = 0x3FFFFF;
  const u64 q = line_parity::Interleave(s.even.q, s.odd.q) & k22Bits;
  const u64 p = line_parity::Interleave(s.even.p, s.odd.p) & k22Bits;
  const u64 stream = q | p << 22;
  for (int b = 0; b < 6; ++b) out[b] = static_cast<unsigned char>(stream >> (8 * b));
}

namespace {

using R = RelocationScheme;

constexpr R::Layout kLayout = {
    "BBMgr_Monahans", "BBMgr_Monahans", BBMgr_Monahans::m_spec_func_reserved_blocks,
    R::Area::kNextBlock, false, false, nullptr, nullptr, R::SixByteEcc,
    R::kEccSpareFirst, R::kEccBytes, R::kEccBytes};

}  // namespace

BBMgr_Monahans::BBMgr_Monahans(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare,
                               FlashProgAPI* api, u8 width, u32 ds, u32 dis, u32 de, u32 die,
                               u32 dmax, u32 mark_offset)
    : RelocationScheme(kLayout, dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die,
                       dmax, mark_offset) {}

BadBlockMgr* BBMgr_Monahans::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Monahans>(p); }

BB_SCHEME_REGISTRATION("Monahans BBM", "BBMgr_Monahans", 0x6C, BBMgr_Monahans::Construct);
