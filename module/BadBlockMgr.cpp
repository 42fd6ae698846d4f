/*
 * Common base of the bad-block schemes, together with the registry and factory that create them.
 * Schemes add a query function to BBQ_Ptrs; Construct reads the scheme ID from the host settings,
 * finds the matching query and calls its factory. Initialize must then run before blocks are
 * reported, because it allocates one bad-block list per socket. ReportBadBlock fills the lists,
 * BadBlocksReadNotify judges them, SkipListed uses them to map image blocks to device blocks, and
 * NewDevicesNotify empties them for the next devices. The remaining methods locate page data in
 * the image window, reorder bytes, check sizes, write the log or give default answers.
 */
#include "BadBlockMgr.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "AlgImagePaging.h"
#include "LM_Phapi.h"
#include "ose.h"

namespace {

const char kFile[] = "BadBlockMgr";
constexpr u32 kLogPieceChars = 85;
constexpr size_t kMessageBytes = 100;  // settings and registry messages

[[noreturn]] void Fail(FlashProgAPI* api, u32 code, u16 line, const char* msg) {
  api->ExceptionThrow(code, line, kFile, msg);
  std::abort();  // a host whose report returns breaks its contract
}

const char* SpareAreaName(u32 v) {
  static const char* const kNames[] = {"unused", "enabled", "ecc", "ecc linux", "update ecc field",
                                       "ecc imx31"};
  return v < sizeof kNames / sizeof kNames[0] ? kNames[v] : "unkonw option";
}

// Sockets count from bit 0: a mask of 5 makes sockets 0 and 2 active. The shift binds tighter than
// the &.
bool DutActive(int dut) { return (ActiveDUTMaskGet() >> dut & 1) != 0; }

// Appends to a text of cap bytes; what does not fit is cut.
void Append(char* buf, size_t cap, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// buf must already hold a terminated string, since its length decides where the new text goes. A
// full buffer is left as it is.
void Append(char* buf, size_t cap, const char* fmt, ...) {
  const size_t used = std::strlen(buf);
  if (used + 1 >= cap) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf + used, cap - used, fmt, ap);
  va_end(ap);
}

// Reads leading digits and stops at the first other character, so "12 MB" gives 12; null or text
// without digits gives 0. Values too large for u32 saturate: "4294967296" gives 0xFFFFFFFF, which
// a size check still sees as huge instead of as a small wrapped number.
u32 DecimalValue(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  u64 v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    v = v * 10 + static_cast<u32>(*text - '0');
    if (v > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<u32>(v);
}

}  // namespace

// Static storage is zeroed before dynamic initialisation starts, so schemes can be added from
// static initialisers in other units, whatever their order.
BadBlockMgr::BBSchemeQuery BadBlockMgr::BBQ_Ptrs[kMaxSchemes];
int BadBlockMgr::iNumBBQEntries;

// Sizes arrive in bus words and are kept in bytes as well: 1024 main and 32 spare words at width
// 16 give 2048 + 64 = 2112 bytes per page. The lists start out null and m_initialized 0, so an
// object destroyed before Initialize has nothing to free.
BadBlockMgr::BadBlockMgr(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                         u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                         u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
                         u32 dev_max_bytes, u32 bb_mark_offset)
    : m_dev_blocks(dev_blocks),
      m_img_blocks(img_blocks),
      m_die_start(die_start),
      m_die_img_start(die_img_start),
      m_dev_max_bytes(dev_max_bytes),
      m_die_end(die_end),
      m_die_img_end(die_img_end),
      m_blk_pages(pages_per_blk),
      m_mainarea_sz_words(main_words),
      m_mainarea_sz_words2(main_words),
      m_spare_sz_words(spare_words),
      m_page_sz_words(main_words + spare_words),
      m_mainarea_sz_bytes(main_words * width / 8),
      m_spare_sz_bytes(spare_words * width / 8),
      m_page_sz_bytes2((main_words + spare_words) * (width / 8u)),
      m_page_sz_bytes((main_words + spare_words) * (width / 8u)),
      m_dev_word_size(width / 8u),
      m_dev_width(width),
      m_prog_spare(0),
      m_blk_bad_max(blk_bad_max),
      m_good_area_start(0),
      m_good_area_blocks(0),
      m_initialized(0),
      m_prog_api_p(api),
      m_bad_blk_list{},
      m_bad_blk_listed{},
      m_bad_blk_found{},
      m_bb_mark_offset(bb_mark_offset),
      m_post_count(0) {}

BadBlockMgr::~BadBlockMgr() {
  ose::dbgwrite("BadBlockMgr: dtor\n");
  FreeLists();
}

// Setting each pointer to null lets Initialize and the destructor both call this without a double
// free. The counts stay as they were.
void BadBlockMgr::FreeLists() {
  for (auto& list : m_bad_blk_list) {
    if (list != nullptr) {
      m_prog_api_p->Free(list);
      list = nullptr;
    }
  }
}

// The required good area is checked before any list is touched. Settings the host does not supply
// leave start and count at 0, which is an empty area that passes.
void BadBlockMgr::Initialize() {
  u32 start = 0;
  u32 count = 0;
  m_prog_api_p->SpecialFeatureGet(m_spec_func_needed_good_blk_start, &start);
  m_prog_api_p->SpecialFeatureGet(m_spec_func_needed_good_blk_size, &count);
  m_good_area_start = start;
  m_good_area_blocks = count;
  // Added in 64 bits, so a start near 0xFFFFFFFF cannot wrap round to a small sum and pass.
  if (static_cast<u64>(start) + count > m_dev_blocks)
    Fail(m_prog_api_p, ALG_ERR_ALGORITHM, __LINE__, "NeededGoodBlock area exceeds device size.");

  // The spare area is switched on whatever the setting read below says; that value is used for the
  // log line alone.
  m_prog_spare = 1;

  u32 spare = 0;
  if (m_prog_api_p->SpecialFeatureGet(m_spec_func_spare_area_type, &spare)) {
    char line[64];
    std::snprintf(line, sizeof line, "Spare Area settings = %s", SpareAreaName(spare));
    m_prog_api_p->EventLogPost(line);
    ose::dbgwrite(
        "Please note spare area will normally programmed even set as DISABLED unless BBM has "
        "other handling\n");
  }
  ose::dbgwrite("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

  // A later Initialize renews the lists: the maximum may have changed.
  FreeLists();
  // One entry more than the maximum: ReportBadBlock fills it to show that the limit was exceeded.
  // A maximum of 20 gives 21 entries. A size beyond 32 bits is handled like a failed allocation
  // instead of being cut.
  const u64 bytes = (static_cast<u64>(m_blk_bad_max) + 1) * sizeof(BadBlkTable);
  for (int i = 0; i < kSockets; ++i) {
    void* p = bytes <= 0xFFFFFFFFu ? m_prog_api_p->Malloc(static_cast<u32>(bytes)) : nullptr;
    if (p == nullptr) Fail(m_prog_api_p, ALG_ERR_ALGORITHM, __LINE__, "No Enough Memory!");
    std::memset(p, 0, static_cast<size_t>(bytes));
    // Stored in the member at once, so if a later socket gets no memory, FreeLists can still find
    // this list.
    m_bad_blk_list[i] = static_cast<BadBlkTable*>(p);
    m_bad_blk_listed[i] = 0;
    m_bad_blk_found[i] = 0;
  }
  m_post_count = 0;
  // On the first run this comes after the lists exist; ReportBadBlock and NewDevicesNotify rely on
  // it before they write through the list pointers.
  m_initialized = 1;
}

u32 BadBlockMgr::NumWordsProgPerPageGet(u32, u32) {
  return m_mainarea_sz_words + (m_prog_spare ? m_spare_sz_words : 0);
}

u32 BadBlockMgr::NumWordsReadPerPageGet(u32 blk, u32 pg) { return NumWordsProgPerPageGet(blk, pg); }

// Finds a page in the image window and gives all four sockets the same pointer, as DATA_GANG is
// the mode. The block is an image block number, not a translated one. Nothing is copied: the
// pointers lead into the window and are valid as long as it is.
void BadBlockMgr::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4],
                              ImagePageInfo& win) {
  mode = DATA_GANG;
  const u64 page = static_cast<u64>(blk) * m_blk_pages + pg;
  const u64 offset = page * m_page_sz_bytes;
  const u64 image_bytes = static_cast<u64>(m_img_blocks) * m_blk_pages * m_page_sz_bytes;
  if (offset >= image_bytes) Fail(m_prog_api_p, ALG_ERR_DEVICE, __LINE__, nullptr);
  if ((blk > NumBlocksProgGet() && blk > NumBlocksReadGet()) || pg > m_blk_pages)
    Fail(m_prog_api_p, ALG_ERR_DEVICE, __LINE__, nullptr);

  // A window is placed by the low word of its offset alone: the engine's own
  // windows carry only that word. The whole page must lie in [beg_data_p,
  // end_data_p] (end inclusive), checked before any pointer is formed.
  const u64 in_window = static_cast<u32>(offset - win.win_offset_lo);
  const uintptr_t beg = reinterpret_cast<uintptr_t>(win.beg_data_p);
  const uintptr_t end = reinterpret_cast<uintptr_t>(win.end_data_p);
  if (win.beg_data_p == nullptr || end < beg) Fail(m_prog_api_p, ALG_ERR_DEVICE, __LINE__, nullptr);
  const u64 window_bytes = static_cast<u64>(end - beg) + 1;
  // The first comparison keeps window_bytes - in_window from going below zero. Adding the page
  // size to in_window is avoided, so no sum can overflow.
  if (in_window > window_bytes || m_page_sz_bytes > window_bytes - in_window)
    Fail(m_prog_api_p, ALG_ERR_DEVICE, __LINE__, nullptr);

  u8* p = win.beg_data_p + in_window;
  for (int i = 0; i < kSockets; ++i) data[i] = p;
}

