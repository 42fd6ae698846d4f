// "Generic MPF NFC BBT ECC" (ID 0xDC) on devices of at most 4096 blocks.
// Settings: "QMP Partition N Start", "... End", "... Length" (N 1-16,
// required; Start 4294967295 = slot unused; used slots first, ascending,
// each inside the device and holding its Length), "BBT Enabled" (0: tables
// built; 1: the image's own data in the last two logical blocks and every
// slot skipped from its Start), "Debug Messages in Eventlog" (default 1),
// "Special BB Mark Valid" with "Bad Block Marker Offset" and "Bad Block Mark
// Masks" (the factory-mark list).
//
// On the device, per socket: each slot's image blocks on its good blocks
// from Start on; with tables, the last slot's top Length blocks in place
// and page 0 of logical D - 1 (main, on the slot's highest good block,
// programmed first) and D - 2 (mirror, on the highest good block below D -
// 1 other than the main's) carry the table: two 528-byte sectors, bitmap
// bytes 0-511 at 0-511 and 512-1023 at 528-1039, "Bbt0" / "1tbB" 01 FF FF at
// 512-518, the NFC Reed-Solomon parity of each sector's 519 bytes at 519-527
// and 1047-1055, 0xFF elsewhere (16-bit bus: the page's byte pairs exchanged
// before the parities); their other pages are the image's. The scan reads
// page 0 of the last four blocks for a main table ("Bbt0" 01 FF at 512).
#include "BBMgr_GMPF_NFC_IMX35_BBT.h"

#include <cstring>

#include "LM_Phapi.h"
#include "ReedSolomon.h"

namespace {

constexpr u32 kSector1 = 528;
constexpr u8 kMainSpare[16] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                               0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
constexpr u8 kMirrorSpare[16] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                                 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

const NfcBbtMpfScheme::Texts kTexts = {
    BBMgr_GMPF_NFC_IMX35_BBT::kFile, "PreProgram (BB-table) Block # %d ",
    "BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.",
    "Bad block manager does not support tables of more than 4096 blocks."};

}  // namespace

void BBMgr_GMPF_NFC_IMX35_BBT::ComputeNFC_ECC_IMX35(unsigned char* page, unsigned char* out9, int offset) {
  NfcSectorParity(page + offset, true, out9);
}

PartitionSlotScheme::SchemeLayout BBMgr_GMPF_NFC_IMX35_BBT::Layout() {
  SchemeLayout l = SixteenSlots(kFile, PartitionEngine::EXCL_ALL_OFF_RANGES_ON, PartitionEngine::WORD_DUT, MARK_GENERIC);
  l.slots.fits_message = "Partition length exceeds partition size.";
  return l;
}

BBMgr_GMPF_NFC_IMX35_BBT::BBMgr_GMPF_NFC_IMX35_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                                   u32 blk_bad_max, u32 main_words, u32 spare_words,
                                                   FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                                                   u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                                                   u32 bb_mark_offset)
    : NfcBbtMpfScheme(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                        die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset, Layout(),
                        kTexts) {}

void BBMgr_GMPF_NFC_IMX35_BBT::ReadSettings() {
  u32 v = 0;
  m_bbtEnabled = m_prog_api_p->SpecialFeatureGet("BBT Enabled", &v) && v != 0 ? 1 : 0;
  m_debugLevel = 1;
  if (m_prog_api_p->SpecialFeatureGet("Debug Messages in Eventlog", &v)) m_debugLevel = v;
  Post("BBMgr_GMPF_NFC_BBT_ECC was built on %s %s    Bbt-P?:%d dbg:%d", __DATE__, __TIME__,
       static_cast<int>(m_bbtEnabled), static_cast<int>(m_debugLevel));
}

linux_bbt::Placement BBMgr_GMPF_NFC_IMX35_BBT::Bitmap() const {
  linux_bbt::Placement p;
  p.kind = linux_bbt::Placement::SECTORS_528;
  p.capacity = (m_dev_blocks + 3) / 4;
  return p;
}

void BBMgr_GMPF_NFC_IMX35_BBT::PostSearch(int i, u32 blk) {
  if ((m_debugLevel >= 1 && i == 0) || (m_debugLevel >= 3 && i < 10))
    Post("GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", i, static_cast<unsigned>(blk),
         static_cast<unsigned>(m_mainarea_sz_words));
}

