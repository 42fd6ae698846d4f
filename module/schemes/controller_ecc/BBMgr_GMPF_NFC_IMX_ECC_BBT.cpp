// "Generic MPF NFC_IMX_ECC & BBT" (ID 0xAD) on devices of at most 4 L blocks
// (L = main words / 4: 2048 blocks with 2048-word pages). Settings:
// "QMP Partition N Start", "... End", "... Length" (N 1-16, required; Start
// 4294967295 = slot unused; used slots first, ascending, each inside the
// device and holding its Length), "Debug Messages in Eventlog" (kept from
// the last job that set it, 0 after load), "Special BB Mark Valid" with
// "Bad Block Marker Offset" and "Bad Block Mark Masks".
//
// On the device, per socket: each slot's first Length blocks programmed,
// the image's blocks skipped from Start in every slot but the last, which
// stays in place (a listed bad block gets nothing); logical D - 1, moved to
// the last slot's highest good block and programmed first, carries in page
// 0 the image's template page (which must start "Bbt0" 01 FF) with bytes 0
// .. L - 1 the bitmap, L .. L + 5 "Bbt0" 01 FF, L + 6 .. L + 8 the 24-bit NFC
// Hamming code of bytes 0-511 and L + 9 .. L + 10 the 10-bit code of bytes L
// .. L + 2, least significant byte first (16-bit bus: byte pairs exchanged
// before the codes). The scan reads page 0 of the last four blocks for
// "Bbt0" 01 FF at L.
#include "BBMgr_GMPF_NFC_IMX_ECC_BBT.h"

#include <cstring>

#include "BBMgr_Skip_MX31.h"
#include "LM_Phapi.h"

namespace {

// The debug level of the module: read where the scheme reads it, kept when
// the setting is absent.
u32 alg_debug = 0;

const NfcBbtMpfScheme::Texts kTexts = {
    BBMgr_GMPF_NFC_IMX_ECC_BBT::kFile, "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ",
    "BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.",
    "Bad block manager does not support more blocks than the table page holds."};

}  // namespace

void BBMgr_GMPF_NFC_IMX_ECC_BBT::parity_code(unsigned char b, unsigned long* out) {
  BBMgr_Skip_MX31::parity_code(b, out);
}

unsigned long BBMgr_GMPF_NFC_IMX_ECC_BBT::make_ecc_512byte(unsigned char* sector) {
  return BBMgr_Skip_MX31::make_ecc_512byte(sector);
}

unsigned long BBMgr_GMPF_NFC_IMX_ECC_BBT::make_ecc_3byte(unsigned char* spare) {
  return BBMgr_Skip_MX31::make_ecc_3byte(spare);
}

PartitionSlotScheme::SchemeLayout BBMgr_GMPF_NFC_IMX_ECC_BBT::Layout() {
  SchemeLayout l = SixteenSlots(kFile, PartitionEngine::EXCL_ALL_OFF_RANGES_ON, PartitionEngine::WORD_DUT, MARK_GENERIC);
  l.slots.fits_message = "Partition length exceeds partition size.";
  return l;
}

BBMgr_GMPF_NFC_IMX_ECC_BBT::BBMgr_GMPF_NFC_IMX_ECC_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                                       u32 blk_bad_max, u32 main_words, u32 spare_words,
                                                       FlashProgAPI* api, u8 width, u32 die_start,
                                                       u32 die_img_start, u32 die_end, u32 die_img_end,
                                                       u32 dev_max_bytes, u32 bb_mark_offset)
    : NfcBbtMpfScheme(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                      die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset, Layout(),
                      kTexts) {}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::ReadSettings() {
  Post("BBMgr_GMPF_NFC_IMX_ECC_BBT was built on %s %s", __DATE__, __TIME__);
}

u32 BBMgr_GMPF_NFC_IMX_ECC_BBT::DebugLevel() {
  u32 v = 0;
  if (m_prog_api_p->SpecialFeatureGet("Debug Messages in Eventlog", &v)) alg_debug = v;
  m_debugLevel = alg_debug;
  return alg_debug;
}

linux_bbt::Placement BBMgr_GMPF_NFC_IMX_ECC_BBT::Bitmap() const {
  linux_bbt::Placement p;
  p.capacity = (m_dev_blocks + 3) / 4;
  return p;
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::PostSearch(int i, u32) {
  if (i == 0)
    Post("GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", i, static_cast<unsigned>(m_mainarea_sz_words));
  DebugLevel();
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::OwnBlockMarked(int s, u32 blk, int i) {
  const u32 level = DebugLevel();
  if (level == 0) return;
  const bool enable = level >= 2;
  Post(enable ? m_texts.own_block : "BBmark found: s:%d b:%d i:%d, Disabling Erase & Program for BBTABLE block.",
       static_cast<int>(SocketNumChange(s + 1)), static_cast<int>(blk), i);
  m_prog_api_p->SectorEnableSet(0, m_dev_blocks - 1, enable);
  m_prog_api_p->SectorEnableSet(1, m_dev_blocks - 1, enable);
  m_prog_api_p->SectorTableUpdate();
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  mode = DATA_GANG;
  if (blk + 1 < m_dev_blocks || pg != 0) return;
  mode = DATA_PER_SOCKET;
  for (u8* page : m_bbtPage) std::memcpy(page, data[0], m_page_sz_bytes);
  if (!linux_bbt::HasPattern(m_bbtPage[0], linux_bbt::MAIN, 6)) {
    Post("BB-TABLE not found in image.bin - %d", static_cast<int>(pg));
    m_prog_api_p->ExceptionThrow(ALG_ERR_SETUP, __LINE__, kFile, "Bbt0 Signature not found in image.bin");
  }
  const u32 at = PatternAt();
  const linux_bbt::Placement bitmap = Bitmap();
  for (int s = 0; s < kSockets; ++s) {
    u8* page = m_bbtPage[s];
    std::memset(page, 0xFF, at);
    linux_bbt::PutPattern(page + at, linux_bbt::MAIN, 6);
    linux_bbt::ClearListed(page, bitmap, *this, s);
    if (m_dev_width == 16) SwapEndianBuff(page, m_page_sz_bytes);
    const unsigned long sector = make_ecc_512byte(page);
    const unsigned long spare = make_ecc_3byte(page + at);
    for (u32 k = 0; k < 3; ++k) page[at + 6 + k] = static_cast<u8>(sector >> (8 * k));
    for (u32 k = 0; k < 2; ++k) page[at + 9 + k] = static_cast<u8>(spare >> (8 * k));
    data[s] = page;
  }
}

BB_SCHEME_REGISTRATION("Generic MPF NFC_IMX_ECC & BBT", BBMgr_GMPF_NFC_IMX_ECC_BBT::kFile, 0xAD,
                       BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct);