// The qualified call uses this class's page lookup even when a scheme has its own PageDataGet.
// That lookup sets four equal pointers, so the first is enough.
void BadBlockMgr::PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) {
  DATA_MODE_E mode;
  u8* pages[4];
  BadBlockMgr::PageDataGet(blk, pg, mode, pages, win);
  data = pages[0];
}

// Adds the block to the list of each socket named in dutMask. The list stops at one entry past the
// maximum while the found count goes on: with a maximum of 2 and four reports, listed is 3 and
// found is 4. Entries are not compared with earlier ones, and SkipListed counts every entry, so a
// block should be reported once per socket.
int BadBlockMgr::ReportBadBlock(u16 dutMask, u32 block) {
  if (!m_initialized) Fail(m_prog_api_p, ALG_ERR_ASSERT, __LINE__, "not intialized");
  for (int i = 0; i < kSockets; ++i) {
    if (!(dutMask >> i & 1)) continue;
    if (m_bad_blk_listed[i] <= m_blk_bad_max) {
      m_bad_blk_list[i][m_bad_blk_listed[i]].block = block;
      ++m_bad_blk_listed[i];
    }
    ++m_bad_blk_found[i];
  }
  return 0;
}

int BadBlockMgr::ReportBackBadBlock(u8*) { return 0; }

