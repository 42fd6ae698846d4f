// "BBM_ReadBack" (ID 0x8C): for reading devices into the image (read jobs,
// master devices). Chip blocks "BBM RB: Read Chip Blocks From" to that plus
// "BBM RB: Total Read Blocks" - 1 are read, to the same image blocks or, with
// "BBM RB: Move Read Blocks", to image blocks 0 on; a block listed bad on any
// socket is left unread unless "BBM RB: Read Bad Blocks". Pages outside the
// range or of bad blocks get no data (program and verify skip them too).
// Out-of-range start and count fall back to the defaults. "BBM RB: BB Mark
// Style" (nonzero, a mark code) with "BBM RB: BB Mark Location" (spare word)
// makes the scan test that one spare word. Nothing beside the image is
// written, and any number or position of bad blocks is accepted.
#include <cstdio>

#include "AlgImagePaging.h"
#include "BBMarkCodeList.h"
#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_ReadBack";
const char kBang[] = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";  // 58

}  // namespace

class BBMgr_ReadBack : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  ~BBMgr_ReadBack() override {
    ose::dbgwrite("BBMgr_ReadBack: dtor\n");
    m_bb_mark_table.Release();
  }

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override {
    if (m_move) return m_read_total;
    return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks;
  }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override {
    mode = DATA_GANG;
    u8* page = nullptr;
    PageDataGetRead(blk, pg, page, win);
    for (int i = 0; i < kSockets; ++i) data[i] = page;
  }
  void PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override { return false; }
  int HasSpecialBBmark() override { return m_default_mark ? 0 : 1; }
  u16* GetSpecialBBmark() override { return m_bb_mark_table.Codes(); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_ReadBack>(p); }

  u8 m_read_bad = 0;
  u8 m_move = 0;
  u32 m_chip_from = 0;
  u32 m_read_total = 0;
  u8 m_default_mark = 1;
  SpecialBBMarkList m_bb_mark_table;

 private:
  void Post(const char* line) { m_prog_api_p->EventLogPost(line); }
  u32 ChipBlock(u32 blk) const { return m_move ? blk + m_chip_from : blk; }
  // The DUT whose list holds the block, or -1.
  int BadOn(u32 block) const;
};

void BBMgr_ReadBack::Initialize() {
  char line[200];
  Post("BBMgr_ReadBack::Initialize()\n");
  std::snprintf(line, sizeof line, "\n%s\n", kBang);
  Post(line);
  Post("This BBM can only be used for 'Load Master' or 'Read Job'\n");
  Post("If you machine get dead while read or verify, Please ask Quorvane Algo Engineer\n");
  Post("wether the algo had handled the NULL return of data_p of PageDataGet() and "
       "PageDataGetRead() properly\n");
  Post("\nAnd, it's prefered to close the 'partial download' feature\n");
  std::snprintf(line, sizeof line, "%s\n\n", kBang);
  Post(line);

  BadBlockMgr::Initialize();

  const u32 whole = m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks;
  m_read_bad = 0;
  m_move = 0;
  m_chip_from = 0;
  m_read_total = whole;
  m_default_mark = 1;
  // A list of an earlier Initialize is not kept: the settings are read anew.
  m_bb_mark_table.Release();

  u32 v = 0;
  if (m_prog_api_p->SpecialFeatureGet("BBM RB: Read Bad Blocks", &v)) m_read_bad = v != 0;
  if (m_prog_api_p->SpecialFeatureGet("BBM RB: Move Read Blocks", &v)) m_move = v != 0;
  if (m_prog_api_p->SpecialFeatureGet("BBM RB: Read Chip Blocks From", &v)) {
    const u32 limit = m_move ? m_dev_blocks : m_read_total;
    m_chip_from = v < limit ? v : 0;
  }
  u32 t = 0;
  const bool total_set = m_prog_api_p->SpecialFeatureGet("BBM RB: Total Read Blocks", &t);
  if (m_move) {
    if (total_set)
      m_read_total = (t != 0 && t <= m_img_blocks && t <= m_dev_blocks - m_chip_from)
                         ? t
                         : m_dev_blocks - m_chip_from;
    if (m_read_total > m_img_blocks) m_read_total = m_img_blocks;
    // Moved blocks never name chip blocks past the device, whatever the count.
    if (m_read_total > m_dev_blocks - m_chip_from) m_read_total = m_dev_blocks - m_chip_from;
  } else if (total_set) {
    m_read_total = (t != 0 && t <= m_read_total - m_chip_from) ? t : m_read_total - m_chip_from;
  }

  u32 style = 0;
  if (m_prog_api_p->SpecialFeatureGet("BBM RB: BB Mark Style", &style)) {
    m_default_mark = style == 0;
    if (style != 0) {
      u32 loc = 0;
      if (!m_prog_api_p->SpecialFeatureGet("BBM RB: BB Mark Location", &loc))
        m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                     "'BBM RB: BB Mark Location' missed");
      if (loc >= m_spare_sz_words)
        m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                     "'BBM RB: BB Mark Location' has bad value");
      m_bb_mark_table.BuildSingleCode(*this, loc, static_cast<u16>(style), kFile);
      std::snprintf(line, sizeof line, "BB mark located at #%uth of spare area, style is 0x%X\n",
                    loc, style);
      Post(line);
    }
  }

  Post("\nAccording the default settings and/or the special feature settings, \n");
  Post("This BBM will work as below information: \n");
  if (m_read_bad) {
    Post("As enabled to read the bad block, Please pay attention to the below settings:\n");
    Post("___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
    Post("___2nd, Verify may have errors because of the error-bits;\n\n");
  }
  const u32 last = m_chip_from + m_read_total - 1;
  std::snprintf(line, sizeof line,
                "Only blocks #%uth ~ #%uth of the chip will be read and other location of the "
                "image file is meaningless\n",
                m_chip_from, last);
  Post(line);
  if (m_move)
    std::snprintf(line, sizeof line,
                  "#%uth ~ #%uth blocks of the chip will located from 0th ~ #%uth blocks of the "
                  "image file.\n",
                  m_chip_from, last, m_read_total - 1);
  else
    std::snprintf(line, sizeof line,
                  "#%uth ~ #%uth blocks of the chip will located at the same location of the "
                  "image file.\n",
                  m_chip_from, last);
  Post(line);
  Post("\nPlease Note that this BBM may automatically adjust some parameters if you settings had "
       "been over range!\n");
}

