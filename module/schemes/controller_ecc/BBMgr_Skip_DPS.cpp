// "Skip with DPS" (ID 0x54), 8-bit devices with 2048 + 64-byte pages (four
// 528-byte sectors: 512 data bytes, 16 spare bytes).
//   logical 0 .. n - 5   skip from block 0 (n = the smaller of the image
//                        blocks and device blocks - max)
//   logical n - 4 .. n - 1   the four highest good blocks, logical n - k on
//                        the k-th good block from the top
//   page 0 of logical n - 4 .. n - 1, per socket: the image's page with the
//     DPS descriptor's (DpsDescriptor.h) field 52 moved past the socket's
//     bad blocks at or below it, field 68 = its bad-block count, the block
//     numbers of the leading ascending run of entries (e0 < e1 < ..., at
//     most entries 0-13) moved up past the bad blocks, entry 15's block
//     moved down one for each bad block at or above it, and the 24-bit i.MX
//     NFC sector code of each sector's bytes 0-511 at its bytes 518-520,
//     least significant byte first; entry 14 and the entries after the run
//     keep the image's values
//   mark table: spare bytes 0 and 53 carry a factory mark
// A read covers logical blocks 0 .. n - 5. No settings of its own.
#include "BBMgr_Skip_DPS.h"

#include <cstring>

#include "DpsDescriptor.h"
#include "LastBlocksMap.h"
#include "LM_Phapi.h"
#include "NfcHamming.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_DPS";
constexpr u32 kGap = 16;
constexpr u32 kSectorBytes = 528;
constexpr u32 kSectors = 4;
constexpr u32 kSectorCodeAt = 518;
constexpr u32 kLongestRun = 14;
constexpr u32 kLastEntry = 15;
constexpr u32 kMarkTableEntries = 56;
constexpr u32 kSecondMark = 53;

}  // namespace

unsigned long BBMgr_Skip_DPS::make_ecc_256word(unsigned short* words) {
  return nfc_hamming::SectorCode(line_parity::OfWords(words, 256));
}

BBMgr_Skip_DPS::~BBMgr_Skip_DPS() {
  ose::dbgwrite("BBMgr_Skip_DPS: dtor\n");
  for (u8*& buf : m_page_buf) {
    if (buf != nullptr) m_prog_api_p->Free(buf);
    buf = nullptr;
  }
}

void BBMgr_Skip_DPS::Initialize() {
  BadBlockMgr::Initialize();
  if (!m_bb_mark_table.Built()) {
    if (m_dev_width != 8)
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Only 8-bit devices supported by this BBM");
    m_bb_mark_table.BuildMarks(*this, kMarkTableEntries,
                               {{0, SpecialBBMarkList::BBM_LOW_AND}, {kSecondMark, SpecialBBMarkList::BBM_LOW_AND}},
                               kSecondMark + 1, kFile);
  }
  // The patch addresses four 528-byte sectors of one page buffer.
  if (m_mainarea_sz_bytes != 2048 || m_spare_sz_bytes != 64)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                 "Only 2048 + 64 bytes page devices supported by this BBM");
  for (u8*& buf : m_page_buf) {
    if (buf != nullptr) continue;
    buf = static_cast<u8*>(m_prog_api_p->Malloc((m_mainarea_sz_words + m_spare_sz_words) * m_dev_word_size));
    if (buf == nullptr) m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Allocation of DPS Failed.");
  }
}

u32 BBMgr_Skip_DPS::NumBlocksProgGet() {
  const u32 usable = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
  return m_img_blocks < usable ? m_img_blocks : usable;
}

u32 BBMgr_Skip_DPS::NumBlocksReadGet() {
  const u32 n = NumBlocksProgGet();
  return n > dps::kDescriptorBlocks ? n - dps::kDescriptorBlocks : 0;
}

void BBMgr_Skip_DPS::BlockNumTranslate(u32 log, u32 phys[4], u32 start) {
  const u32 n = NumBlocksProgGet();
  if (static_cast<u64>(log) + dps::kDescriptorBlocks >= n) {
    for (int i = 0; i < kSockets; ++i) phys[i] = log < n ? GoodBlockFromTop(*this, i, n - log) : kUnmappedBlock;
    return;
  }
  bool beyond = false;
  for (int i = 0; i < kSockets; ++i) {
    phys[i] = SkipListed(i, log, start);
    beyond = beyond || phys[i] >= m_dev_blocks;
  }
  if (beyond) m_prog_api_p->ExceptionThrow(ALG_ERR_DEVICE, __LINE__, kFile, nullptr);
}

void BBMgr_Skip_DPS::PatchDescriptor(int dut, const u8* image_page) {
  u8* page = m_page_buf[dut];
  std::memcpy(page, image_page, m_page_sz_bytes);
  const BadBlkTable* list = m_bad_blk_list[dut];
  const u32 listed = m_bad_blk_listed[dut];

  u32 v = dps::Load32(page + dps::kBlockField);
  for (u32 k = 0; k < listed && list[k].block <= v; ++k) ++v;
  dps::Store32(page + dps::kBlockField, v);
  dps::Store32(page + dps::kBadCountField, listed);

  u32 e[dps::kEntries];
  for (u32 j = 0; j < dps::kEntries; ++j) e[j] = dps::Load32(page + dps::EntryBlockByte(j, kGap));
  // The leading ascending run; entry 14 never joins it.
  u32 run = 1;
  while (run < kLongestRun && e[run] > e[run - 1]) ++run;
  for (u32 k = 0; k < listed; ++k)
    for (u32 j = 0; j < run; ++j)
      if (list[k].block <= e[j]) ++e[j];
  for (u32 k = listed; k-- > 0;)
    if (list[k].block >= e[kLastEntry]) --e[kLastEntry];
  for (u32 j = 0; j < run; ++j) dps::Store32(page + dps::EntryBlockByte(j, kGap), e[j]);
  dps::Store32(page + dps::EntryBlockByte(kLastEntry, kGap), e[kLastEntry]);

  for (u32 s = 0; s < kSectors; ++s) {
    u8* sector = page + s * kSectorBytes;
    unsigned short values[256];
    for (u32 m = 0; m < 256; ++m) values[m] = static_cast<unsigned short>(sector[2 * m] | sector[2 * m + 1] << 8);
    const unsigned long code = make_ecc_256word(values);
    sector[kSectorCodeAt] = static_cast<u8>(code);
    sector[kSectorCodeAt + 1] = static_cast<u8>(code >> 8);
    sector[kSectorCodeAt + 2] = static_cast<u8>(code >> 16);
  }
}

void BBMgr_Skip_DPS::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  mode = DATA_GANG;
  if (pg != 0 || static_cast<u64>(blk) + dps::kDescriptorBlocks < NumBlocksProgGet()) return;
  const u8* image_page = data[0];
  mode = DATA_PER_SOCKET;
  for (int i = 0; i < kSockets; ++i) {
    PatchDescriptor(i, image_page);
    data[i] = m_page_buf[i];
  }
}

void BBMgr_Skip_DPS::PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) {
  BadBlockMgr::PageDataGetRead(blk, pg, data, win);
}

BadBlockMgr* BBMgr_Skip_DPS::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Skip_DPS>(p); }

BB_SCHEME_REGISTRATION("Skip with DPS", "BBMgr_Skip_DPS", 0x54, BBMgr_Skip_DPS::Construct);