// Reuses the memory from Initialize. The clearing spans m_blk_bad_max + 1 entries, so a scheme
// that raises the maximum must run Initialize again before this.
void BadBlockMgr::NewDevicesNotify() {
  if (!m_initialized) Fail(m_prog_api_p, ALG_ERR_ASSERT, __LINE__, "not intialized");
  for (int i = 0; i < kSockets; ++i) {
    std::memset(m_bad_blk_list[i], 0, (static_cast<size_t>(m_blk_bad_max) + 1) * sizeof(BadBlkTable));
    m_bad_blk_listed[i] = 0;
    m_bad_blk_found[i] = 0;
  }
}

// Checks every socket for too many bad blocks, a bad block 0 or a bad block inside the required
// good area, and reports the first problem found on it. The result is true when MisCompare
// answered false for at least one socket; the loop still goes on to the others.
bool BadBlockMgr::BadBlocksReadNotify() {
  bool no_socket_left = false;
  const u64 area_end = static_cast<u64>(m_good_area_start) + m_good_area_blocks;
  for (int i = 0; i < kSockets; ++i) {
    const u32 skt = SocketNumChange(static_cast<u32>(i) + 1);
    char text[kMessageBytes];
    text[0] = '\0';
    if (m_bad_blk_listed[i] > m_blk_bad_max) {
      std::snprintf(text, sizeof text, "To many bad blocks on Skt%u, need:%u blocks", skt,
                    m_bad_blk_listed[i] + 1);
      // Drops the extra entry, so translation and logging see at most the maximum. With a maximum
      // of 20 and 23 reports, listed goes from 21 to 20 and found stays 23, which PostBadBlockInfo
      // shows as "only 20 listed".
      m_bad_blk_listed[i] = m_blk_bad_max;
    } else {
      for (u32 k = 0; k < m_bad_blk_listed[i]; ++k) {
        const u32 b = m_bad_blk_list[i][k].block;
        if (b == 0) {
          std::snprintf(text, sizeof text, "Block 0 is bad on Skt%u", skt);
          break;
        }
        // The area is half open: start 10 and count 5 cover blocks 10 to 14. A count of 0 matches
        // no block.
        if (b >= m_good_area_start && b < area_end) {
          std::snprintf(text, sizeof text, "Bad block in Required good block area on Skt%u", skt);
          break;
        }
      }
    }
    if (text[0] == '\0') continue;
    m_prog_api_p->EventLogPost(text);
    if (!m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << i), 0, 1))
      no_socket_left = true;
  }
  return no_socket_left;
}

