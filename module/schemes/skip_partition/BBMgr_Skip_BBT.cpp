// "Skip BBT" (ID 0xF7): image block n is placed by the skip from device
// block n + 1; device block 0 of every socket takes the program range's last
// logical block and holds, instead of its image data, the socket's block
// table: N + 1 big-endian u16 entries (N = device blocks - m_blk_bad_max),
// entry 0 = 0, entry k + 1 = the socket's device block of image block k
// (0xFFFF past the program range), main-area bytes / 2 entries per page
// from page 0, entries 0 to N - 1 written; every other byte 0xFF. Blocks
// from "Special partition end block" (default: the device's block count) on
// are not programmed, except the table's. Devices of more than 65535 blocks,
// or whose table does not fit in one block, are refused.
#include <cstring>

#include "AlgImagePaging.h"
#include "BBMgr_Skip.h"
#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_BBT";
constexpr u32 kMaxBlocks = 0xFFFF;
constexpr u16 kNoBlock = 0xFFFF;

}  // namespace

class BBMgr_Skip_BBT : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  ~BBMgr_Skip_BBT() override {
    for (int i = 0; i < kSockets; ++i) {
      if (m_table[i] != nullptr) m_prog_api_p->Free(m_table[i]);
      if (m_page_buf[i] != nullptr) m_prog_api_p->Free(m_page_buf[i]);
    }
    ose::dbgwrite("BBMgr_Skip: dtor\n");
  }

  void Initialize() override;
  u32 NumBlocksProgGet() override {
    return m_img_blocks < m_table_blocks ? m_img_blocks : m_table_blocks;
  }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override {
    const bool r = BadBlockMgr::BadBlocksReadNotify();
    if (!mapblock()) ose::dbgwrite("BBMgr_Skip_BBT::mapblock() failed!\n");
    return r;
  }
  void BlockNumTranslate(u32 log, u32 phys[4], u32 start) override {
    if (log == NumBlocksProgGet() - 1) {
      for (int i = 0; i < kSockets; ++i) phys[i] = 0;
      return;
    }
    BBMgr_Skip::BlockNumTranslate(log + 1, phys, start);
  }
  using BBMgr_Skip::BlockNumTranslate;

  // The four tables from the current lists, entries of the program range.
  int mapblock();

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Skip_BBT>(p); }

  u16 m_special_end = 0;
  u16* m_table[kSockets] = {};
  u32 m_table_blocks = 0;  // N
  u8* m_page_buf[kSockets] = {};
};

void BBMgr_Skip_BBT::Initialize() {
  BadBlockMgr::Initialize();
  // Table entries and the end setting are 16-bit.
  if (m_dev_blocks > kMaxBlocks)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                 "Device has too many blocks for a 16-bit block table");
  const u32 per_page = m_mainarea_sz_bytes / 2;
  const u32 n = m_dev_blocks - m_blk_bad_max;
  if (static_cast<u64>(per_page) * m_blk_pages < static_cast<u64>(n) + 1)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                 "Block table does not fit in block 0");
  if (m_table_blocks != n) {
    for (u16*& t : m_table) {
      if (t != nullptr) m_prog_api_p->Free(t);
      t = nullptr;
    }
  }
  m_table_blocks = n;
  u32 end = m_dev_blocks;
  m_prog_api_p->SpecialFeatureGet("Special partition end block", &end);
  m_special_end = static_cast<u16>(end);
  for (u32 b = m_special_end; b < m_dev_blocks; ++b) m_prog_api_p->SectorEnableSet(1, b, false);
  m_prog_api_p->SectorEnableSet(1, NumBlocksProgGet() - 1, true);
  m_prog_api_p->SectorTableUpdate();
  for (int i = 0; i < kSockets; ++i) {
    if (m_table[i] == nullptr)
      m_table[i] = reinterpret_cast<u16*>(HostBuffer(*this, 2 * n + 2, kFile));
    if (m_page_buf[i] == nullptr) m_page_buf[i] = HostBuffer(*this, m_page_sz_bytes, kFile);
    for (u32 k = 0; k <= n; ++k) m_table[i][k] = kNoBlock;
  }
}

int BBMgr_Skip_BBT::mapblock() {
  // Only the program range is translated: a block past it may lie past the
  // device on a socket with the most bad blocks, and is never written.
  const u32 count = NumBlocksProgGet();
  for (int i = 0; i < kSockets; ++i) {
    for (u32 k = 0; k <= m_table_blocks; ++k) m_table[i][k] = kNoBlock;
    m_table[i][0] = 0;
  }
  for (u32 k = 0; k < count && k < m_table_blocks; ++k) {
    u32 phys[kSockets];
    BlockNumTranslate(k, phys, 0);
    for (int i = 0; i < kSockets; ++i) m_table[i][k + 1] = static_cast<u16>(phys[i]);
  }
  return 1;
}

void BBMgr_Skip_BBT::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4],
                                 ImagePageInfo& win) {
  if (blk != NumBlocksProgGet() - 1) {
    BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
    mode = DATA_GANG;
    return;
  }
  mode = DATA_PER_SOCKET;
  const u32 f = m_mainarea_sz_bytes / 2;
  const u32 n = m_table_blocks;
  u32 last = (n + 1) / f;
  if ((n + 1) % f == 0) --last;
  u32 entries = 0;
  if (pg < last)
    entries = f;
  else if (pg == last)
    entries = n % f;
  const u32 first = pg * f;
  for (int i = 0; i < kSockets; ++i) {
    u8* page = m_page_buf[i];
    std::memset(page, 0xFF, m_page_sz_bytes);
    for (u32 e = 0; e < entries; ++e) {
      const u16 v = m_table[i][first + e];
      page[2 * e] = static_cast<u8>(v >> 8);
      page[2 * e + 1] = static_cast<u8>(v);
    }
    data[i] = page;
  }
}

BB_SCHEME_REGISTRATION("Skip BBT", "BBMgr_Skip_BBT.cpp", 0xF7, BBMgr_Skip_BBT::Construct);
