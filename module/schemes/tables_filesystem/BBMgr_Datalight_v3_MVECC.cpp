// Layout and settings: BBMgr_Datalight_v3_MVECC.h.
#include "BBMgr_Datalight_v3_MVECC.h"

#include "LM_Phapi.h"
#include "schemes/controller_ecc/BBMgr_Monahans.h"

namespace {

constexpr FlashFxMapScheme::Layout kLayout = {"BBMgrDatalight_v3MVECC", "BBMgr_Datalight_v3_MVECC",
                                              FlashFxMapScheme::MapBuild::kTopWalk, true, false};
constexpr u32 kSectorBytes = 512;
constexpr u32 kEccSpareFirst = 40;
constexpr u32 kEccBytes = 6;

}  // namespace

BBMgrDatalight_v3MVECC::BBMgrDatalight_v3MVECC(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare,
                                               FlashProgAPI* api, u8 width, u32 ds, u32 dis, u32 de, u32 die,
                                               u32 dmax, u32 mark_offset)
    : FlashFxMapScheme(kLayout, dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die, dmax,
                       mark_offset) {}

BadBlockMgr* BBMgrDatalight_v3MVECC::Construct(BB_SCHEME_PARAMS* p) {
  return ConstructInPool<BBMgrDatalight_v3MVECC>(p);
}

void BBMgrDatalight_v3MVECC::ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* out,
                                                unsigned char type) {
  ::ECC_Monahans_6BYTE(sector, out, type);
}

void BBMgrDatalight_v3MVECC::Initialize() {
  FlashFxMapScheme::Initialize();
  // The codes of a small page (16 spare bytes) would not fit its spare area.
  if (m_spare_sz_bytes < kEccSpareFirst + kEccBytes * (m_mainarea_sz_bytes / kSectorBytes))
    Fail(ALG_ERR_ALGORITHM, __LINE__, "Spare area too small for the 6-byte ECC.");
}

void BBMgrDatalight_v3MVECC::BmpSpareBuild(u8* page) {
  u8* spare = page + m_mainarea_sz_bytes;
  const bool wide = m_dev_word_size == 2;
  for (u32 m = 0; m < m_mainarea_sz_bytes / kSectorBytes; ++m) {
    u8 e[kEccBytes];
    ECC_Monahans_6BYTE(page + kSectorBytes * m, e, static_cast<unsigned char>(m_dev_word_size));
    u8* at = spare + kEccSpareFirst + kEccBytes * m;
    for (u32 b = 0; b < kEccBytes; ++b) at[b] = e[wide ? b ^ 1 : b];
  }
}

BB_SCHEME_REGISTRATION("FlashFX Pro 3.0 with MarvelECC", "BBMgr_Datalight_v3_MVECC", 0x8E,
                       BBMgrDatalight_v3MVECC::Construct);