void BadBlockMgr::NewImageDataNotify() {}

u32 BadBlockMgr::GetBadBlockMarkOffset() { return m_bb_mark_offset; }

// Posts one text per socket. A disabled socket gets "<disabled>" in place of its count, but
// entries still in its list are printed.
void BadBlockMgr::PostBadBlockInfo() {
  ++m_post_count;
  u32 most = 0;
  for (u32 listed : m_bad_blk_listed) most = listed > most ? listed : most;
  // Room for every block number of the longest list, whatever its digits.
  const size_t cap = static_cast<size_t>(most) * 12 + 60;
  char* text = new char[cap];
  const u16 active = ActiveDUTMaskGet();
  for (int i = 0; i < kSockets; ++i) {
    text[0] = '\0';
    Append(text, cap, "Skt%u bad blocks= ", SocketNumChange(static_cast<u32>(i) + 1));
    if (!(active >> i & 1)) {
      Append(text, cap, "<disabled> ");
    } else {
      Append(text, cap, "<%2u>", m_bad_blk_found[i]);
      if (m_bad_blk_found[i] > m_bad_blk_listed[i])
        Append(text, cap, " found(only %2u listed)", m_bad_blk_listed[i]);
    }
    for (u32 k = 0; k < m_bad_blk_listed[i]; ++k) {
      if (!(std::strlen(text) + 6 < cap)) {
        delete[] text;
        ExcErrorMsg(ALG_ERR_ASSERT, __LINE__, kFile, "assert failed: strlen(msg)+6 < buf_len");
        return;
      }
      Append(text, cap, " %u,", m_bad_blk_list[i][k].block);
    }
    // cap stands in for the text length: two entries give 84 and are posted whole, three give 96
    // and go through MgrLogMsg, which splits them if the text really is too long.
    if (cap <= kLogPieceChars)
      m_prog_api_p->EventLogPost(text);
    else
      MgrLogMsg(text, static_cast<int>(cap));
  }
  delete[] text;
}

// Splits long text into log lines of at most 85 characters, preferably after a comma so that block
// numbers stay whole. len limits how far text is searched for its end, so it may exceed the real
// length; at 0 or below the text is posted unsplit.
void BadBlockMgr::MgrLogMsg(const char* text, int len) {
  if (len <= 0) {
    m_prog_api_p->EventLogPost(text);
    return;
  }
  const size_t n = strnlen(text, static_cast<size_t>(len));
  char piece[kLogPieceChars + 1];
  size_t at = 0;
  while (n - at > kLogPieceChars) {
    // The last comma among the 2nd to 85th characters ends the piece.
    size_t cut = kLogPieceChars;
    // A comma in the first position is ignored, so a piece has at least two characters and the
    // loop always advances. Without a comma the cut falls at 85: 200 characters give pieces of 85,
    // 85 and 30.
    for (size_t k = kLogPieceChars - 1; k >= 1; --k) {
      if (text[at + k] == ',') {
        cut = k + 1;
        break;
      }
    }
    std::memcpy(piece, text + at, cut);
    piece[cut] = '\0';
    m_prog_api_p->EventLogPost(piece);
    at += cut;
  }
  // At most 85 characters are left here, which fit piece with its terminator. Empty text still
  // posts one empty line.
  if (at < n || n == 0) {
    std::memcpy(piece, text + at, n - at);
    piece[n - at] = '\0';
    m_prog_api_p->EventLogPost(piece);
  }
}