int BBMgr_ReadBack::BadOn(u32 block) const {
  for (int i = 0; i < kSockets; ++i) {
    if (m_bad_blk_list[i] == nullptr) continue;
    for (u32 k = 0; k < m_bad_blk_listed[i]; ++k)
      if (m_bad_blk_list[i][k].block == block) return i;
  }
  return -1;
}

void BBMgr_ReadBack::BlockNumTranslate(u32 log, u32 phys[4]) {
  const u32 chip = ChipBlock(log);
  for (int i = 0; i < kSockets; ++i) {
    phys[i] = chip;
    if (m_read_bad || m_bad_blk_list[i] == nullptr) continue;
    for (u32 k = 0; k < m_bad_blk_listed[i]; ++k) {
      if (m_bad_blk_list[i][k].block != chip) continue;
      phys[i] = 0;
      ose::dbgprintf("BlockNumTranslate Bad block at dut #%d, block #%u\n", i, chip);
      break;
    }
  }
}

void BBMgr_ReadBack::PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) {
  data = nullptr;
  // Pages left out need no window: they are answered before the window is
  // looked at.
  const bool out = m_move ? blk >= m_read_total
                          : (blk < m_chip_from || blk - m_chip_from >= m_read_total);
  if (out) {
    if (pg == 0 && m_move) ose::dbgprintf("PageDataGetRead Block #%u over range B\n", blk);
    if (pg == 0 && !m_move) ose::dbgprintf("PageDataGetRead Block #%u over range A\n", blk);
    return;
  }
  if (!m_read_bad) {
    const int dut = BadOn(ChipBlock(blk));
    if (dut >= 0) {
      if (pg == 0)
        ose::dbgprintf("PageDataGetRead Bad block at dut #%d, block #%u\n", dut, ChipBlock(blk));
      return;
    }
  }
  // The whole page must lie inside the window, on both sides; as everywhere,
  // the window is placed by the low word of its offset, so a page before it
  // wraps to beyond it.
  const u64 offset = (static_cast<u64>(blk) * m_blk_pages + pg) * m_page_sz_bytes;
  const u64 in_window = static_cast<u32>(offset - win.win_offset_lo);
  const uintptr_t beg = reinterpret_cast<uintptr_t>(win.beg_data_p);
  const uintptr_t end = reinterpret_cast<uintptr_t>(win.end_data_p);
  if (win.beg_data_p == nullptr || end < beg ||
      in_window + m_page_sz_bytes > static_cast<u64>(end - beg) + 1)
    m_prog_api_p->ExceptionThrow(ALG_ERR_DEVICE, __LINE__, kFile, nullptr);
  data = win.beg_data_p + in_window;
}

BB_SCHEME_REGISTRATION("BBM_ReadBack", "BBMgr_ReadBack.cpp", 0x8C, BBMgr_ReadBack::Construct);
