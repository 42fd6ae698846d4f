/*
 * Redirects each bad block to a good one in a reserved area and stores the list of pairs in the
 * last page of block 0. Initialize turns the host's settings into the area's bounds and allocates
 * two buffers per socket. BadBlocksReadNotify then chooses the replacements and prepares the table
 * page, and sets m_table_built for the sockets where this worked. BlockNumTranslate and
 * PageDataGet rely on that flag alone. The Layout passed to the constructor selects the kind of
 * area, the setting names and the hooks.
 */
#include "RelocationScheme.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AlgImagePaging.h"
#include "LM_Phapi.h"
#include "ose.h"
#include "schemes/controller_ecc/BBMgr_Monahans.h"

namespace {

constexpr const char* kSpareName = BadBlockMgr::m_spec_func_spare_area_type;
constexpr const char* kForceFfName = "MON: Force filling FF to reserved bad block tables";
constexpr const char* kNextBlockName = "MON: Next Block of Reserved Area";
constexpr const char* kDirectionName = "Reserved block direction";
constexpr const char* kStartName = BadBlockMgr::m_spec_func_RBA_start;

constexpr u8 kHeader[2] = {0x4E, 0x52};  // "N" "R"
constexpr u32 kUnlisted = 0xFFFF;
constexpr u32 kMessageBytes = 120;


// Rounds down: 1024 blocks give 20. The 64-bit factor keeps the product from wrapping.
u32 TwoPercent(u32 blocks) { return static_cast<u32>(2ull * blocks / 100); }

}  // namespace

// These are defaults for settings the host may leave out; Initialize overwrites the count in any
// case. With 1024 blocks and a start-block area they are 20 reserved blocks from 1004 up to 1024,
// handed out downwards.
RelocationScheme::RelocationScheme(const Layout& layout, u32 dev_blocks, u32 img_blocks,
                                   u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                                   u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                                   u32 die_img_start, u32 die_end, u32 die_img_end,
                                   u32 dev_max_bytes, u32 bb_mark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api,
                  width, die_start, die_img_start, die_end, die_img_end, dev_max_bytes,
                  bb_mark_offset),
      m_reserved_blocks(layout.area == Area::kNextBlock ? 16 : TwoPercent(dev_blocks)),
      m_next_reserved_block(dev_blocks),
      m_rba_start(dev_blocks - TwoPercent(dev_blocks)),
      m_rba_top(dev_blocks),
      m_reserve_down(1),
      m_update_ecc(layout.area == Area::kNextBlock ? 0 : 1),
      m_force_ff(0),
      m_repl_table{},
      m_nr_page{},
      m_layout(layout),
      m_table_built{} {}

RelocationScheme::~RelocationScheme() {
  FreeBuffers();
  ose::dbgprintf("%s: dtor\n", m_layout.cls);
}

void RelocationScheme::FreeBuffers() {
  for (int i = 0; i < kSockets; ++i) {
    m_prog_api_p->Free(m_repl_table[i]);
    m_prog_api_p->Free(m_nr_page[i]);
    m_repl_table[i] = nullptr;
    m_nr_page[i] = nullptr;
    // Must be cleared together with the buffers, since the users of the table test this flag and
    // not the pointers.
    m_table_built[i] = false;
  }
}

// Does not come back to its caller, so the code after a check may count on the checked condition,
// as Initialize does with its buffers.
void RelocationScheme::Fail(u32 code, u16 line, const char* msg) {
  m_prog_api_p->ExceptionThrow(code, line, m_layout.file, msg);
  std::abort();  // a host whose report returns breaks its contract
}

bool RelocationScheme::Setting(const char* name, u32* value) {
  return m_prog_api_p->SpecialFeatureGet(name, value);
}