int BadBlockMgr::GetBlocksToMarkBad(int*, u32**, u8*, int*) { return 2; }
void BadBlockMgr::CleanUpGetBlocksToMarkBad(int*, u32**) {}
int BadBlockMgr::FillBadBlocksWithZeros() { return 0; }
int BadBlockMgr::EraseBadBlockBeforeFillWithZeros() { return 0; }
// The defaults fit together: 0 here goes with the null list of GetSpecialBBmark, and 0 from
// GetNumBlocksPreProg goes with -1 from GetPreProgBlock.
int BadBlockMgr::HasSpecialBBmark() { return 0; }
u16* BadBlockMgr::GetSpecialBBmark() { return nullptr; }
u32 BadBlockMgr::GetNumBlocksPreProg() { return 0; }
int BadBlockMgr::GetPreProgBlock(u32, u32*) { return -1; }

// Finds the good block for log by moving past listed bad blocks; the list need not be sorted. Each
// pass counts the bad blocks between lo and phys, moves phys on by that count, then looks only at
// the newly covered range. With start 0, log 5 and bad blocks 2, 5 and 6: two lie in 0 to 5, so
// phys is 7; one lies in 6 to 7, so phys is 8; none lies at 8, the result.
u32 BadBlockMgr::SkipListed(int dut, u32 log, u32 start) const {
  u64 phys = log;
  u64 lo = start;
  const BadBlkTable* list = m_bad_blk_list[dut];
  // Without a list, as before Initialize, nothing is skipped and log comes back unchanged.
  const u32 listed = list != nullptr ? m_bad_blk_listed[dut] : 0;
  for (;;) {
    u32 c = 0;
    for (u32 k = 0; k < listed; ++k) {
      const u32 b = list[k].block;
      if (b >= lo && b <= phys) ++c;
    }
    if (c == 0) break;
    // Ranges of successive passes must not overlap, or a bad block would be counted twice. This
    // also ends the loop, since every entry can count in one pass at most.
    lo = phys + 1;
    phys += c;
  }
  // Saturates instead of wrapping, so a caller's comparison with the device size still sees the
  // block as beyond the end.
  return phys > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(phys);
}

// Raises the device-end error for active sockets only. An inactive socket may receive a block
// number past the end, which must not be used.
void BadBlockMgr::BlockNumTranslate_Skip(u32 log, u32 phys[4], u32 start) {
  for (int i = 0; i < kSockets; ++i) {
    phys[i] = SkipListed(i, log, start);
    if (phys[i] >= m_dev_blocks && DutActive(i))
      Fail(m_prog_api_p, ALG_ERR_DEVICE, __LINE__, nullptr);
  }
}

// Reverses the bytes of each 16-bit or 32-bit unit; width 8 is a plain copy. A null dst works in
// place, a width of 0 means the bus width and a len of 0 a full page. At width 32 the bytes 01 02
// 03 04 become 04 03 02 01.
void BadBlockMgr::BBMgr_SwapEndian(u8* src, u32 len, u8* dst, u8 width) {
  if (dst == nullptr) dst = src;
  if (src == nullptr) Fail(m_prog_api_p, ALG_ERR_ALGORITHM, __LINE__, "wrong parameters 1\n");
  if (width == 0) width = static_cast<u8>(m_dev_word_size * 8);
  if (len == 0) len = m_page_sz_bytes;
  switch (width) {
    case 8:
      if (dst != src) std::memmove(dst, src, len);
      return;
    case 16:
      if (len % 2 != 0) Fail(m_prog_api_p, ALG_ERR_ALGORITHM, __LINE__, "wrong parameters A\n");
      // Both bytes are read before either is written, which makes dst equal to src work. The
      // length test above keeps src[k + 1] inside the buffer.
      for (u32 k = 0; k < len; k += 2) {
        const u8 a = src[k], b = src[k + 1];
        dst[k] = b;
        dst[k + 1] = a;
      }
      return;
    case 32:
      if (len % 4 != 0) Fail(m_prog_api_p, ALG_ERR_ALGORITHM, __LINE__, "wrong parameters A\n");
      for (u32 k = 0; k < len; k += 4) {
        const u8 a = src[k], b = src[k + 1], c = src[k + 2], d = src[k + 3];
        dst[k] = d;
        dst[k + 1] = c;
        dst[k + 2] = b;
        dst[k + 3] = a;
      }
      return;
    default:
      Fail(m_prog_api_p, ALG_ERR_ALGORITHM, __LINE__, "wrong parameters 2\n");
  }
}

