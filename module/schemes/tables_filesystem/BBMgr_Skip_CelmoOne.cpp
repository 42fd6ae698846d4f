// "Skip CelmoOne" (ID 0x27): the image on each socket's good blocks from
// block 0 up; page 15 of logical block 0 is replaced on program by the
// socket's list page: CE FA AD BA, the count (u32 LE), the bad blocks in
// ascending order (low 16 bits, u32 LE each), AF DE FE CA, 0xFF to the end,
// and a 32-bit CRC of the main area in the spare area (spare bytes 1-4 on a
// 2048-byte main area, else from the main size rounded down to 4). A socket
// with more than two bad blocks among blocks 0-3 is failed. Reads only the
// base settings.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BadBlockMgr.h"
#include "Crc.h"
#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_CelmoOne";
constexpr u32 kListPage = 15;
constexpr u32 kHeaderBytes = 12;  // start marker, count, end marker

void PutLe32(u8* p, u32 v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<u8>(v >> (8 * k));
}
void PutBe32(u8* p, u32 v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<u8>(v >> (24 - 8 * k));
}

}  // namespace

class BBMgr_Skip_CelmoOne : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  ~BBMgr_Skip_CelmoOne() override {
    ose::dbgwrite("BBMgr_Skip_CelmoOne: dtor\n");
    for (int i = 0; i < kSockets; ++i) {
      if (m_list_page[i] != nullptr) m_prog_api_p->Free(m_list_page[i]);
      if (m_list_words[i] != nullptr) m_prog_api_p->Free(m_list_words[i]);
      m_list_page[i] = nullptr;
      m_list_words[i] = nullptr;
    }
  }

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override { BlockNumTranslate_Skip(log, phys, 0); }
  u32 NumBlocksProgGet() override {
    const u32 room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return std::min(m_img_blocks, room);
  }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override {
    const bool r = BadBlockMgr::BadBlocksReadNotify();
    MapBlocks();
    return r;
  }

  void MapBlocks();

  // NOT(CRC-32/MPEG-2 of all but the last four bytes XOR those four read
  // big-endian): the register loaded with the first four bytes inverted,
  // no zero bytes appended. n >= 4.
  static u32 ListCrc(const u8* data, u32 n);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
    return ConstructInPool<BBMgr_Skip_CelmoOne>(p);
  }

  u8* m_list_page[kSockets] = {};
  u32* m_list_words[kSockets] = {};  // ascending bad blocks, low 16 bits
  u32 m_list_count[kSockets] = {};
  u32 m_start_marker = 0;
  u32 m_end_marker = 0;

 private:
  void BuildListPage(int dut);
  u32 Capacity() const { return (m_mainarea_sz_words - kHeaderBytes) / 4; }
  // Main-area bytes as the list page counts them (the main words; the page
  // is laid out for 8-bit devices), and the first CRC byte.
  u32 m_list_main = 0;
  u32 m_crc_at = 0;
};

u32 BBMgr_Skip_CelmoOne::ListCrc(const u8* data, u32 n) {
  static const Crc mpeg2(Crc::kCrc32Mpeg2);
  const u8* t = data + n - 4;
  const u32 tail = u32(t[0]) << 24 | u32(t[1]) << 16 | u32(t[2]) << 8 | t[3];
  return ~(mpeg2.Compute(data, n - 4) ^ tail);
}

void BBMgr_Skip_CelmoOne::Initialize() {
  m_start_marker = 0xCEFAADBA;
  m_end_marker = 0xAFDEFECA;
  // The list of m_blk_bad_max entries (the most the base leaves a socket)
  // must fit the main area.
  if (m_mainarea_sz_words < kHeaderBytes || Capacity() < m_blk_bad_max)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                 "Bad block list does not fit in one page");
  m_list_main = m_mainarea_sz_words;
  m_crc_at = m_mainarea_sz_words == 2048 ? m_list_main + 1 : (m_list_main & ~3u);
  for (int i = 0; i < kSockets; ++i) {
    m_list_count[i] = 0;
    // The whole page as the engine reads it (main plus spare bytes).
    if (m_list_page[i] == nullptr) m_list_page[i] = HostBuffer(*this, m_page_sz_bytes, kFile);
    if (m_list_words[i] == nullptr)
      m_list_words[i] =
          reinterpret_cast<u32*>(HostBuffer(*this, 4 * (m_blk_bad_max + 1), kFile));
    std::memset(m_list_page[i], 0xFF, m_page_sz_bytes);
    std::memset(m_list_words[i], 0xFF, 4 * (m_blk_bad_max + 1));
  }
  BadBlockMgr::Initialize();
}

void BBMgr_Skip_CelmoOne::MapBlocks() {
  for (int i = 0; i < kSockets; ++i) {
    const u32 listed = m_bad_blk_list[i] != nullptr ? m_bad_blk_listed[i] : 0;
    u32 early = 0;
    for (u32 k = 0; k < listed; ++k) {
      if (m_bad_blk_list[i][k].block < 4) ++early;
      m_list_words[i][k] = m_bad_blk_list[i][k].block & 0xFFFF;
    }
    std::sort(m_list_words[i], m_list_words[i] + listed);
    m_list_count[i] = listed;
    // One report per socket, however many of blocks 0-3 are bad.
    if (early > 2) {
      char line[64];
      std::snprintf(line, sizeof line, "Too many early bad blocks on Skt%d",
                    static_cast<int>(SocketNumChange(static_cast<u32>(i + 1))));
      FailSocketWithLine(*this, i, line);
    }
  }
}

void BBMgr_Skip_CelmoOne::BuildListPage(int dut) {
  u8* p = m_list_page[dut];
  std::memset(p, 0xFF, m_page_sz_bytes);
  const u32 n = std::min(m_list_count[dut], Capacity());
  PutBe32(p, m_start_marker);
  PutLe32(p + 4, n);
  for (u32 k = 0; k < n; ++k) PutLe32(p + 8 + 4 * k, m_list_words[dut][k]);
  PutBe32(p + 8 + 4 * n, m_end_marker);
  if (m_crc_at + 4 <= m_page_sz_bytes) PutLe32(p + m_crc_at, ListCrc(p, m_list_main));
}

void BBMgr_Skip_CelmoOne::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4],
                                      ImagePageInfo& win) {
  if (blk == 0 && pg == kListPage) {
    mode = DATA_PER_SOCKET;
    for (int i = 0; i < kSockets; ++i) {
      BuildListPage(i);
      data[i] = m_list_page[i];
    }
    return;
  }
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
}

BB_SCHEME_REGISTRATION("Skip CelmoOne", "BBMgr_Skip_CelmoOne", 0x27, BBMgr_Skip_CelmoOne::Construct);
