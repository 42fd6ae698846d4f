// "MTK_MTD_MP" (ID 0xD6): the image in place; the top m_blk_bad_max + 2
// blocks are a reserve whose first two good blocks hold the two copies of
// the bad-block map sector in page 0 (magic 0E C7 B3 5D, copy number, one
// 4-byte entry per reserved block, a 32-bit sum at byte 508); each bad data
// block is replaced from the top of the reserve down. The logical blocks of
// the reserve other than the two map sectors are not programmed. Reads only the
// base settings; m_blk_bad_max at most 118.
#include <cstdio>
#include <cstring>

#include "AlgImagePaging.h"
#include "BadBlockMgr.h"
#include "BadListWalk.h"
#include "LM_Phapi.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_VWD_GLOFS";
constexpr u8 kMagic[4] = {0x0E, 0xC7, 0xB3, 0x5D};
constexpr u32 kEntries = 120;
constexpr u32 kEntryStart = 12;
constexpr u32 kSumAt = 508;
constexpr u32 kSectorBytes = 512;
// Entries past index 119 would fall on bytes 492-507, cleared before the
// sum: a reserve of more than 120 blocks could not record its top blocks.
constexpr u32 kMostBad = kEntries - 2;

u32 Load32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
void Store32(u8* p, u32 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
  p[2] = u8(v >> 16);
  p[3] = u8(v >> 24);
}

}  // namespace

class BBMgr_VWD_GLOFS : public BadBlockMgr {
 public:
  template <class... Args>
  explicit BBMgr_VWD_GLOFS(Args... args) : BadBlockMgr(args...) {
    ose::dbgwrite("BBMgr_VWD_GLOFS: ctor\n");
  }
  ~BBMgr_VWD_GLOFS() override {
    ose::dbgwrite("BBMgr_VWD_GLOFS: dtor\n");
    for (int i = 0; i < kSockets; ++i) {
      delete[] m_map_buf_1[i];
      delete[] m_map_buf_2[i];
    }
  }

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_VWD_GLOFS>(p); }

  u32 m_map_sector_1 = 0;
  u32 m_map_sector_2 = 0;
  u32 m_rba_start = 0;
  u32 m_Map_PhyBlk_1[kSockets] = {};
  u32 m_Map_PhyBlk_2[kSockets] = {};
  u8* m_map_buf_1[kSockets] = {};
  u8* m_map_buf_2[kSockets] = {};

 private:
  void BuildMap(int dut);
};

void BBMgr_VWD_GLOFS::Initialize() {
  BadBlockMgr::Initialize();
  ose::dbgwrite("BBMgr_VWD_GLOFS::Initialize()\n");
  for (int i = 0; i < kSockets; ++i) {
    if (m_map_buf_1[i] == nullptr) m_map_buf_1[i] = new u8[m_page_sz_bytes];
    if (m_map_buf_2[i] == nullptr) m_map_buf_2[i] = new u8[m_page_sz_bytes];
    std::memset(m_map_buf_1[i], 0xFF, m_page_sz_bytes);
    std::memset(m_map_buf_2[i], 0xFF, m_page_sz_bytes);
  }
  char line[160];
  if (m_blk_bad_max > kMostBad) {
    std::snprintf(line, sizeof line,
                  "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #%d\n",
                  static_cast<int>(m_blk_bad_max));
    m_prog_api_p->EventLogPost(line);
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Too many bad block allowed");
  }
  // The reserve and its map sectors need m + 2 blocks of the device.
  if (m_dev_blocks < m_blk_bad_max + 2 || NumBlocksProgGet() < m_blk_bad_max + 2)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "Too many bad block allowed");
  const u32 n = NumBlocksProgGet() - m_blk_bad_max;
  m_map_sector_1 = n - 1;
  m_map_sector_2 = n - 2;
  std::snprintf(line, sizeof line,
                "The two sectors(#%d, #%d) of sector table are reserved as 'BBM map blocks' and there should be "
                "empty in your data file\n",
                static_cast<int>(m_map_sector_1), static_cast<int>(m_map_sector_2));
  m_prog_api_p->EventLogPost(line);
  m_rba_start = m_dev_blocks - m_blk_bad_max - 2;
  m_prog_api_p->SectorEnableSet(1, m_map_sector_1, true);
  m_prog_api_p->SectorEnableSet(1, m_map_sector_2, true);
  // The reserve holds the map blocks and the replacements: image data
  // there would overwrite them (an image range ending inside the reserve
  // puts the map sectors below it).
  for (u32 b = m_rba_start; b < m_dev_blocks; ++b)
    if (b != m_map_sector_1 && b != m_map_sector_2) m_prog_api_p->SectorEnableSet(1, b, false);
  m_prog_api_p->SectorTableUpdate();
}