int BadBlockMgr::BBMDisturbBlankCheck() { return 0; }

// Turns count 16-bit values into bus bytes, high byte first at width 16. The value 0x1234 gives 34
// at width 8 and 12 34 at width 16, so dst needs count or 2 * count bytes, while src always
// supplies 2 * count.
void BadBlockMgr::BBTable_Flexmemcpy(u8* dst, u8* src, u32 count, u8 width) {
  if (width == 0) width = static_cast<u8>(m_dev_word_size * 8);
  if (count == 0) count = m_mainarea_sz_words + m_spare_sz_words;
  if (width != 8 && width != 16)
    Fail(m_prog_api_p, ALG_ERR_ALGORITHM, __LINE__, "BBTable_Flexmemcpy Error\n");
  // The words are the engine's u16 read-back values: taken by value, so the
  // bytes come out the same whatever the machine's byte order.
  for (u32 k = 0; k < count; ++k) {
    u16 w;
    // Copied bytewise because src is a byte pointer and need not be aligned for u16.
    std::memcpy(&w, src + 2 * static_cast<size_t>(k), sizeof w);
    if (width == 8) {
      dst[k] = static_cast<u8>(w & 0xFF);
    } else {
      dst[2 * static_cast<size_t>(k)] = static_cast<u8>(w >> 8);
      dst[2 * static_cast<size_t>(k) + 1] = static_cast<u8>(w & 0xFF);
    }
  }
}

int BadBlockMgr::BB_QueryStyle() { return BBMARK_DEFAULT; }
int BadBlockMgr::BB_InitialHandleBBMark() { return 1; }
int BadBlockMgr::BB_MarkQueryPage(int, int, int&, u16*, u16*) { return 0; }
u16 BadBlockMgr::BB_MarkAnalyzePageResult(int, int, u16*) { return 0xFF00; }
int BadBlockMgr::BB_MarkGetNumPages(int) { return 0; }
int BadBlockMgr::BB_TableQueryPage(int, int&, int&) { return 0; }
int BadBlockMgr::BB_TableAnalyzeResult(int, u16**) { return 0; }
int BadBlockMgr::BB_TableGetNumPages() { return 0; }
int BadBlockMgr::BB_GetBadBlockInfo(u8*) { return 0; }
int BadBlockMgr::GetPIValue(u32*, u32) { return 0; }
int BadBlockMgr::QueryExpOnChipECCState(int) { return 0; }
int BadBlockMgr::NeedBBMStyleErase() { return 0; }
int BadBlockMgr::ErrorBitsAllowedPerSector(int) { return -1; }
int BadBlockMgr::TotallyErrorBitsAllowedInBlock(int) { return -1; }

// For settings a scheme cannot do without. The error carries the caller's line and file, so it
// points at the scheme and not at this helper.
void BadBlockMgr::SFValueGetPrivate(const char* name, u32* value, u16 line, const char* file) {
  if (m_prog_api_p->SpecialFeatureGet(name, value)) return;
  char msg[kMessageBytes];
  std::snprintf(msg, sizeof msg, "Missing parameter: %s", name);
  m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, line, file, msg);
}

