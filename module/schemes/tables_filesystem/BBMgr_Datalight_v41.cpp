// "Datalight FlashFX Pro 4.1" (ID 0xD2): the FlashFX Pro 3.0 layout
// (BBMgr_Datalight_v3.h); page 0 of the two BMP blocks also gets, in its
// spare area, the block status byte 0F at "Block Status Position" (default
// "ECC2 store from" - 1) and two copies of the 3-byte code of each 512-byte
// main sector at "ECC1 store from" (default 12) and "ECC2 store from"
// (default 8) - as many sectors as fit between the two copies: bytes
// (E >> 14), (E >> 6), (E << 2 | 3) of DclEccGenerate's E. "Hardware ECC" = 1
// or "FlashFX: Header ECC" = 0 leaves the BMP pages as in 3.0. Also the rear
// part of "Monahans_FX41_MIX".
#include <cstdio>
#include <cstdlib>

#include "LM_Phapi.h"
#include "ose.h"
#include "schemes/tables_filesystem/BBMgr_Datalight_v3.h"

namespace {

constexpr u32 kSectorBytes = 512;
constexpr u32 kEccBytes = 3;
constexpr u8 kBlockStatus = 0x0F;

}  // namespace

class BBMgrDatalight_v41 : public BBMgrDatalight_v3 {
 public:
  BBMgrDatalight_v41(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare, FlashProgAPI* api, u8 width,
                     u32 ds, u32 dis, u32 de, u32 die, u32 dmax, u32 mark_offset)
      : BBMgrDatalight_v3(dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die, dmax, mark_offset) {
    ose::dbgwrite("BBMgrDatalight_v41 construct\n");
  }
  ~BBMgrDatalight_v41() override { ose::dbgwrite("BBMgrDatalight_v41 Destruct()\n"); }

  void Initialize() override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgrDatalight_v41>(p); }

  u16 m_ecc1_pos = 12;
  u16 m_ecc2_pos = 8;
  u16 m_status_pos = static_cast<u16>(8 - 1);
  u8 m_hw_ecc = 0;
  u8 m_header_ecc = 1;

 private:
  void Complete(u8* page);
};

void BBMgrDatalight_v41::Initialize() {
  ose::dbgwrite("BBMgrDatalight_v41 Initialize()\n");
  BBMgrDatalight_v3::Initialize();
  const u32 last = m_spare_sz_bytes - kEccBytes;
  u32 v = 0;
  if (Setting("ECC1 store from", &v) && v <= last) m_ecc1_pos = static_cast<u16>(v);
  if (Setting("ECC2 store from", &v) && v <= last) m_ecc2_pos = static_cast<u16>(v);
  if (Setting("Block Status Position", &v))
    m_status_pos = static_cast<u16>(v);
  else
    m_status_pos = static_cast<u16>(m_ecc2_pos - 1);
  char line[128];
  std::snprintf(line, sizeof line, "Two copies of ECC result stored from #%d and #%d of spare area, 0 based.\n",
                m_ecc1_pos, m_ecc2_pos);
  m_prog_api_p->EventLogPost(line);
  if (m_status_pos < m_spare_sz_bytes) {
    std::snprintf(line, sizeof line,
                  "Block Status is stored at #%dth byte of spare area, 0 based. will be updated\n", m_status_pos);
    m_prog_api_p->EventLogPost(line);
  }
  if (Setting("Hardware ECC", &v) && v == 1) m_hw_ecc = 1;
  if (Setting("FlashFX: Header ECC", &v) && v == 0) m_header_ecc = 0;
}

void BBMgrDatalight_v41::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BBMgrDatalight_v3::PageDataGet(blk, pg, mode, data, win);
  if (blk < m_data_blocks || pg != 0 || m_hw_ecc != 0 || m_header_ecc != 1) return;
  for (int s = 0; s < kSockets; ++s)
    if (data[s] != nullptr) Complete(data[s]);
}

// In the 8-bit byte order; the same bytes on every fetch.
void BBMgrDatalight_v41::Complete(u8* page) {
  if (m_dev_word_size == 2) BBMgr_SwapEndian(page, 0, nullptr, 0);
  u8* spare = page + m_mainarea_sz_bytes;
  if (m_status_pos < m_spare_sz_bytes) spare[m_status_pos] = kBlockStatus;
  const u32 gap = m_ecc1_pos > m_ecc2_pos ? m_ecc1_pos - m_ecc2_pos : m_ecc2_pos - m_ecc1_pos;
  const u32 last = m_spare_sz_bytes - kEccBytes;
  for (u32 i = 0; i < m_mainarea_sz_bytes / kSectorBytes; ++i) {
    const u32 g = kEccBytes * i;
    if (g + kEccBytes > gap) break;
    const u32 e = DclEccGenerate(page + kSectorBytes * i, kSectorBytes);
    const u8 code[kEccBytes] = {static_cast<u8>(e >> 14), static_cast<u8>(e >> 6), static_cast<u8>(e << 2 | 3)};
    for (const u32 at : {u32{m_ecc1_pos}, u32{m_ecc2_pos}})
      if (at + g <= last)
        for (u32 b = 0; b < kEccBytes; ++b) spare[at + g + b] = code[b];
  }
  if (m_dev_word_size == 2) BBMgr_SwapEndian(page, 0, nullptr, 0);
}

BB_SCHEME_REGISTRATION("Datalight FlashFX Pro 4.1", "BBMgr_Datalight_v41", 0xD2, BBMgrDatalight_v41::Construct);
