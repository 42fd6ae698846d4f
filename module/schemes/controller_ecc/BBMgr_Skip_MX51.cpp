// "Skip_MX51" (ID 0xB1) on 4096 + 224-byte pages: eight 538-byte sectors (512
// data bytes, 26 spare bytes) and 16 bytes after them; in each sector the
// 14-byte BCH code (t = 8 over GF(2^13)) of its bytes 0-523 at 524-537.
//   logical blocks   0 .. D - max - 1 skip from block 0, D - max - 3 .. D - 5
//                    not programmed; the last four on the four highest good
//                    blocks of each socket
//   template         17,280 bytes (pages 0-3) from the start of image block
//                    D - 4, in the host work space, socket s's copy at
//                    17,280 x (s + 1) (86,400 bytes in all)
//   pages 0-3 of the last four blocks   the socket's copy: descriptor field
//                    52 = its block of logical D - max - 4, 68 = its bad
//                    count, entry blocks translated (DpsDescriptor.h, spare
//                    part 26 bytes), 40-43 = 02 00 00 CB, 56-59 = 1, 60-63 =
//                    1; the BCH codes of sectors 0 and 1 recomputed
//   page 0 of logical block B (the last entry block, among entries 0-14,
//                    followed by an entry of block 0), per socket with bad
//                    blocks: bytes 0-3 "BADT" (the image's), 4-7 the bad
//                    count, from 8 the bad blocks (u32 LE, at most 129), the
//                    BCH code of bytes 0-523 at 524-537; the image's page on
//                    a socket without bad blocks
//   mark table       200 codes: spare position 0, and with "Special BB Mark
//                    Valid" the position "Bad Block Marker Offset"
// Settings: "Bad Block Marker Offset" 0 / 2 / 3 = the factory mark at spare
// byte 0 / 96 / 183 (4096-word main areas only); "Special BB Mark Valid".
#include "BBMgr_Skip_MX51.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LM_Phapi.h"
#include "Mx51Bch.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_MX51";
constexpr DpsDescriptorSkip::Layout kLayout = {4096, 224, 538, 4, kFile};
constexpr u32 kCodedBytes = 524;
constexpr u32 kCodeBytes = 14;
constexpr u32 kFixedKind = 40;
constexpr u8 kFixedKindBytes[4] = {0x02, 0x00, 0x00, 0xCB};
constexpr u32 kFixedOne1 = 56;
constexpr u32 kFixedOne2 = 60;
constexpr u8 kListSignature[4] = {'B', 'A', 'D', 'T'};
constexpr u32 kListCount = 4;
constexpr u32 kListFirst = 8;
constexpr u32 kMarkTableEntries = 200;
constexpr u32 kMarkTableEnd = kMarkTableEntries - 1;

void PutSectorCode(u8* sector) {
  u8 ecc[16];
  mx51_bch::Parity8(sector, kCodedBytes, ecc);
  std::memcpy(sector + kCodedBytes, ecc, kCodeBytes);
}

}  // namespace

void BBMgr_Skip_MX51::ECC_Skip_MX51_14BYTE(const unsigned char* data, unsigned char* ecc) {
  mx51_bch::Parity8(data, kCodedBytes, ecc);
}

BBMgr_Skip_MX51::BBMgr_Skip_MX51(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                 u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                                 u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                                 u32 bb_mark_offset)
    : DpsDescriptorSkip(kLayout, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api,
                        width, die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset) {
  ose::dbgprintf("page pattern: %u + %u\n", m_mainarea_sz_bytes, m_spare_sz_bytes);
  u32 offset = 0;
  if (m_prog_api_p->SpecialFeatureGet(kSettingMarkOffset, &offset) && (offset == 0 || offset == 2 || offset == 3)) {
    if (m_mainarea_sz_words != 4096)
      Fail(ALG_ERR_ALGORITHM, __LINE__, "Invalid setting for \"BB Marker Offset\"");
    constexpr u32 kOffsets[4] = {0, 0, 96, 183};
    m_bb_mark_offset = kOffsets[offset];
  }
}

BBMgr_Skip_MX51::~BBMgr_Skip_MX51() {
  ose::dbgwrite("BBMgr_Skip_MX51: dtor\n");
  for (u8*& buf : m_page_buf) {
    if (buf != nullptr) m_prog_api_p->Free(buf);
    buf = nullptr;
  }
}