void RelocationScheme::Initialize() {
  ose::dbgprintf("%s::Initialize () m_dev_word_size = #%dByte\n", m_layout.cls,
                 static_cast<int>(m_dev_word_size));
  BadBlockMgr::Initialize();
  if (m_layout.afterBase) m_layout.afterBase(*this);
  if (m_spare_sz_bytes != kSpareBytes)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "Only Large page devices supportted by this BBM now");
  // The count comes first because both area readers and the overlap test calculate with
  // m_reserved_blocks.
  ReadCount();
  if (m_layout.area == Area::kNextBlock)
    ReadNextBlockArea();
  else
    ReadStartBlockArea();

  // Two logical blocks must never share a physical one: the programmed range
  // stays clear of the replacement blocks.
  if (ReplacementStart() < ReplacementEnd() && ReplacementStart() < NumBlocksProgGet())
    Fail(ALG_ERR_ALGORITHM, __LINE__, "the reserved area overlaps the programmed blocks!");
  // Has to follow the area readers, since ReadNextBlockArea decides m_update_ecc.
  CheckSpareStep();

  // The device top stays unprogrammed wherever the area lies.
  for (u32 b = m_dev_blocks - m_reserved_blocks; b < m_dev_blocks; ++b)
    m_prog_api_p->SectorEnableSet(1, b, false);
  m_prog_api_p->SectorTableUpdate();

  // Buffers of an earlier Initialize may have been sized for another count.
  FreeBuffers();
  for (int i = 0; i < kSockets; ++i) {
    // One entry per listed bad block; BadBlocksReadNotify rejects longer lists before BuildTable
    // writes here.
    m_repl_table[i] = static_cast<u32*>(m_prog_api_p->Malloc(4 * m_reserved_blocks));
    if (m_repl_table[i] == nullptr) Fail(ALG_ERR_ALGORITHM, __LINE__, "No Enough memory allocated\n");
    m_nr_page[i] = static_cast<u8*>(m_prog_api_p->Malloc(m_page_sz_bytes));
    if (m_nr_page[i] == nullptr) Fail(ALG_ERR_ALGORITHM, __LINE__, "No Enough memory allocated\n");
  }
}

// The only setting that must be present; the others fall back to a default.
void RelocationScheme::ReadCount() {
  char msg[kMessageBytes];
  u32 r = 0;
  if (!Setting(m_layout.countName, &r)) {
    std::snprintf(msg, sizeof msg, "Missed Special Feature '%s'", m_layout.countName);
    Fail(ALG_ERR_ALGORITHM, __LINE__, msg);
  }
  if (r > m_dev_blocks) {
    std::snprintf(msg, sizeof msg, "the value of '%s' is over range!", m_layout.countName);
    Fail(ALG_ERR_ALGORITHM, __LINE__, msg);
  }
  // The table (4 + 4R bytes) must leave room in the main area.
  if (4ull * r + 4 >= m_mainarea_sz_bytes)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "No Enough space for the BB table\n");
  // With a main area of 2048 bytes the largest count is 510 (4 * 510 + 4 = 2044). PageDataGet
  // depends on this when it copies the rest of the page after the table.
  m_reserved_blocks = r;
  ose::dbgprintf("Number of Reserved blocks=#%d\n", static_cast<int>(r));
}

void RelocationScheme::ReadNextBlockArea() {
  m_update_ecc = 0;
  u32 v = 0;
  if (Setting(kSpareName, &v) && v != 0) m_update_ecc = 1;
  // Runs when the spare setting has already been applied to m_update_ecc, so the hook sees that
  // value and may change it.
  if (m_layout.afterSpare) m_layout.afterSpare(*this);
  v = 0;
  m_force_ff = Setting(kForceFfName, &v) && v == 1 ? 1 : 0;
  m_next_reserved_block = m_dev_blocks;
  if (Setting(kNextBlockName, &v)) m_next_reserved_block = v;
  // The value is the exclusive end of the area. The lower limit keeps UnlistedFrom from going
  // below zero.
  if (m_next_reserved_block > m_dev_blocks || m_next_reserved_block < m_reserved_blocks)
    Fail(ALG_ERR_ALGORITHM, __LINE__,
         "the value of 'MON: Next Block of Reserved Area' is over range!");
}

void RelocationScheme::ReadStartBlockArea() {
  u32 v = 0;
  // Without the setting the area is used downwards; if it is present, only the value 1 means down.
  m_reserve_down = !Setting(kDirectionName, &v) || v == 1 ? 1 : 0;
  if (Setting(kStartName, &v)) {
    m_rba_start = v;
    const u64 top = static_cast<u64>(v) + m_reserved_blocks;
    // With 1024 blocks and 20 reserved, start 900 gives top 920. Start 1010 would give 1030, so
    // m_rba_top keeps its earlier value, which the constructor set to the device size.
    if (top < m_dev_blocks) m_rba_top = static_cast<u32>(top);
  }
  if (m_rba_start >= m_dev_blocks)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "the value of 'RBA area: Start block' is over range!");
}

