// "Skip HCC EFFS" (ID 0xA6): per socket the image goes onto the good blocks
// from block 0 (BBMgr_Skip); the last page of block 0 is the socket's
// bad-block list page instead of the image's page:
//   bytes 0-3      42 23 1A BB
//   bytes 4-7      CRC of bytes 8-2047, little-endian (32 bits, reflected,
//                  polynomial 0x00011021, register starting at 1, no final XOR)
//   bytes 8-9      number of listed bad blocks n, little-endian
//   10 + 2j        bad block j in list order, low 16 bits, little-endian
//   2052-2055      check word of bytes 0-2047, little-endian (spare 4-7)
//   2056-2059      53 74 98 78 (spare 8-11)
//   everything else 0xFF. The page is written byte for byte on either bus.
// Reads only the base settings.
#include "BBMgr_Skip_HCC_EFFS.h"

#include <cstring>

#include "Crc.h"
#include "LM_Phapi.h"
#include "LineParity.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_HCC_EFFS";

struct ListPage {
  static constexpr u32 kMainBytes = 2048;
  static constexpr u32 kMinSpareBytes = 12;
  static constexpr u32 kCrcAt = 4;
  static constexpr u32 kCountAt = 8;
  static constexpr u32 kEntriesAt = 10;
  static constexpr u32 kCheckAt = 2052;
  static constexpr u32 kTagAt = 2056;
  static constexpr u8 kMagic[4] = {0x42, 0x23, 0x1A, 0xBB};
  static constexpr u8 kTag[4] = {0x53, 0x74, 0x98, 0x78};
};

// The reflected register starts at 1: init 0x80000000 in the unreflected model.
constexpr Crc::Params kListCrc = {32, 0x00011021u, 0x80000000u, true, true, 0};

const Crc& ListCrc() {
  static const Crc crc(kListCrc);
  return crc;
}

void PutLe32(unsigned char* p, u32 v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}

}  // namespace

BBMgr_Skip_HCC_EFFS::BBMgr_Skip_HCC_EFFS(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                         u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                                         u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
                                         u32 dev_max_bytes, u32 bb_mark_offset)
    : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width, die_start,
                 die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset),
      m_page_bytes(m_page_sz_bytes) {}

BBMgr_Skip_HCC_EFFS::~BBMgr_Skip_HCC_EFFS() {
  ose::dbgwrite("BBMgr_Skip_HCC_EFFS: dtor\n");
  for (u8*& p : m_list_page) {
    if (p != nullptr) m_prog_api_p->Free(p);
    p = nullptr;
  }
}

void BBMgr_Skip_HCC_EFFS::Initialize() {
  // The page's fields reach spare byte 11 of a 2048-byte main area.
  if (m_mainarea_sz_bytes != ListPage::kMainBytes || m_spare_sz_bytes < ListPage::kMinSpareBytes)
    m_prog_api_p->ExceptionThrow(ALG_ERR_SETUP, __LINE__, kFile,
                                 "Only 2048 byte pages with 12 or more spare bytes supported by this BBM");
  BadBlockMgr::Initialize();
  for (u8*& p : m_list_page)
    if (p == nullptr) p = HostBuffer(*this, m_page_bytes, kFile);
}

unsigned long BBMgr_Skip_HCC_EFFS::CRC32Helper(unsigned long crc, unsigned char byte) {
  return ListCrc().Update(static_cast<u32>(crc), &byte, 1);
}

void BBMgr_Skip_HCC_EFFS::CalculateECC_Page63_CRC32(unsigned char* out, unsigned char* data, unsigned long len) {
  u32 reg = ListCrc().Start();
  if (data != nullptr && len != 0) reg = ListCrc().Update(reg, data, len);
  PutLe32(out, ListCrc().Finish(reg));
}

void BBMgr_Skip_HCC_EFFS::CalculateECC_SpareArea(unsigned char* out, unsigned char* data, unsigned long len) {
  const u32 bytes = static_cast<u32>(len < line_parity::kMaxBytes ? len : line_parity::kMaxBytes) & ~3u;
  u32 word = 0;
  if (data != nullptr && bytes != 0) {
    // (a + 1) x 0xFFFF = a << 16 | (0xFFFF - a): P_j in bit 16 + j, Q_j in bit
    // j, and address bits 14 and 15 (always clear) give the total parity.
    const line_parity::Parities par = line_parity::OfBytes(data, bytes);
    const u32 total = (par.p ^ par.q) & 1;
    word = (par.q & 0x3FFFu) | (total ? 0xC000u : 0) | (par.p & 0x3FFFu) << 16;
  }
  PutLe32(out, word);
}

void BBMgr_Skip_HCC_EFFS::BuildListPage(int dut) {
  u8* p = m_list_page[dut];
  if (p == nullptr) return;
  std::memset(p, 0xFF, m_page_bytes);
  std::memcpy(p, ListPage::kMagic, 4);
  std::memcpy(p + ListPage::kTagAt, ListPage::kTag, 4);
  const u32 listed = m_bad_blk_list[dut] != nullptr ? m_bad_blk_listed[dut] : 0;
  // Entries past the main area would run into the spare fields.
  const u32 room = (ListPage::kMainBytes - ListPage::kEntriesAt) / 2;
  const u32 n = listed < room ? listed : room;
  p[ListPage::kCountAt] = static_cast<u8>(n);
  p[ListPage::kCountAt + 1] = static_cast<u8>(n >> 8);
  for (u32 j = 0; j < n; ++j) {
    const u32 b = m_bad_blk_list[dut][j].block;
    p[ListPage::kEntriesAt + 2 * j] = static_cast<u8>(b);
    p[ListPage::kEntriesAt + 2 * j + 1] = static_cast<u8>(b >> 8);
  }
  CalculateECC_Page63_CRC32(p + ListPage::kCrcAt, p + ListPage::kCountAt,
                            ListPage::kMainBytes - ListPage::kCountAt);
  CalculateECC_SpareArea(p + ListPage::kCheckAt, p, ListPage::kMainBytes);
}

bool BBMgr_Skip_HCC_EFFS::BadBlocksReadNotify() {
  const bool r = BadBlockMgr::BadBlocksReadNotify();
  for (int d = 0; d < kSockets; ++d) BuildListPage(d);
  return r;
}

void BBMgr_Skip_HCC_EFFS::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  if (blk == 0 && pg + 1 == m_blk_pages) {
    mode = DATA_PER_SOCKET;
    for (int d = 0; d < kSockets; ++d) data[d] = m_list_page[d];
    return;
  }
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
}

BadBlockMgr* BBMgr_Skip_HCC_EFFS::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Skip_HCC_EFFS>(p); }

BB_SCHEME_REGISTRATION("Skip HCC EFFS", kFile, 0xA6, BBMgr_Skip_HCC_EFFS::Construct);