// Compares sizes in bytes and fails on the first limit exceeded. Without a device maximum the
// whole image is held against max_bytes: 5000 against 4096 reports "5000 bytes provided, 4096
// bytes max". With one, the whole image is checked against the device first, then the die ranges.
void BadBlockMgr::UserDataSizeCheck(u32 max_bytes) {
  const u32 image = DecimalValue(m_prog_api_p->InfoStringGet(18));
  const char* what = nullptr;
  u32 provided = 0;
  u32 limit = 0;
  if (m_dev_max_bytes == 0) {
    if (image > max_bytes) {
      what = "User data image size exceeds maximum available size";
      provided = image;
      limit = max_bytes;
    }
  } else if (m_dev_max_bytes < image) {
    what = "Whole user data image size exceeds whole maximum available size on the devic";
    provided = image;
    limit = m_dev_max_bytes;
  } else {
    // Both spans are unsigned differences, so each end must not lie below its start.
    const u32 die_image = m_die_img_end - m_die_img_start;
    const u32 die = m_die_end - m_die_start;
    if (die_image > die) {
      what = "User data image size for the Die exceeds maximum available size on the Die";
      provided = die_image;
      limit = die;
    } else if (die > max_bytes) {
      what =
          "User data image size exceeds maximum available size on the Die for the requirement of "
          "the BadBlockScheme";
      provided = die;
      limit = max_bytes;
    }
  }
  if (what == nullptr) return;
  // Larger than kMessageBytes, as the longest text alone has over 100 characters before the two
  // numbers are added.
  char msg[200];
  std::snprintf(msg, sizeof msg, "%s (%u bytes provided, %u bytes max)", what, provided, limit);
  Fail(m_prog_api_p, ALG_ERR_IMAGE_SIZE, __LINE__, msg);
}

// Counterpart of the aligned operator new: the virtual destructor runs the scheme's own cleanup
// first, then the buffer goes back to theLM_Phapi. The object must not be used after this call.
void BadBlockMgr::DeleteObj() {
  this->~BadBlockMgr();
  theLM_Phapi.AlignedBufFree(this);
}

void* BadBlockMgr::operator new(std::size_t size, ALIGNED_BUF_E) {
  void* p = theLM_Phapi.AlignedBufGet(static_cast<u32>(size));
  // Returning null would let the constructor run on a null address.
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Called by the language when a constructor throws inside a new expression that uses the matching
// operator new; normal destruction goes through DeleteObj.
void BadBlockMgr::operator delete(void* p, ALIGNED_BUF_E) { theLM_Phapi.AlignedBufFree(p); }

// ---- Registry and factory ---------------------------------------------------

int BadBlockMgr::AddBBScheme(BBSchemeQuery query) {
  if (iNumBBQEntries >= kMaxSchemes) {
    ose::dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n",
                   iNumBBQEntries);
    return -1;
  }
  BBQ_Ptrs[iNumBBQEntries++] = query;
  // The new number of entries, not an index: the first scheme gets 1. A full table gives -1.
  return iNumBBQEntries;
}

// Answers four kinds of question through one void pointer. The ID is stored as the pointer value
// itself, so ID 0x00 yields a null pointer; callers must judge success by the returned bool, not
// by *out.
bool BadBlockMgr::SchemeQueryAnswer(BB_SUPPORT_QUERY_E kind, void** out, const char* name, u32 id,
                                    const char* file, BBSchemeFactory factory) {
  switch (kind) {
    case BBQ_NAME:
      *out = const_cast<char*>(name);
      return true;
    case BBQ_UNIQUE_ID:
      *out = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
      return true;
    case BBQ_FILE_NAME:
      *out = const_cast<char*>(file);
      return true;
    case BBQ_CONSTRUCTOR:
      *out = reinterpret_cast<void*>(factory);
      return true;
  }
  return false;
}

bool BadBlockMgr::GetBBSchemeCallBack(int id, BBSchemeQuery* out) {
  *out = nullptr;
  // The first match wins, so a scheme registered later under an ID already taken is not reached.
  for (int i = 0; i < iNumBBQEntries; ++i) {
    void* answer = nullptr;
    if (BBQ_Ptrs[i] != nullptr && BBQ_Ptrs[i](BBQ_UNIQUE_ID, &answer) &&
        static_cast<u32>(reinterpret_cast<uintptr_t>(answer)) == static_cast<u32>(id)) {
      *out = BBQ_Ptrs[i];
      return true;
    }
  }
  return false;
}

