// "File System style" (ID 0x0B): the top m_blk_bad_max blocks are a
// reserved area; each listed bad block is replaced by the next good reserved
// block, and block 0 page 0 of each socket carries, behind the image's first
// eight bytes, the {bad, replacement} pairs as 16-bit numbers (little-endian;
// high byte first on a 16-bit device when host option 8 is 0), then 0xFF to
// the end of the page. Block 0 must be good. Reads only the base settings.
#include <cstdio>
#include <cstring>

#include "AlgImagePaging.h"
#include "BadBlockMgr.h"
#include "BadListWalk.h"
#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_FS";
constexpr u32 kMapStart = 8;  // image bytes 0-7 stay

}  // namespace

class BBMgrFS : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  ~BBMgrFS() override {
    ose::dbgwrite("BBMgrFS: dtor\n");
    for (int i = 0; i < kSockets; ++i) {
      if (m_fs_map[i] != nullptr) m_prog_api_p->Free(m_fs_map[i]);
      if (m_fs_map_page0[i] != nullptr) m_prog_api_p->Free(m_fs_map_page0[i]);
      m_fs_map[i] = nullptr;
      m_fs_map_page0[i] = nullptr;
    }
  }

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override { return m_img_blocks < m_usRBAStartNo ? m_img_blocks : m_usRBAStartNo; }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  void PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) override {
    BadBlockMgr::PageDataGetRead(blk, pg, data, win);
  }
  bool BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return BMPBufferGenerate();
  }

  // Replacements and remap pages of the four sockets; true when a socket
  // failure left no socket.
  bool BMPBufferGenerate();

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgrFS>(p); }

  u32 m_usUBAStartNo = 0;
  u32 m_usRBAStartNo = 0;
  u32 m_usRBABlkAmount = 0;
  u32 m_fs_page_bytes = 0;
  u8* m_fs_map[kSockets] = {};
  u8* m_fs_map_page0[kSockets] = {};

 private:
  void Refuse(u16 line, const char* text) {
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, line, kFile, text);
  }
  void Put16(u8* p, u32 v) const {
    if (m_big_endian) {
      p[0] = static_cast<u8>(v >> 8);
      p[1] = static_cast<u8>(v);
    } else {
      p[0] = static_cast<u8>(v);
      p[1] = static_cast<u8>(v >> 8);
    }
  }
  bool m_big_endian = false;
};

void BBMgrFS::Initialize() {
  m_prog_api_p->EventLogPost("No image page get.\n");
  m_usRBABlkAmount = m_blk_bad_max;
  BadBlockMgr::Initialize();
  m_fs_page_bytes = m_page_sz_bytes;
  for (int i = 0; i < kSockets; ++i) {
    if (m_fs_map[i] == nullptr) {
      m_fs_map[i] = static_cast<u8*>(m_prog_api_p->Malloc(m_fs_page_bytes));
      if (m_fs_map[i] == nullptr) Refuse(__LINE__, "Allocation of FS map Failed.");
      std::memset(m_fs_map[i], 0xFF, m_fs_page_bytes);
    }
    if (m_fs_map_page0[i] == nullptr) {
      m_fs_map_page0[i] = static_cast<u8*>(m_prog_api_p->Malloc(m_fs_page_bytes));
      if (m_fs_map_page0[i] == nullptr) Refuse(__LINE__, "Allocation of FS map page 0 Failed.");
    }
  }
  m_good_area_start = 0;
  m_good_area_blocks = 1;
  for (u32& n : m_bad_blk_listed) n = 0;
  // Checked before the subtraction so that a reserve larger than the device
  // cannot wrap the area start.
  if (m_usRBABlkAmount > m_dev_blocks) Refuse(__LINE__, "RBA area exceeds device size.");
  m_usRBAStartNo = m_dev_blocks - m_usRBABlkAmount;
  char line[96];
  std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d",
                static_cast<int>(m_usRBAStartNo), static_cast<int>(m_usRBABlkAmount));
  m_prog_api_p->EventLogPost(line);
  std::snprintf(line, sizeof line, "m_usUBAStartNo=%d", static_cast<int>(m_usUBAStartNo));
  m_prog_api_p->EventLogPost(line);
  if (m_img_blocks > m_dev_blocks) Refuse(__LINE__, "Image blks exceed device blks");
  if (m_usUBAStartNo >= m_dev_blocks) Refuse(__LINE__, "UBA area exceeds device size.");
  if (m_usRBAStartNo == 0) Refuse(__LINE__, "UBA start block is in RBA area.");
  // m_blk_bad_max pairs (the most the base leaves a socket) behind byte 8.
  if ((m_fs_page_bytes < kMapStart ? 0 : (m_fs_page_bytes - kMapStart) / 4) < m_usRBABlkAmount)
    Refuse(__LINE__, "FS map does not fit in block 0 page 0.");
  m_big_endian = m_dev_word_size == 2 && m_prog_api_p->OptionGet(8) == 0;
  const u64 max_bytes = u64(m_fs_page_bytes) * m_usRBAStartNo * m_blk_pages;
  const u32 max32 = max_bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(max_bytes);
  std::snprintf(line, sizeof line, "Max user data size = %u bytes", max32);
  m_prog_api_p->EventLogPost(line);
  UserDataSizeCheck(max32);
}

