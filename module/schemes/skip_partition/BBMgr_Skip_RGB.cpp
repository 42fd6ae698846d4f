// "Skip with Required Good Blocks" (ID 0x5E; large-page devices only): per
// socket, image blocks go in order onto the good blocks. A factory bad block
// inside the area "Required good block area: Start block" / "Number of
// blocks" (both required) fails its socket (READ, address block * 4096 +
// 2048) instead of being skipped. Nothing is written beside the image. The
// scheme's mark code list (spare byte 5; word 0 on a 16-bit bus) is handed
// over but not used: the scan keeps the engine's own mark test.
#include "LM_Phapi.h"
#include "BBMarkCodeList.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_RGB";
constexpr u32 kLargePageSpareWords = 64;

}  // namespace

class BBMgr_Skip_RGB : public ProtectedAreaSkipMgr {
 public:
  BBMgr_Skip_RGB(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                 u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                 u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                 u32 bb_mark_offset)
      : ProtectedAreaSkipMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words,
                             spare_words, api, width, die_start, die_img_start, die_end,
                             die_img_end, dev_max_bytes, bb_mark_offset, kFile) {}
  ~BBMgr_Skip_RGB() override {
    ose::dbgwrite("BBMgr_Skip_RGB: dtor\n");
    m_bb_mark_table.Release();
  }

  void Initialize() override {
    ose::dbgwrite("BBMgr_Skip_RGB::Initialize ()\n");
    BadBlockMgr::Initialize();
    if (m_spare_sz_words != kLargePageSpareWords)
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                   "Only Large page devices supportted by this BBM now");
    if (!m_prog_api_p->SpecialFeatureGet(m_spec_func_needed_good_blk_start, &m_protected_start))
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                   "Missed Special Feature 'Required good block area: Start block'");
    if (!m_prog_api_p->SpecialFeatureGet(m_spec_func_needed_good_blk_size, &m_protected_blocks))
      m_prog_api_p->ExceptionThrow(
          ALG_ERR_ALGORITHM, __LINE__, kFile,
          "Missed Special Feature 'Required good block area: Number of blocks'");
    ose::dbgprintf("RequiredGood Block start=#%u, Number of Required good block=#%u\n",
                   m_protected_start, m_protected_blocks);
    m_bb_mark_table.BuildFixed(*this, SpecialBBMarkList::FIXED_BYTE5, kFile);
  }
  int HasSpecialBBmark() override { return 0; }
  u16* GetSpecialBBmark() override { return m_bb_mark_table.Codes(); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Skip_RGB>(p); }

  SpecialBBMarkList m_bb_mark_table;
};

BB_SCHEME_REGISTRATION("Skip with Required Good Blocks", "BBMgr_Skip_RGB.cpp", 0x5E,
                       BBMgr_Skip_RGB::Construct);
