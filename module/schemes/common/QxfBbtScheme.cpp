/*
 * Keeps a bad-block table in the two highest good blocks of each socket and places image blocks on
 * the good blocks below them. Initialize allocates one logical-to-physical map per socket and
 * takes the host work space. For each new device, BadBlocksReadNotify fills the maps and then
 * composes the table pages in that work space. BlockNumTranslate and PageDataGet only look up what
 * was prepared there, so both earlier steps must have run before programming starts.
 */
#include "QxfBbtScheme.h"

#include <cstdio>
#include <cstring>

#include "BadListWalk.h"
#include "LM_Phapi.h"
#include "LineParity.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

constexpr u32 kTablePages = 16;  // four a socket
constexpr u32 kHeaderZeros = 31;
// Equals four bytes of 0xFF, so the memset in BadBlocksReadNotify marks every map entry as having
// no block.
constexpr u32 kNoBlock = 0xFFFFFFFFu;

void PutLe32(u8* p, u32 v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<u8>(v >> (8 * k));
}

// Each step folds the upper half onto the lower by XOR, so bit 0 ends as the XOR of all 32 bits:
// 0x3 gives 0, 0x7 gives 1.
int Parity(u32 v) {
  v ^= v >> 16;
  v ^= v >> 8;
  v ^= v >> 4;
  v ^= v >> 2;
  v ^= v >> 1;
  return static_cast<int>(v & 1u);
}

}  // namespace

QxfBbtScheme::QxfBbtScheme(const char* file, const char* dtor_line, u32 dev_blocks,
                           u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                           u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                           u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                           u32 bb_mark_offset)
    : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api,
                 width, die_start, die_img_start, die_end, die_img_end, dev_max_bytes,
                 bb_mark_offset),
      m_file(file),
      m_dtor_line(dtor_line) {
  m_main_bytes = m_mainarea_sz_bytes;
  m_page_bytes = m_page_sz_bytes;
  if (m_mainarea_sz_words != 2048)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, m_file, "Not supported NAND GEOMETRY ");
  // Set after the base constructor has run, so this value stands whatever bb_mark_offset the
  // caller passed.
  m_bb_mark_offset = 48;
}

QxfBbtScheme::~QxfBbtScheme() {
  ose::dbgwrite(m_dtor_line);
  // The maps belong to this object; the work space is the host's and is not freed here. A map is
  // still null if Initialize never reached its allocation.
  for (u32*& map : m_blk_map) {
    if (map != nullptr) m_prog_api_p->Free(map);
    map = nullptr;
  }
}

u16 QxfBbtScheme::Ecc1Word(const u8* chunk) {
  const line_parity::Parities par = line_parity::OfBytes(chunk, 256);
  // Bits 11 and 14 stay 0. For p = 0x003 and q = 1 the word is 0x1003; of bits 1-10 and 13 only
  // bit 1 is set, so bit 15 is set too and the result is 0x9003. With q = 2 bits 1 and 13 cancel
  // and it stays 0x2003.
  u32 w = (par.p & 0x7FFu) | (par.q & 1u) << 12 | ((par.q >> 1) & 1u) << 13;
  w |= static_cast<u32>(Parity(((w >> 1) & 0x3FFu) | ((w >> 13) & 1u) << 10)) << 15;
  return static_cast<u16>(w);
}

u16* QxfBbtScheme::NAND_m_Ecc1Calculate(const u8* data, u16* ecc, u32 len) {
  // A tail shorter than 256 bytes gets no word: a len of 600 yields two.
  for (u32 at = 0; at + 256 <= len; at += 256) *ecc++ = Ecc1Word(data + at);
  return ecc;
}

void QxfBbtScheme::Initialize() {
  BadBlockMgr::Initialize();
  InitializeTables();
}

void QxfBbtScheme::InitializeTables() {
  // The map page holds two bits for each of 8192 blocks; the table blocks
  // need two blocks above the image area.
  if (m_dev_blocks > kMapBlocks || m_blk_bad_max + 2 > m_dev_blocks)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, m_file,
                                 "Device blocks do not fit the bad block table");
  // A repeated Initialize keeps the buffers it already has. Each holds one u32 per device block,
  // indexed by logical block.
  for (u32*& map : m_blk_map)
    if (map == nullptr) map = reinterpret_cast<u32*>(HostBuffer(*this, 4 * m_dev_blocks, m_file));
  m_prog_api_p->SectorEnableSet(1, m_dev_blocks - 1, true);
  m_prog_api_p->SectorEnableSet(1, m_dev_blocks - 2, true);
  m_prog_api_p->SectorTableUpdate();
  void* ws = nullptr;
  const u32 size = m_prog_api_p->WorkSpaceGet(&ws);
  // The product is taken in 64 bits so that a large page size cannot wrap and pass the test.
  if (ws == nullptr || static_cast<u64>(size) < static_cast<u64>(kTablePages) * m_page_bytes)
    m_prog_api_p->ExceptionThrow(ALG_ERR_WORKSPACE, __LINE__, m_file,
                                 "Work Space not large enough, check Database !!!");
  m_workspace_p = static_cast<u8*>(ws);
}

// A block past the device, a map not yet allocated and a logical block left unmapped all come out
// as kNoBlock.
void QxfBbtScheme::BlockNumTranslate(u32 log, u32 phys[4]) {
  for (int s = 0; s < kSockets; ++s)
    phys[s] = (m_blk_map[s] != nullptr && log < m_dev_blocks) ? m_blk_map[s][log] : kNoBlock;
}

