// "MTK Android Nand Writer 6516" (ID 0xEE): the Skip placement plus one
// logical block after the data, the re-mark block, written to the device's
// last block on every socket:
//   pages 0, 1, ppb-4, ppb-2: 0xFF, the text "RE-MARK BAD BLOCK MECHANISM IS
//     ENABLED!!" with its zero at bytes 0-40, and 0x00 at byte
//     2 x (main bytes / 2 + "BB: mark position") (0x0FFFFFFF stands for 24;
//     absent 0); on a 16-bit bus bytes 0-41 pair-swapped;
//   page ppb-1: the socket's factory bad blocks as big-endian u32 from byte
//     0, zeros to the end of the page (main and spare);
//   other pages: 0xFF.
// Erase follows the block map. A socket whose last device block is bad, or
// whose data reaches it, is failed.
#include <cstdio>
#include <cstring>

#include "AlgImagePaging.h"
#include "ExtraBlockSkip.h"
#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_MTK_Android_NAND_6516";
const char MARK[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
constexpr u32 kMarkBytes = sizeof MARK;  // 41, with the zero
constexpr u32 kAbsentPosition = 0x0FFFFFFF;
constexpr u32 kAbsentPositionMeans = 24;

}  // namespace

class BBMgr_MTK6516 : public ExtraBlockSkipMgr {
 public:
  using ExtraBlockSkipMgr::ExtraBlockSkipMgr;
  ~BBMgr_MTK6516() override {
    for (u8* buf : {m_mark_page, m_blank_page})
      if (buf != nullptr) m_prog_api_p->Free(buf);
    ose::dbgwrite("BBMgr_MTK6516: dtor\n");
  }

  void Initialize() override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;
  int NeedBBMStyleErase() override { return 1; }
  void BlockNumTranslate(u32 log, u32 phys[4], u32 start) override {
    if (log == m_remark_block) {
      for (int i = 0; i < kSockets; ++i) phys[i] = m_dev_blocks - 1;
      return;
    }
    ExtraBlockSkipMgr::BlockNumTranslate(log, phys, start);
  }
  using ExtraBlockSkipMgr::BlockNumTranslate;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_MTK6516>(p); }

  u8* m_mark_page = nullptr;
  u8* m_blank_page = nullptr;
};

void BBMgr_MTK6516::Initialize() {
  InitializeExtraBlock(kFile);
  u32 pos = 0;
  if (m_prog_api_p->SpecialFeatureGet("BB: mark position", &pos) && pos == kAbsentPosition)
    pos = kAbsentPositionMeans;
  const u64 at = 2 * (static_cast<u64>(m_mainarea_sz_bytes / 2) + pos);
  if (at >= m_page_sz_bytes)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                 "Invalid setting for \"BB: mark position\"");
  m_mark_position = pos;
  if (m_mark_page == nullptr) m_mark_page = HostBuffer(*this, m_page_sz_bytes, kFile);
  if (m_blank_page == nullptr) m_blank_page = HostBuffer(*this, m_page_sz_bytes, kFile);
  std::memset(m_blank_page, 0xFF, m_page_sz_bytes);
  std::memset(m_mark_page, 0xFF, m_page_sz_bytes);
  std::memcpy(m_mark_page, MARK, kMarkBytes);
  m_mark_page[at] = 0x00;
  if (m_dev_word_size == 2) SwapBuff(m_mark_page, kMarkBytes);
  m_prog_api_p->SectorEnableSet(1, m_remark_block, true);
  m_prog_api_p->SectorTableUpdate();
  ose::dbgwrite("BBMgr_MTK6516::Initialize\n");
}

void BBMgr_MTK6516::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4],
                                ImagePageInfo& win) {
  if (blk != m_remark_block) {
    BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
    mode = DATA_GANG;
    return;
  }
  // The re-mark block's pages come from the scheme's own buffers: the block
  // may lie past the image, and the host's window is never written.
  mode = DATA_GANG;
  u8* page = m_blank_page;
  if (pg == 0 || pg == 1 || pg == m_blk_pages - 4 || pg == m_blk_pages - 2) {
    page = m_mark_page;
  } else if (pg == m_blk_pages - 1 && m_bSetBBTable) {
    mode = DATA_PER_SOCKET;
    for (int i = 0; i < kSockets; ++i) data[i] = m_table_buf[i];
    return;
  }
  for (int i = 0; i < kSockets; ++i) data[i] = page;
}

bool BBMgr_MTK6516::BadBlocksReadNotify() {
  bool no_socket_left = ExtraBlockSkipMgr::BadBlocksReadNotify();
  ose::dbgprintf("MARK = %s\n", MARK);
  if (no_socket_left) return true;
  // Each device set gets its own table: zeros, then the listed blocks, as
  // many as the page holds.
  const u32 room = m_page_sz_bytes / 4;
  for (int i = 0; i < kSockets; ++i) {
    u8* t = m_table_buf[i];
    std::memset(t, 0, m_page_sz_bytes);
    const u32 n = m_bad_blk_listed[i] < room ? m_bad_blk_listed[i] : room;
    for (u32 k = 0; k < n; ++k) {
      const u32 b = m_bad_blk_list[i][k].block;
      t[4 * k] = static_cast<u8>(b >> 24);
      t[4 * k + 1] = static_cast<u8>(b >> 16);
      t[4 * k + 2] = static_cast<u8>(b >> 8);
      t[4 * k + 3] = static_cast<u8>(b);
    }
  }
  const u16 active = ActiveDUTMaskGet();
  const u32 last = m_dev_blocks - 1;
  for (int i = 0; i < kSockets; ++i) {
    if (!(active >> i & 1)) continue;
    const u32 skt = SocketNumChange(static_cast<u32>(i) + 1);
    char line[96];
    if (ListedBadIn(*this, i, last, last + 1) != 0)
      std::snprintf(line, sizeof line, "Re-mark block #%u is bad on Skt%u", last, skt);
    else if (m_remark_block > 0 && SkipListed(i, m_remark_block - 1u, 0) >= last)
      std::snprintf(line, sizeof line, "Data blocks reach the re-mark block #%u on Skt%u", last, skt);
    else
      continue;
    if (FailSocketWithLine(*this, i, line)) no_socket_left = true;
  }
  return no_socket_left;
}

BB_SCHEME_REGISTRATION("MTK Android Nand Writer 6516", "BBMgr_MTK_Android_NAND_6516.cpp", 0xEE,
                       BBMgr_MTK6516::Construct);
