// "Monahans_FX41_MIX" (ID 0xEC): the device split between two registered
// schemes. Blocks 0 to M - 1 ("MONFX41_MIX: Monahans blocks", default 6)
// belong to "Monahans BBM" (108), built for the whole device: its reserve
// is the top R2 blocks ("MON: Number of Reserved blocks", default M - 1;
// 108 requires it), its NR page in the last page of block 0. Blocks M to
// D - R2 - 1 are "Datalight FlashFX Pro 4.1" (210) built for D - (R2 + M)
// blocks, rear block k = block M + k, with its own reserve and BMP pages;
// page 0 of the two BMP blocks also carries FF FF 8A 0C 13 0F BB BB at spare
// bytes 0-7. Outside the front the controller's on-chip ECC is expected.
// Main areas of 2048 bytes only.
#include <cstdio>
#include <cstdlib>

#include "AlgImagePaging.h"
#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Monahans_FX41_MIX";
constexpr u32 kFrontId = 108;
constexpr u32 kRearId = 210;
constexpr u32 kMainBytes = 2048;
constexpr u8 kMarker[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
constexpr int kOnChipEcc = 15;

}  // namespace

class BBMgr_Monahans_FX41_MIX : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  // The pool is last in, first out: the rear (built last) goes first.
  ~BBMgr_Monahans_FX41_MIX() override {
    ose::dbgwrite("BBMgr_Monahans_FX41_MIX: dtor\n");
    if (m_rear != nullptr) m_rear->DeleteObj();
    if (m_front != nullptr) m_front->DeleteObj();
    m_rear = m_front = nullptr;
  }

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  void PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) override {
    BadBlockMgr::PageDataGetRead(blk, pg, data, win);
  }
  int ReportBadBlock(u16 dutMask, u32 block) override;
  void NewDevicesNotify() override;
  bool BadBlocksReadNotify() override;
  int QueryExpOnChipECCState(int blk) override { return blk < static_cast<int>(m_front_blocks) ? 0 : kOnChipEcc; }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Monahans_FX41_MIX>(p); }
  // The registered scheme `id` for params; error 553 when there is none.
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id);

  static constexpr const char* m_spec_func_front_blocks = "MONFX41_MIX: Monahans blocks";
  static constexpr const char* m_spec_func_reserved = "MON: Number of Reserved blocks";

  BadBlockMgr* m_front = nullptr;
  BadBlockMgr* m_rear = nullptr;
  u32 m_front_blocks = 0;     // M
  u32 m_reserved_blocks = 0;  // R2

 private:
  [[noreturn]] void Fail(u32 code, u16 line, const char* msg) {
    m_prog_api_p->ExceptionThrow(code, line, kFile, msg);
    std::abort();  // a host whose report returns breaks its contract
  }
  BB_SCHEME_PARAMS Params(u32 dev, u32 img) const {
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = dev;
    p.img_blocks = img;
    p.pages_per_blk = m_blk_pages;
    p.blk_bad_max = m_blk_bad_max;
    p.main_words = m_mainarea_sz_words;
    p.spare_words = m_spare_sz_words;
    p.api_p = m_prog_api_p;
    p.data_width = static_cast<u8>(m_dev_width);
    p.die_start = m_die_start;
    p.die_img_start = m_die_img_start;
    p.die_end = m_die_end;
    p.die_img_end = m_die_img_end;
    p.dev_max_bytes = m_dev_max_bytes;
    return p;
  }
  u32 RearEnd() const { return m_dev_blocks - m_reserved_blocks; }
};

BadBlockMgr* BBMgr_Monahans_FX41_MIX::Construct(BB_SCHEME_PARAMS* params, int id) {
  FlashProgAPI* api = params->api_p;
  BBSchemeQuery query = nullptr;
  if (!GetBBSchemeCallBack(id, &query)) {
    char text[64];
    std::snprintf(text, sizeof text, "%s ID=0x%2X", "Unsupported ", static_cast<unsigned>(id));
    api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, text);
    std::abort();
  }
  const char* name = nullptr;
  if (!BBSchemeGetName(query, &name) || name == nullptr) {
    api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Error, BBM not contructed");
    std::abort();
  }
  char line[128];
  std::snprintf(line, sizeof line, "Bad blocking scheme = %s", name);
  api->EventLogPost(line);
  BadBlockMgr* scheme = nullptr;
  if (!BBSchemeContruct(query, params, &scheme) || scheme == nullptr) {
    api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Error, BBM not contructed");
    std::abort();
  }
  return scheme;
}