// Makes sure the spare step's last write stays within the page buffer, before any page is built.
void RelocationScheme::CheckSpareStep() {
  if (!m_update_ecc || m_layout.spareStep == nullptr) return;
  bool fits;
  if (m_layout.bchPage) {
    fits = m_mainarea_sz_bytes == kBchMainBytes;
  } else {
    const u32 sectors = m_mainarea_sz_bytes / kSectorBytes;
    // Tests the end of the last sector's bytes: first 8, stride 6, 6 bytes and 4 sectors end at 8
    // + 18 + 6 = 32. Zero sectors are handled apart because sectors - 1 would wrap.
    fits = sectors == 0 || m_layout.spareFirst + m_layout.spareStride * (sectors - 1) +
                                   m_layout.spareBytes <= m_spare_sz_bytes;
  }
  if (!fits) Fail(ALG_ERR_ALGORITHM, __LINE__, "Only Large page devices supportted by this BBM now");
}

// Bad blocks from this number up appear in the table page with kUnlisted instead of a replacement.
u32 RelocationScheme::UnlistedFrom() const {
  if (m_layout.area == Area::kNextBlock) return m_next_reserved_block - m_reserved_blocks;
  return m_rba_top - m_reserved_blocks;
}

// Together with ReplacementEnd this gives a half-open range; only an area that is handed out
// upwards begins at m_rba_start itself.
u32 RelocationScheme::ReplacementStart() const {
  if (m_layout.area == Area::kStartBlock && !m_reserve_down) return m_rba_start;
  return UnlistedFrom();
}

u32 RelocationScheme::ReplacementEnd() const {
  if (m_layout.area == Area::kNextBlock) return m_next_reserved_block;
  if (m_reserve_down) return m_rba_top;
  const u64 end = static_cast<u64>(m_rba_start) + m_reserved_blocks;
  return end < m_dev_blocks ? static_cast<u32>(end) : m_dev_blocks;
}

// The image is cut off below the top m_reserved_blocks blocks of the device, even where the
// replacement area lies elsewhere.
u32 RelocationScheme::NumBlocksProgGet() {
  const u32 top = m_reserved_blocks <= m_dev_blocks ? m_dev_blocks - m_reserved_blocks : 0;
  return m_img_blocks < top ? m_img_blocks : top;
}

u32 RelocationScheme::NumBlocksReadGet() { return NumBlocksProgGet(); }

// kNoBlock as unplaced selects the message about too many bad blocks; any other value is the bad
// block that found no replacement. The socket is passed as a bit mask, so dut 2 becomes 0x04.
bool RelocationScheme::FailDut(int dut, u32 unplaced) {
  char line[kMessageBytes];
  if (unplaced == kNoBlock)
    std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                  static_cast<int>(m_bad_blk_listed[dut]), static_cast<int>(SocketNumChange(dut + 1)),
                  static_cast<int>(m_reserved_blocks));
  else
    std::snprintf(line, sizeof line, "No replacement block inside the device for bad block %d, on DUT%d \n",
                  static_cast<int>(unplaced), static_cast<int>(SocketNumChange(dut + 1)));
  m_prog_api_p->EventLogPost(line);
  return m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << dut), 0, 1);
}

// Fills m_repl_table in the order of the bad-block list and returns the first bad block the page
// would have to list without a replacement, or kNoBlock if there is none.
u32 RelocationScheme::BuildTable(int dut) {
  const BadBlkTable* list = m_bad_blk_list[dut];
  const u32 n = m_bad_blk_listed[dut];
  const bool down = m_layout.area == Area::kNextBlock || m_reserve_down;
  const s64 top = m_layout.area == Area::kNextBlock ? m_next_reserved_block : m_rba_top;
  const s64 start = m_rba_start;
  const u32 unlisted = UnlistedFrom();
  u32 unplaced = kNoBlock;
  for (u32 j = 0; j < n; ++j) {
    const u32 c = list[j].block;
    s64 rank = 0;
    // The rank is the number of listed blocks not above c, so the lowest bad block has rank 1 and
    // the list need not be sorted.
    for (u32 k = 0; k < n; ++k) rank += list[k].block <= c;
    s64 cand;
    if (down) {
      // The rank-th unlisted block counting down from top - 1.
      cand = top - rank;
      // Moves down until the number of bad blocks passed no longer changes. With top 1024 and bad
      // blocks 5 and 1022, block 5 gets 1023. Block 1022 has rank 2: it tries 1022, counts one bad
      // block and settles on 1021. A negative candidate means the blocks have run out.
      while (cand >= 0) {
        s64 above = 0;
        for (u32 k = 0; k < n; ++k) above += list[k].block >= cand && list[k].block < top;
        const s64 e = top - rank - above;
        if (e == cand) break;
        cand = e;
      }
    } else {
      // The rank-th unlisted block counting up from start.
      cand = start + rank - 1;
      // The same search upwards: with start 1000 and bad blocks 5 and 1000, block 5 moves from
      // 1000 to 1001 and block 1000 gets 1002. It may run past the device, which the test below
      // catches.
      for (;;) {
        s64 below = 0;
        for (u32 k = 0; k < n; ++k) below += list[k].block >= start && list[k].block <= cand;
        const s64 e = start + rank - 1 + below;
        if (e == cand) break;
        cand = e;
      }
    }
    const bool exists = cand >= 0 && cand < m_dev_blocks;
    // A missing replacement for a block in the unlisted range is not reported, since the page does
    // not name one; BlockNumTranslate still refuses kNoBlock.
    m_repl_table[dut][j] = exists ? static_cast<u32>(cand) : kNoBlock;
    // Entries the page names must name a block of the device.
    if (!exists && c < unlisted && unplaced == kNoBlock) unplaced = c;
  }
  return unplaced;
}