void BBMgr_Skip_MX51::Initialize() {
  BadBlockMgr::Initialize();
  if (!HasLayoutPages()) {
    ose::dbgwrite("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n");
    Fail(ALG_ERR_DEVICE, __LINE__, nullptr);
  }
  AllocateMaps(kFile);
  const u64 room = static_cast<u64>(m_blk_bad_max) + 3;
  for (u64 b = m_dev_blocks > room ? m_dev_blocks - room : 0; b + dps::kDescriptorBlocks < m_dev_blocks; ++b)
    m_prog_api_p->SectorEnableSet(1, static_cast<u32>(b), false);
  for (u32 b = m_dev_blocks > 3 ? m_dev_blocks - 3 : 0; b < m_dev_blocks; ++b) m_prog_api_p->SectorEnableSet(1, b, true);
  m_prog_api_p->SectorTableUpdate();
  LoadTemplate();

  m_badt_block_found = false;
  for (u32 j = 0; j + 1 < dps::kEntries; ++j) {
    if (EntryBlock(j) != 0 && EntryBlock(j + 1) == 0) {
      m_badt_block = EntryBlock(j);
      m_badt_block_found = true;
    }
  }

  if (!m_bb_mark_table.Built()) {
    if (m_dev_width != 8 && m_dev_width != 16)
      Fail(ALG_ERR_ALGORITHM, __LINE__, "device data width specified neither 16 nor 8!?");
    const u16 code = m_dev_width == 8 ? SpecialBBMarkList::BBM_LOW_AND : SpecialBBMarkList::BBM_WORD_AND;
    u32 valid = 0, offset = 0;
    m_prog_api_p->SpecialFeatureGet(kSettingMarkValid, &valid);
    m_prog_api_p->SpecialFeatureGet(kSettingMarkOffset, &offset);
    // The last entry is the end code: a mark there or past it has no room.
    if (valid != 0 && offset >= kMarkTableEnd)
      Fail(ALG_ERR_ALGORITHM, __LINE__, "Invalid setting for \"Bad Block Marker Offset\"");
    if (valid != 0)
      m_bb_mark_table.BuildMarks(*this, kMarkTableEntries, {{0, code}, {offset, code}}, kMarkTableEnd, kFile);
    else
      m_bb_mark_table.BuildMarks(*this, kMarkTableEntries, {{0, code}}, kMarkTableEnd, kFile);
  }

  for (u8*& buf : m_page_buf) {
    if (buf == nullptr) buf = static_cast<u8*>(m_prog_api_p->Malloc(m_page_sz_bytes));
    if (buf == nullptr) Fail(ALG_ERR_ALGORITHM, __LINE__, "No Enough memory allocated\n");
  }
}

void BBMgr_Skip_MX51::WrongSignature() {
  m_prog_api_p->EventLogPost("Wrong DPS Signature in data file");
  ose::dbgwrite("Wrong DPS Signature.\n");
  Fail(ALG_ERR_DEVICE, __LINE__, nullptr);
}

void BBMgr_Skip_MX51::FinishCopy(u8* copy, int) {
  std::memcpy(copy + kFixedKind, kFixedKindBytes, sizeof kFixedKindBytes);
  dps::Store32(copy + kFixedOne1, 1);
  dps::Store32(copy + kFixedOne2, 1);
  PutSectorCode(copy);
  PutSectorCode(copy + m_layout.sectorBytes);
}

bool BBMgr_Skip_MX51::BuildListPage(int dut, const u8* image_page) {
  u8* page = m_page_buf[dut];
  std::memcpy(page, image_page, m_page_sz_bytes);
  const u32 listed = m_bad_blk_listed[dut];
  if (listed == 0) return true;
  bool left = true;
  if (std::memcmp(page, kListSignature, sizeof kListSignature) != 0) {
    char line[64];
    std::snprintf(line, sizeof line, "BBT Signature is not correct in SKT%u",
                  SocketNumChange(static_cast<u32>(dut) + 1));
    m_prog_api_p->EventLogPost(line);
    left = m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << dut), 0, 1);
    if (!left) return false;
  }
  dps::Store32(page + kListCount, listed);
  for (u32 k = 0; k < listed && kListFirst + 4 * (k + 1) <= kCodedBytes; ++k)
    dps::Store32(page + kListFirst + 4 * k, m_bad_blk_list[dut][k].block);
  PutSectorCode(page);
  return true;
}

void BBMgr_Skip_MX51::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  mode = DATA_GANG;
  if (blk < m_dev_blocks && blk + dps::kDescriptorBlocks >= m_dev_blocks && pg < m_layout.copyPages) {
    DpsDescriptorSkip::PageDataGet(blk, pg, mode, data, win);
    return;
  }
  if (!m_badt_block_found || blk != m_badt_block || pg != 0) return;
  const u8* image_page = data[0];
  for (int i = 0; i < kSockets; ++i) {
    // No socket left: the request ends with the image's page.
    if (!BuildListPage(i, image_page)) return;
  }
  mode = DATA_PER_SOCKET;
  for (int i = 0; i < kSockets; ++i) data[i] = m_page_buf[i];
}

BadBlockMgr* BBMgr_Skip_MX51::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Skip_MX51>(p); }

BB_SCHEME_REGISTRATION("Skip_MX51", "BBMgr_Skip_MX51", 0xB1, BBMgr_Skip_MX51::Construct);
