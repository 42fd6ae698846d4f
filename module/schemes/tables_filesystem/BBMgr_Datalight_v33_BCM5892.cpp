// Layout and settings: BBMgr_Datalight_v33_BCM5892.h.
#include "BBMgr_Datalight_v33_BCM5892.h"

#include <cstdio>
#include <cstring>

#include "LineParity.h"
#include "LM_Phapi.h"
#include "ose.h"
#include "schemes/tables_filesystem/BBMgr_Datalight_v33.h"

u32 NANDCalcSwEcc(const u8* data, u32 count) {
  const line_parity::Parities l = line_parity::OfBytes(data, count);
  constexpr u32 k12Bits = 0xFFF;
  return (l.p & k12Bits) | (l.q & k12Bits) << 12;
}

namespace {

constexpr u32 kSectorBytes = 512;
constexpr u32 kEccBytes = 3;
constexpr u32 kSpareEccBytes = 2;

struct Tag {
  u32 mainBytes;
  u32 first;     // spare offset of the tag
  u8 bytes[5];
  u32 covered;   // leading spare bytes under the spare code
  u32 eccFrom;   // default "ECC store from"
};
constexpr Tag kTags[] = {
    {512, 0, {0x42, 0x64, 0xD9, 0x12, 0x0F}, 8, 8},
    {2048, 1, {0x0F, 0x42, 0x64, 0xD9, 0x12}, 32, 32},
};

const Tag* TagOf(u32 mainBytes) {
  for (const Tag& t : kTags)
    if (t.mainBytes == mainBytes) return &t;
  return nullptr;
}

void PutCode(u8* at, u32 code, u32 bytes) {
  for (u32 b = 0; b < bytes; ++b) at[b] = static_cast<u8>(~code >> (8 * b));
}

}  // namespace

class BBMgrDatalight_v33_BCM5892 : public BBMgrDatalight_v33 {
 public:
  BBMgrDatalight_v33_BCM5892(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare, FlashProgAPI* api,
                             u8 width, u32 ds, u32 dis, u32 de, u32 die, u32 dmax, u32 mark_offset)
      : BBMgrDatalight_v33(dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die, dmax, mark_offset) {
    ose::dbgwrite("BBMgrDatalight_v33_BCM5892 construct\n");
  }
  ~BBMgrDatalight_v33_BCM5892() override { ose::dbgwrite("BBMgrDatalight_v33_BCM5892 Destruct()\n"); }

  void Initialize() override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override { return BBMgrDatalight_v33::BadBlocksReadNotify(); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgrDatalight_v33_BCM5892>(p); }

  u16 m_ecc_pos = 32;

 protected:
  const char* UnitFile() const override { return "BBMgr_Datalight_v33_BCM5892"; }

 private:
  void Complete(u8* page);
  const Tag* m_tag = nullptr;
};

void BBMgrDatalight_v33_BCM5892::Initialize() {
  ose::dbgwrite("BBMgrDatalight_v33_BCM5892 Initialize()\n");
  BBMgrDatalight_v33::Initialize();
  // Refused here rather than at the first header page, before anything is
  // erased.
  m_tag = TagOf(m_mainarea_sz_bytes);
  if (m_tag == nullptr) Fail(ALG_ERR_ALGORITHM, __LINE__, "Page size note supported yet!\n");
  const u32 sectors = m_mainarea_sz_bytes / kSectorBytes;
  // The codes must not overwrite the tag either.
  const u32 lowest = m_tag->first + sizeof m_tag->bytes;
  // A spare area too small for the covered bytes, or for the codes above
  // the tag, would be read or written past the page.
  const u32 codes = kEccBytes * sectors + kSpareEccBytes;
  if (m_spare_sz_bytes < m_tag->covered || m_spare_sz_bytes < lowest + codes)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "Spare area too small for the tag and ECC");
  const u32 last = m_spare_sz_bytes - codes;
  m_ecc_pos = static_cast<u16>(m_tag->eccFrom);
  u32 v = 0;
  if (m_prog_api_p->SpecialFeatureGet("ECC store from", &v)) {
    if (v <= last && v >= lowest) {
      m_ecc_pos = static_cast<u16>(v);
    } else {
      char line[128];
      std::snprintf(line, sizeof line, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                    static_cast<int>(v), static_cast<int>(last));
      m_prog_api_p->EventLogPost(line);
    }
  }
  // So must the default one.
  if (m_ecc_pos > last) Fail(ALG_ERR_ALGORITHM, __LINE__, "Spare area too small for the tag and ECC");
  char line[128];
  std::snprintf(line, sizeof line, "ECC result store from #%d byte of spare area, 0 based.\n", m_ecc_pos);
  m_prog_api_p->EventLogPost(line);
}

void BBMgrDatalight_v33_BCM5892::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BBMgrDatalight_v33::PageDataGet(blk, pg, mode, data, win);
  if (!HeaderPage(blk, pg)) return;
  for (int s = 0; s < kSockets; ++s)
    if (data[s] != nullptr) Complete(data[s]);
}

// The work buffer is rebuilt from the image and header on every fetch.
void BBMgrDatalight_v33_BCM5892::Complete(u8* page) {
  if (m_dev_word_size == 2) BBMgr_SwapEndian(page, 0, nullptr, 0);
  u8* spare = page + m_mainarea_sz_bytes;
  std::memcpy(spare + m_tag->first, m_tag->bytes, sizeof m_tag->bytes);
  const u32 sectors = m_mainarea_sz_bytes / kSectorBytes;
  for (u32 i = 0; i < sectors; ++i)
    PutCode(spare + m_ecc_pos + kEccBytes * i, NANDCalcSwEcc(page + kSectorBytes * i, kSectorBytes), kEccBytes);
  u8 block[kSectorBytes];
  std::memset(block, 0xFF, sizeof block);
  std::memcpy(block, spare, m_tag->covered);
  const u32 f = NANDCalcSwEcc(block, kSectorBytes);
  u8* at = spare + m_ecc_pos + kEccBytes * sectors;
  at[0] = static_cast<u8>(~f);
  at[1] = static_cast<u8>(~f >> 12);
  if (m_dev_word_size == 2) BBMgr_SwapEndian(page, 0, nullptr, 0);
}

BB_SCHEME_REGISTRATION("FlashFX Pro 3.3 with BCM5892", "BBMgr_Datalight_v33_BCM5892", 0xD0,
                       BBMgrDatalight_v33_BCM5892::Construct);