void BBMgr_GMPF_NFC_IMX35_BBT::PostPageRead(int s, u32 blk, int i, const u8* page) {
  if (m_debugLevel < 2) return;
  Post("GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x", s, static_cast<unsigned>(blk), i,
       static_cast<unsigned>(m_mainarea_sz_words), static_cast<unsigned>(ActiveDUTMaskGet()), static_cast<unsigned>(s),
       static_cast<unsigned>(page[512]), static_cast<unsigned>(page[513]));
}

void BBMgr_GMPF_NFC_IMX35_BBT::PostParity(const char* name, const u8* out) {
  Post("%s %X %X %X %X %X %X %X %X %X", name, out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8]);
}

void BBMgr_GMPF_NFC_IMX35_BBT::OwnBlockMarked(int s, u32 blk, int i) {
  if (m_debugLevel < 1) return;
  Post(m_texts.own_block, static_cast<int>(SocketNumChange(s + 1)), static_cast<int>(blk), i);
  m_prog_api_p->SectorEnableSet(0, m_dev_blocks - 1, true);
  m_prog_api_p->SectorEnableSet(1, m_dev_blocks - 1, true);
  m_prog_api_p->SectorTableUpdate();
}

void BBMgr_GMPF_NFC_IMX35_BBT::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  mode = DATA_GANG;
  if (blk + 2 < m_dev_blocks || pg != 0) return;
  Post("PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", static_cast<int>(blk), static_cast<int>(pg),
       static_cast<int>(m_page_sz_bytes), static_cast<unsigned>(m_bbtEnabled));
  if (m_bbtEnabled) return;
  mode = DATA_PER_SOCKET;
  for (u8* page : m_bbtPage) std::memset(page, 0xFF, m_page_sz_bytes);
  const u16 active = ActiveDUTMaskGet();
  const linux_bbt::Placement bitmap = Bitmap();
  const u8* spare = blk == m_dev_blocks - 1 ? kMainSpare : kMirrorSpare;
  for (int s = 0; s < kSockets; ++s) {
    if (!(active >> s & 1)) continue;
    u8* page = m_bbtPage[s];
    std::memcpy(page + 512, spare, 16);
    // The stored parity of the empty sector checks the encoder.
    u8 out[9];
    const u8 kept = page[519];
    page[519] = 0xFF;
    ComputeNFC_ECC_IMX35(page, out, 0);
    page[519] = kept;
    if (m_debugLevel >= 1) PostParity("ecc-SanityChk", out);
    for (u32 j = 0; j < 9; ++j) {
      if (out[j] == page[519 + j]) continue;
      Post("BB-TABLE ECC Calculation Error! %X %X %X ", static_cast<unsigned>(j), static_cast<unsigned>(page[519 + j]),
           static_cast<unsigned>(out[j]));
      m_prog_api_p->ExceptionThrow(ALG_ERR_SETUP, __LINE__, kFile, "Bbt0 Signature has wrong ECC value.");
    }
    for (u32 k = 0; m_bad_blk_list[s] != nullptr && k < m_bad_blk_listed[s]; ++k) {
      const u32 b = m_bad_blk_list[s][k].block;
      if (!linux_bbt::ClearBlock(page, bitmap, b) || m_debugLevel < 2) continue;
      const u32 at = linux_bbt::ByteAt(bitmap, b / 4);
      Post("Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x", static_cast<unsigned>(SocketNumChange(s + 1)),
           static_cast<unsigned>(m_dev_blocks - blk), static_cast<int>(b), static_cast<unsigned>(at),
           static_cast<unsigned>(page[at]), static_cast<unsigned>(b % 4));
    }
    if (m_dev_width == 16) SwapEndianBuff(page, m_page_sz_bytes);
    page[519] = 0xFF;
    ComputeNFC_ECC_IMX35(page, out, 0);
    std::memcpy(page + 519, out, 9);
    if (m_debugLevel >= 2) PostParity("ecc-tbl0Check", out);
    page[kSector1 + 519] = 0xFF;
    ComputeNFC_ECC_IMX35(page, out, kSector1);
    std::memcpy(page + kSector1 + 519, out, 9);
    if (m_debugLevel >= 1) PostParity("ecc-tbl1Check", out);
    data[s] = page;
  }
  if (m_debugLevel >= 1)
    Post("Added BB-TABLE in image.bin %d %d %x %x", static_cast<int>(blk), static_cast<int>(pg),
         static_cast<unsigned>(data[0][512]), static_cast<unsigned>(data[0][513]));
}

BB_SCHEME_REGISTRATION("Generic MPF NFC BBT ECC", BBMgr_GMPF_NFC_IMX35_BBT::kFile, 0xDC,
                       BBMgr_GMPF_NFC_IMX35_BBT::Construct);