void BBMgrFS::BlockNumTranslate(u32 log, u32 phys[4]) {
  for (int i = 0; i < kSockets; ++i) {
    phys[i] = log < m_usRBAStartNo ? log : log + m_usRBABlkAmount;
    const BadBlkTable* list = m_bad_blk_list[i];
    if (list == nullptr) continue;
    for (u32 k = 0; k < m_bad_blk_listed[i]; ++k)
      if (list[k].block == log) {
        phys[i] = list[k].word;
        break;
      }
  }
}

bool BBMgrFS::BMPBufferGenerate() {
  bool none_left = false;
  char line[128];
  for (int i = 0; i < kSockets; ++i) {
    BadBlkTable* list = m_bad_blk_list[i];
    const u32 n = list != nullptr ? m_bad_blk_listed[i] : 0;
    const u8 mask = static_cast<u8>(1u << i);
    if (n > m_blk_bad_max) {
      std::snprintf(line, sizeof line,
                    "Reserved block array too small, too many bad blocks, need:%d blocks on DUT%d \n",
                    static_cast<int>(n), i + 1);
      none_left |= FailSocketWithLine(*this, i, line);
      continue;
    }
    if (ListedBad(*this, i, 0)) {
      std::snprintf(line, sizeof line, "Block 0 for map table is bad on DUT%d.", i + 1);
      m_prog_api_p->EventLogPost(line);
      none_left |= !m_prog_api_p->MisCompare(AlgorithmTypes::READ, mask, 0, 0);
    }
    u16 c = 0;
    bool past_end = false;
    for (u32 k = 0; k < n; ++k) {
      const u32 cand = m_usRBAStartNo + k;
      for (u32 j = 0; j < n; ++j)
        if (list[j].block == cand + c) ++c;
      list[k].word = cand + c;
      past_end |= cand + c >= m_dev_blocks;
    }
    // Bad blocks in the reserve can leave too few good reserved blocks: a
    // replacement past the device end fails the socket.
    if (past_end) {
      std::snprintf(line, sizeof line,
                    "Reserved block array too small, too many bad blocks, need:%d blocks on DUT%d \n",
                    static_cast<int>(n), i + 1);
      none_left |= FailSocketWithLine(*this, i, line);
    }
    u8* map = m_fs_map[i];
    std::memset(map + kMapStart, 0xFF, m_fs_page_bytes - kMapStart);
    for (u32 k = 0; k < n && kMapStart + 4 * k + 4 <= m_fs_page_bytes; ++k) {
      Put16(map + kMapStart + 4 * k, list[k].block);
      Put16(map + kMapStart + 4 * k + 2, list[k].word);
    }
  }
  return none_left;
}

void BBMgrFS::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  if (blk != 0 || pg != 0) return;
  const u8* image = data[0];
  mode = DATA_PER_SOCKET;
  for (int i = 0; i < kSockets; ++i) {
    std::memcpy(m_fs_map_page0[i], image, kMapStart);
    std::memcpy(m_fs_map_page0[i] + kMapStart, m_fs_map[i] + kMapStart, m_fs_page_bytes - kMapStart);
    data[i] = m_fs_map_page0[i];
  }
}

BB_SCHEME_REGISTRATION("File System style", "BBMgr_FS", 0x0B, BBMgrFS::Construct);