// Addresses the page in 16-bit units and keeps the low 16 bits of value. 0x1234 is stored as 12 34
// with a word size of 2 and as 34 12 otherwise.
void RelocationScheme::PutWord(u8* page, u32 word, u32 value) const {
  const u8 lo = static_cast<u8>(value), hi = static_cast<u8>(value >> 8);
  if (m_dev_word_size == 2) {
    page[2 * word] = hi;
    page[2 * word + 1] = lo;
  } else {
    page[2 * word] = lo;
    page[2 * word + 1] = hi;
  }
}

void RelocationScheme::BuildNrPage(int dut) {
  u8* page = m_nr_page[dut];
  // Leaves the unused table entries at 0xFF; PageDataGet later overwrites only what lies behind
  // the table.
  std::memset(page, 0xFF, m_page_sz_bytes);
  PutWord(page, 0, static_cast<u32>(kHeader[0]) | static_cast<u32>(kHeader[1]) << 8);
  const u32 n = m_bad_blk_listed[dut];
  PutWord(page, 1, n);
  const u32 unlisted = UnlistedFrom();
  for (u32 j = 0; j < n; ++j) {
    const u32 c = m_bad_blk_list[dut][j].block;
    // Pairs start at word 2, so entry 3 takes words 8 and 9: the bad block, then its replacement.
    PutWord(page, 2 + 2 * j, c);
    PutWord(page, 3 + 2 * j, c >= unlisted ? kUnlisted : m_repl_table[dut][j]);
  }
}

bool RelocationScheme::BadBlocksReadNotify() {
  // Cleared before the base call so that an early return cannot leave the previous device's tables
  // in use.
  for (bool& built : m_table_built) built = false;
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  if (m_layout.checksWordSize && m_dev_word_size != 1 && m_dev_word_size != 2)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "Not Supportted A\n");
  bool no_socket_left = false;
  for (int s = 0; s < kSockets; ++s) {
    if (m_repl_table[s] == nullptr || m_nr_page[s] == nullptr) continue;
    // The count is tested first because BuildTable writes one entry per bad block into a buffer of
    // m_reserved_blocks entries.
    const u32 unplaced = m_bad_blk_listed[s] > m_reserved_blocks ? kNoBlock : BuildTable(s);
    // kNoBlock stands for too many bad blocks as well as for a complete table, so the count has to
    // be tested again.
    if (m_bad_blk_listed[s] > m_reserved_blocks || unplaced != kNoBlock) {
      // A false result from FailDut is taken as no socket left; the loop goes on so that the
      // remaining sockets are judged too.
      if (!FailDut(s, unplaced)) no_socket_left = true;
      continue;
    }
    BuildNrPage(s);
    m_table_built[s] = true;
  }
  return no_socket_left;
}

void RelocationScheme::BlockNumTranslate(u32 log, u32 phys[4]) { BlockNumTranslate(log, phys, 0); }

// The last parameter has no influence on the result. A block that is not in the list maps to
// itself.
void RelocationScheme::BlockNumTranslate(u32 log, u32 phys[4], u32) {
  for (int s = 0; s < kSockets; ++s) {
    phys[s] = log;
    // A failed socket has no table: it keeps the identity.
    if (!m_table_built[s]) continue;
    for (u32 j = 0; j < m_bad_blk_listed[s]; ++j) {
      if (m_bad_blk_list[s][j].block == log) {
        phys[s] = m_repl_table[s][j];
        break;
      }
    }
    // Catches a logical block beyond the device as well as a kNoBlock entry from BuildTable.
    if (phys[s] >= m_dev_blocks) Fail(ALG_ERR_DEVICE, __LINE__, nullptr);
  }
}