bool BadBlockMgr::BBSchemeGetName(BBSchemeQuery query, const char** name) {
  *name = nullptr;
  void* answer = nullptr;
  if (!query(BBQ_NAME, &answer)) return false;
  *name = static_cast<const char*>(answer);
  return *name != nullptr;
}

// True means that the factory was called; the object it returned is passed on unchecked. On false,
// *out is not written.
bool BadBlockMgr::BBSchemeContruct(BBSchemeQuery query, BB_SCHEME_PARAMS* params,
                                   BadBlockMgr** out) {
  void* answer = nullptr;
  if (!query(BBQ_CONSTRUCTOR, &answer)) return false;
  if (answer == nullptr) return false;
  *out = reinterpret_cast<BBSchemeFactory>(answer)(params);
  return true;
}

// Goes from setting to ID, query, name and finally object. It works without an instance, so errors
// go through the API taken from params. A null setting selects the default setting name.
// Initialize is not called here.
BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* params, const char* setting) {
  FlashProgAPI* api = params->api_p;
  const char* name = setting != nullptr ? setting : m_spec_func_BB_type;
  char msg[kMessageBytes];

  u32 id = 0;
  if (!api->SpecialFeatureGet(name, &id)) {
    std::snprintf(msg, sizeof msg, "Missing parameter: %s", name);
    Fail(api, ALG_ERR_ALGORITHM, __LINE__, msg);
  }
  BBSchemeQuery query = nullptr;
  if (!GetBBSchemeCallBack(static_cast<int>(id), &query)) {
    std::snprintf(msg, sizeof msg, "Unsupported %s ID=0x%2X", name, id);
    Fail(api, ALG_ERR_ALGORITHM, __LINE__, msg);
  }
  const char* scheme = nullptr;
  if (!BBSchemeGetName(query, &scheme))
    Fail(api, ALG_ERR_ALGORITHM, __LINE__, "Error querying BadBlocking Scheme");

  char line[kMessageBytes];
  std::snprintf(line, sizeof line, "Bad blocking scheme = %s", scheme);
  // Posted before the factory runs, so the log names the scheme even when its constructor raises
  // an error.
  api->EventLogPost(line);

  BadBlockMgr* obj = nullptr;
  if (!BBSchemeContruct(query, params, &obj))
    Fail(api, ALG_ERR_ALGORITHM, __LINE__, "Error constructing BadBlocking Scheme");
  return obj;
}

// Lists the registered schemes in the debug output and returns the number of table entries, null
// ones included.
int BadBlockMgr::GetAllBBSchemes() {
  constexpr size_t kTextBytes = 2048;
  constexpr size_t kFlushAt = 1024;
  char text[kTextBytes];
  std::snprintf(text, sizeof text, "Registered Bad Blocking schemes are:\n");
  for (int i = 0; i < iNumBBQEntries; ++i) {
    BBSchemeQuery q = BBQ_Ptrs[i];
    if (q == nullptr) {
      ExcErrorMsg(ALG_ERR_ASSERT, __LINE__, kFile, "assert failed: fpQuery!=NULL");
      continue;
    }
    void* name = nullptr;
    void* id = nullptr;
    void* file = nullptr;
    void* ctor = nullptr;
    char line[256];
    if (q(BBQ_NAME, &name) && q(BBQ_UNIQUE_ID, &id) && q(BBQ_FILE_NAME, &file) &&
        q(BBQ_CONSTRUCTOR, &ctor)) {
      std::snprintf(line, sizeof line, "    %-30s\tID=0x%2X  FileName=%-20s\n",
                    name ? static_cast<const char*>(name) : "",
                    static_cast<u32>(reinterpret_cast<uintptr_t>(id)),
                    file ? static_cast<const char*>(file) : "");
    } else {
      std::snprintf(line, sizeof line, "Error querying BadBlocking Scheme\n");
    }
    Append(text, sizeof text, "%s", line);
    // Text is below 1024 characters before a line of at most 255 is added, so it stays within the
    // 2048 bytes and Append never has to cut.
    if (std::strlen(text) >= kFlushAt) {
      ose::dbgwrite(text);
      text[0] = '\0';
    }
  }
  if (text[0] != '\0') ose::dbgwrite(text);
  return iNumBBQEntries;
}
