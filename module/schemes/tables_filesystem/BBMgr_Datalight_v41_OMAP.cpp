// "FlashFX Pro 4.1 with OMAP" (ID 0xD4): the FlashFX Pro 3.0 layout
// (BBMgr_Datalight_v3.h) with spare byte 3 of page 0 of the two BMP blocks
// cleared to 00. Blocks from "OMAP ECC Block Cnt" (default 4) up are
// written with the controller's on-chip ECC (main area only); "ECC store
// from" (default 2, below spare bytes - 3 per 512-byte sector) is where that
// code lies, only reported.
#include <cstdio>

#include "ose.h"
#include "schemes/tables_filesystem/BBMgr_Datalight_v3.h"

namespace {

constexpr u32 kSectorBytes = 512;
constexpr u32 kEccBytes = 3;
constexpr u32 kClearedSpareByte = 3;
constexpr int kOnChipEcc = 15;

}  // namespace

class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3 {
 public:
  BBMgrDatalight_v41_OMAP(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare, FlashProgAPI* api,
                          u8 width, u32 ds, u32 dis, u32 de, u32 die, u32 dmax, u32 mark_offset)
      : BBMgrDatalight_v3(dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die, dmax, mark_offset) {
    ose::dbgwrite("BBMgrDatalight_v41_OMAP construct\n");
  }
  ~BBMgrDatalight_v41_OMAP() override { ose::dbgwrite("BBMgrDatalight_v41_OMAP Destruct()\n"); }

  void Initialize() override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }
  int QueryExpOnChipECCState(int blk) override {
    return blk < static_cast<int>(m_ecc_block_cnt) ? 0 : kOnChipEcc;
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgrDatalight_v41_OMAP>(p); }

  u32 m_ecc_block_cnt = 4;
  u16 m_ecc_store_pos = 2;
};

void BBMgrDatalight_v41_OMAP::Initialize() {
  ose::dbgwrite("BBMgrDatalight_v41_OMAP Initialize()\n");
  BBMgrDatalight_v3::Initialize();
  u32 v = 0;
  if (Setting("OMAP ECC Block Cnt", &v)) m_ecc_block_cnt = v;
  const u32 limit = m_spare_sz_bytes - kEccBytes * (m_mainarea_sz_bytes / kSectorBytes);
  char line[128];
  if (Setting("ECC store from", &v)) {
    if (v < limit) {
      m_ecc_store_pos = static_cast<u16>(v);
    } else {
      std::snprintf(line, sizeof line, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                    static_cast<int>(v), static_cast<int>(limit - 1));
      m_prog_api_p->EventLogPost(line);
    }
  }
  std::snprintf(line, sizeof line, "OMAP ECC result store from #%d byte of spare area, 0 based.\n", m_ecc_store_pos);
  m_prog_api_p->EventLogPost(line);
}

void BBMgrDatalight_v41_OMAP::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BBMgrDatalight_v3::PageDataGet(blk, pg, mode, data, win);
  if (blk < m_data_blocks || pg != 0) return;
  for (int s = 0; s < kSockets; ++s) {
    u8* page = data[s];
    if (page == nullptr) continue;
    if (m_dev_word_size == 2) BBMgr_SwapEndian(page, 0, nullptr, 0);
    page[m_mainarea_sz_bytes + kClearedSpareByte] = 0x00;
    if (m_dev_word_size == 2) BBMgr_SwapEndian(page, 0, nullptr, 0);
  }
}

BB_SCHEME_REGISTRATION("FlashFX Pro 4.1 with OMAP", "BBMgr_Datalight_v41_OMAP", 0xD4,
                       BBMgrDatalight_v41_OMAP::Construct);