bool BBMgr_VWD_GLOFS::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  u32 phys[kSockets];
  BlockNumTranslate_Skip(m_rba_start + 1, phys, m_rba_start);
  std::memcpy(m_Map_PhyBlk_1, phys, sizeof phys);
  BlockNumTranslate_Skip(m_rba_start, phys, m_rba_start);
  std::memcpy(m_Map_PhyBlk_2, phys, sizeof phys);
  char line[128];
  std::snprintf(line, sizeof line, "m_Map_PhyBlk_1[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_1[0],
                m_Map_PhyBlk_1[1], m_Map_PhyBlk_1[2], m_Map_PhyBlk_1[3]);
  ose::dbgwrite(line);
  std::snprintf(line, sizeof line, "m_Map_PhyBlk_2[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_2[0],
                m_Map_PhyBlk_2[1], m_Map_PhyBlk_2[2], m_Map_PhyBlk_2[3]);
  ose::dbgwrite(line);
  for (int i = 0; i < kSockets; ++i) BuildMap(i);
  return false;
}

void BBMgr_VWD_GLOFS::BuildMap(int dut) {
  u8* map = m_map_buf_2[dut];
  std::memcpy(map, kMagic, 4);
  map[4] = 1;
  std::memset(map + 5, 0, 7);
  std::memset(map + kEntryStart, 0xFF, 4 * kEntries);
  auto entry = [&](u32 block) -> u8* {
    // Only blocks of the reserve have an entry.
    return block >= m_rba_start && block - m_rba_start < kEntries ? map + kEntryStart + 4 * (block - m_rba_start)
                                                                  : nullptr;
  };
  for (u32 i = 0; i <= m_blk_bad_max + 1 && i < kEntries; ++i) map[kEntryStart + 4 * i + 3] = 0;
  for (u32 b : {m_Map_PhyBlk_1[dut], m_Map_PhyBlk_2[dut]})
    if (u8* e = entry(b)) e[0] = 0xFC;
  BadBlkTable* list = m_bad_blk_list[dut];
  const u32 listed = list != nullptr ? m_bad_blk_listed[dut] : 0;
  u32 previous = m_dev_blocks;
  for (u32 u = 0; u < listed; ++u) {
    const u32 b = list[u].block;
    if (b >= m_rba_start) {
      list[u].word = b;
      if (u8* e = entry(b)) e[0] = 0xF9;
      continue;
    }
    // Down from the device's top, stepping below runs of bad blocks.
    u32 r = previous - 1;
    for (u32 k = listed; k-- > 0;)
      if (list[k].block == r) --r;
    previous = r;
    list[u].word = r;
    if (u8* e = entry(r)) {
      e[0] = u8(b);
      e[1] = u8(b >> 8);
      e[2] = u8(b >> 16);
    }
  }
  std::memset(map + kEntryStart + 4 * kEntries, 0, kSumAt - kEntryStart - 4 * kEntries);
  u32 sum = 0;
  for (u32 at = 0; at < kSumAt; at += 4) sum += Load32(map + at);
  Store32(map + kSumAt, sum);
  std::memcpy(m_map_buf_1[dut], map, kSectorBytes);
  m_map_buf_1[dut][4] = 0;
  Store32(m_map_buf_1[dut] + kSumAt, sum - 1);
}

void BBMgr_VWD_GLOFS::BlockNumTranslate(u32 log, u32 phys[4]) {
  for (int i = 0; i < kSockets; ++i) phys[i] = ListedWordOr(*this, i, log, log);
  if (log == m_map_sector_1) std::memcpy(phys, m_Map_PhyBlk_1, sizeof m_Map_PhyBlk_1);
  if (log == m_map_sector_2) std::memcpy(phys, m_Map_PhyBlk_2, sizeof m_Map_PhyBlk_2);
}

void BBMgr_VWD_GLOFS::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  if (pg != 0 || (blk != m_map_sector_1 && blk != m_map_sector_2)) return;
  mode = DATA_PER_SOCKET;
  for (int i = 0; i < kSockets; ++i) data[i] = blk == m_map_sector_1 ? m_map_buf_1[i] : m_map_buf_2[i];
}

BB_SCHEME_REGISTRATION("MTK_MTD_MP", "BBMgr_VWD_GLOFS", 0xD6, BBMgr_VWD_GLOFS::Construct);