void RelocationScheme::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4],
                                   ImagePageInfo& win) {
  if (blk >= NumBlocksProgGet() || pg >= m_blk_pages) Fail(ALG_ERR_DEVICE, __LINE__, nullptr);
  mode = DATA_GANG;
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  if (blk != 0) return;
  // Signed, because a block with fewer pages than kForcedPages gives a negative start, and then
  // all pages before the last are forced.
  const s64 forced_from = static_cast<s64>(m_blk_pages) - kForcedPages;
  if (pg + 1 < m_blk_pages) {
    if (m_force_ff && static_cast<s64>(pg) >= forced_from) {
      for (int s = 0; s < kSockets; ++s) data[s] = nullptr;
    }
    return;
  }
  // Has to be saved before the loop, which overwrites data[0].
  const u8* image = data[0];
  // Space is kept for the full reserved count, not just for the listed blocks: with 20 reserved
  // the image contributes from byte 84 onwards.
  const u32 table_bytes = 4 * m_reserved_blocks + 4;
  mode = DATA_PER_SOCKET;
  for (int s = 0; s < kSockets; ++s) {
    data[s] = nullptr;
    // A failed socket gets a null pointer in place of a page.
    if (!m_table_built[s]) continue;
    u8* page = m_nr_page[s];
    std::memcpy(page + table_bytes, image + table_bytes, m_page_sz_bytes - table_bytes);
    // Must follow the copy: it needs the merged main area, and the copy would overwrite its spare
    // bytes with those of the image.
    if (m_update_ecc && m_layout.spareStep) m_layout.spareStep(*this, page);
    data[s] = page;
  }
}

// Returns what the base supplies; the table is merged in PageDataGet only.
void RelocationScheme::PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) {
  BadBlockMgr::PageDataGetRead(blk, pg, data, win);
}

void RelocationScheme::StoreSpareWords(u8* page, u32 at, const u8* code, u32 bytes,
                                       bool swapWords) const {
  u8* spare = page + m_mainarea_sz_bytes + at;
  // On 16-bit devices each byte pair is exchanged, so 01 02 is stored as 02 01; swapWords set to
  // true turns this exchange off.
  const bool exchange = m_dev_word_size == 2 && !swapWords;
  // Works in pairs, so the last byte of an odd length is not stored.
  for (u32 b = 0; b + 1 < bytes; b += 2) {
    spare[b] = exchange ? code[b + 1] : code[b];
    spare[b + 1] = exchange ? code[b] : code[b + 1];
  }
}

// Static so that it fits the Layout's spareStep pointer. The codes lie back to back: sector 2
// starts 12 bytes after kEccSpareFirst.
void RelocationScheme::SixByteEcc(RelocationScheme& scheme, u8* page) {
  const u32 sectors = scheme.m_mainarea_sz_bytes / kSectorBytes;
  for (u32 k = 0; k < sectors; ++k) {
    u8 code[6];
    ECC_Monahans_6BYTE(page + kSectorBytes * k, code, static_cast<u8>(scheme.m_dev_word_size));
    scheme.StoreSpareWords(page, kEccSpareFirst + 6 * k, code, 6, false);
  }
}

// Calculates no code: it puts 0xFF over the image's bytes in one window of each sector's spare
// stride.
void RelocationScheme::InternalEccFill(RelocationScheme& scheme, u8* page) {
  const u32 sectors = scheme.m_mainarea_sz_bytes / kSectorBytes;
  u8* spare = page + scheme.m_mainarea_sz_bytes;
  for (u32 k = 0; k < sectors; ++k) std::memset(spare + kFillStride * k + kFillFirst, 0xFF, kFillBytes);
}

void RelocationScheme::StoreBchParity(u8* page, void (*code)(const unsigned char*, unsigned char*)) const {
  u8 parity[kBchParityBytes];
  code(page, parity);
  u8 reversed[kBchParityBytes];
  // The parity goes into the spare last byte first; on 16-bit devices StoreSpareWords then
  // exchanges the bytes of each pair as well.
  for (u32 i = 0; i < kBchParityBytes; ++i) reversed[i] = parity[kBchParityBytes - 1 - i];
  StoreSpareWords(page, kBchSpareFirst, reversed, kBchParityBytes, false);
}