void BBMgr_Monahans_FX41_MIX::Initialize() {
  ose::dbgprintf("BBMgr_Monahans_FX41_MIX::Initialize () m_dev_word_size = #%dByte\n",
                 static_cast<int>(m_dev_word_size));
  BadBlockMgr::Initialize();
  if (m_mainarea_sz_bytes != kMainBytes) Fail(ALG_ERR_ALGORITHM, __LINE__, "Only 2048 page devices supportted by this BBM now");
  m_front_blocks = 6;
  m_prog_api_p->SpecialFeatureGet(m_spec_func_front_blocks, &m_front_blocks);
  m_reserved_blocks = m_front_blocks - 1;
  m_prog_api_p->SpecialFeatureGet(m_spec_func_reserved, &m_reserved_blocks);
  char line[160];
  std::snprintf(line, sizeof line,
                "Monahans Managed Area takes #%d blocks(in the front of the chip) and reserved #%d blocks for BB(at the "
                "end of the chip)\n",
                static_cast<int>(m_front_blocks), static_cast<int>(m_reserved_blocks));
  m_prog_api_p->EventLogPost(line);
  // The rear's block counts D - (R2 + M) and I - (R2 + M) must not wrap.
  const u64 outside = u64(m_front_blocks) + m_reserved_blocks;
  if (outside >= m_dev_blocks || outside >= m_img_blocks)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "Monahans blocks and reserve leave no FX41 area");
  if (m_front == nullptr) {
    BB_SCHEME_PARAMS p = Params(m_dev_blocks, m_img_blocks);
    m_front = Construct(&p, kFrontId);
  }
  if (m_rear == nullptr) {
    BB_SCHEME_PARAMS p = Params(m_dev_blocks - u32(outside), m_img_blocks - u32(outside));
    m_rear = Construct(&p, kRearId);
  }
  if (m_front == nullptr) Fail(ALG_ERR_ALGORITHM, __LINE__, "Monahans not contructed");
  m_front->Initialize();
  m_front->NewImageDataNotify();
  if (m_rear == nullptr) Fail(ALG_ERR_ALGORITHM, __LINE__, "FX41 not contructed");
  m_rear->Initialize();
  m_rear->NewImageDataNotify();
  m_prog_api_p->SectorEnableSet(1, m_rear->NumBlocksProgGet() + m_front_blocks - 2, true);
  m_prog_api_p->SectorEnableSet(1, m_rear->NumBlocksProgGet() + m_front_blocks - 1, true);
  m_prog_api_p->SectorTableUpdate();
}

int BBMgr_Monahans_FX41_MIX::ReportBadBlock(u16 dutMask, u32 block) {
  BadBlockMgr::ReportBadBlock(dutMask, block);
  int r = m_front->ReportBadBlock(dutMask, block);
  if (block >= m_front_blocks && block < RearEnd()) r = m_rear->ReportBadBlock(dutMask, block - m_front_blocks);
  return r;
}

void BBMgr_Monahans_FX41_MIX::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  m_front->NewDevicesNotify();
  m_rear->NewDevicesNotify();
}

bool BBMgr_Monahans_FX41_MIX::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  if (m_front->BadBlocksReadNotify()) return true;
  return m_rear->BadBlocksReadNotify();
}

void BBMgr_Monahans_FX41_MIX::BlockNumTranslate(u32 log, u32 phys[4]) {
  for (int s = 0; s < kSockets; ++s) phys[s] = log;
  if (log < m_front_blocks) {
    m_front->BlockNumTranslate(log, phys);
  } else if (log < RearEnd()) {
    m_rear->BlockNumTranslate(log - m_front_blocks, phys);
    // A socket the rear gives no block keeps none.
    for (int s = 0; s < kSockets; ++s)
      if (phys[s] != 0xFFFFFFFFu) phys[s] += m_front_blocks;
  } else {
    Fail(ALG_ERR_ALGORITHM, __LINE__, "BlockNumTranslate() blk over range!");
  }
}

u32 BBMgr_Monahans_FX41_MIX::NumBlocksProgGet() {
  u32 n = m_rear->NumBlocksProgGet() + m_front_blocks;
  if (n > m_dev_blocks) n = m_dev_blocks;
  if (n > m_img_blocks) n = m_img_blocks;
  return n;
}

void BBMgr_Monahans_FX41_MIX::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  if (blk >= NumBlocksProgGet() || pg >= m_blk_pages) Fail(ALG_ERR_DEVICE, __LINE__, nullptr);
  mode = DATA_GANG;
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  const u32 n = m_rear->NumBlocksProgGet();
  if (blk < n + m_front_blocks - 2 || pg != 0) {
    m_front->PageDataGet(blk, pg, mode, data, win);
    return;
  }
  if (blk >= RearEnd()) Fail(ALG_ERR_ALGORITHM, __LINE__, "PageDataGet() block_num over range!");
  m_rear->PageDataGet(blk - m_front_blocks, 0, mode, data, win);
  for (int s = 0; s < kSockets; ++s) {
    u8* page = mode == DATA_GANG ? data[0] : data[s];
    if (page == nullptr) continue;
    for (u32 b = 0; b < sizeof kMarker; ++b) page[m_mainarea_sz_bytes + b] = kMarker[b];
  }
}

BB_SCHEME_REGISTRATION("Monahans_FX41_MIX", "BBMgr_Monahans_FX41_MIX", 0xEC, BBMgr_Monahans_FX41_MIX::Construct);