// Resets the header and map pages of both copies between devices, so that no bad-block data of the
// previous device stays in the work space.
void QxfBbtScheme::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  if (m_workspace_p == nullptr) return;
  for (int s = 0; s < kSockets; ++s)
    for (u32 copy = 0; copy < 2; ++copy) {
      u8* p = Page(s, copy, 0);
      // Page 1 directly follows page 0 of the same copy, so one fill covers both.
      std::memset(p, 0xFF, 2 * m_page_bytes);
      std::memset(p, 0x00, kHeaderZeros);
    }
}

// Once a failure has left no socket, m_none_left stays set until the next BadBlocksReadNotify
// clears it.
bool QxfBbtScheme::FailSocket(int s, const char* line) {
  const bool none = FailSocketWithLine(*this, s, line);
  m_none_left |= none;
  return none;
}

// Logical block l goes to the l-th good block from 0: with block 2 bad, logical 2 lands on 3.
// Entries from ImageArea() up to the table blocks keep kNoBlock.
void QxfBbtScheme::MapImageBlocks() {
  for (int s = 0; s < kSockets; ++s)
    for (u32 l = 0; l < ImageArea(); ++l) m_blk_map[s][l] = GoodBlockUp(*this, s, l, 0);
}

// Returns true when no socket is left. The order matters: entries are cleared, image blocks
// placed, table blocks placed, and only then can the two be compared.
bool QxfBbtScheme::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  m_none_left = false;
  for (u32* map : m_blk_map) std::memset(map, 0xFF, 4 * m_dev_blocks);
  MapImageBlocks();
  const u32 top = m_dev_blocks - 1;
  char line[96];
  for (int s = 0; s < kSockets; ++s) {
    // With 1024 blocks and block 1023 bad, logical 1023 maps to 1022 and logical 1022 to 1021; an
    // image block on 1021 or above is then a clash.
    m_blk_map[s][top] = GoodBlockDown(*this, s, 0, top);
    m_blk_map[s][top - 1] = GoodBlockDown(*this, s, 1, top);
    // The table blocks are the socket's two highest good blocks: an image
    // block on or above the lower one would be overwritten by a table.
    bool clash = m_blk_map[s][top - 1] == kNoBlock;
    // Unmapped entries must be left out of the comparison: kNoBlock is larger than any block
    // number and would count as a clash.
    for (u32 l = 0; l < top - 1 && !clash; ++l)
      clash = CarriesImage(l) && m_blk_map[s][l] != kNoBlock && m_blk_map[s][l] >= m_blk_map[s][top - 1];
    if (clash) {
      std::snprintf(line, sizeof line, "Image reaches the bad block table on DUT%u",
                    SocketNumChange(static_cast<u32>(s) + 1));
      FailSocket(s, line);
    }
    // Runs for a failed socket as well, so its pages also describe the present device.
    BuildTables(s);
  }
  return m_none_left;
}

// Both copies differ only in the copy number at byte 8 and the parity that follows from it. A
// socket without a list gets a count of 0 and an all-good map.
void QxfBbtScheme::BuildTables(int s) {
  const BadBlkTable* list = m_bad_blk_list[s];
  const u32 listed = list != nullptr ? m_bad_blk_listed[s] : 0;
  for (u32 copy = 0; copy < 2; ++copy) {
    u8* head = Page(s, copy, 0);
    u8* map = Page(s, copy, 1);
    std::memset(head, 0xFF, 2 * m_page_bytes);
    std::memset(head, 0x00, kHeaderZeros);
    head[0] = 'B';
    head[1] = 'B';
    head[2] = 'T';
    PutLe32(head + 8, copy);
    PutLe32(head + 12, 0x200);
    PutLe32(head + 16, listed);
    for (u32 k = 0; k < listed; ++k) {
      const u32 b = list[k].block;
      // Block 5 sits in byte 1, bits 2-3, so 0xFF becomes 0xF3. The range test keeps the write
      // inside the map page, and a block listed twice just clears the same bits again.
      if (b < m_dev_blocks) map[b / 4] = static_cast<u8>(map[b / 4] & ~(3u << (2 * (b % 4))));
    }
    // Parity comes last because it covers the finished main area; a later change to either page
    // would need it computed again. Each word is stored low byte first.
    for (u8* p : {head, map}) {
      u16 ecc[8];
      for (u32 m = 0; m < 8; ++m) NAND_m_Ecc1Calculate(p + m * (m_main_bytes / 8), ecc + m, 256);
      for (u32 m = 0; m < 8; ++m) {
        p[m_main_bytes + 2 * m] = static_cast<u8>(ecc[m]);
        p[m_main_bytes + 2 * m + 1] = static_cast<u8>(ecc[m] >> 8);
      }
    }
  }
}

void QxfBbtScheme::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4],
                               ImagePageInfo& win) {
  // With 1024 blocks only 1022 and 1023 pass, and of those only pages 0 and 1; the rest is served
  // by the base. The upper bound also stops blk + 2 from wrapping into the table range.
  if (blk + 2 < m_dev_blocks || blk >= m_dev_blocks || pg >= 2 || m_workspace_p == nullptr) {
    BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
    return;
  }
  const u32 copy = blk == m_dev_blocks - 1 ? 0 : 1;
  // Each socket has its own bad blocks, so the sockets cannot share one buffer here.
  mode = DATA_PER_SOCKET;
  for (int s = 0; s < kSockets; ++s) data[s] = Page(s, copy, pg);
}
