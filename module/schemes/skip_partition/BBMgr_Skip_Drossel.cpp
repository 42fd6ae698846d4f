// "Skip_Drossel" (ID 0x58; large-page devices only): per socket, image blocks
// go in order onto the good blocks. A factory bad block among device blocks
// 0 to 9 fails its socket (READ, address block * 4096 + 2048) instead of
// being skipped. At the first program after power-up the engine writes every
// page of each listed bad block with 0xFF and 0x00 at spare bytes 5, 21, 37
// and 53 (its rule for this ID). The scheme's mark code list (spare bytes 5,
// 21, 37, 53; word 0 on a 16-bit bus) is handed over but not used: the scan
// keeps the engine's own mark test. Only the base settings are read.
#include "LM_Phapi.h"
#include "BBMarkCodeList.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_Drossel";
constexpr u32 kLargePageSpareWords = 64;
constexpr u32 kProtectedBlocks = 10;

}  // namespace

class BBMgr_Skip_Drossel : public ProtectedAreaSkipMgr {
 public:
  BBMgr_Skip_Drossel(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                     u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                     u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                     u32 bb_mark_offset)
      : ProtectedAreaSkipMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words,
                             spare_words, api, width, die_start, die_img_start, die_end,
                             die_img_end, dev_max_bytes, bb_mark_offset, kFile) {}
  ~BBMgr_Skip_Drossel() override {
    ose::dbgwrite("BBMgr_Skip_Drossel: dtor\n");
    m_bb_mark_table.Release();
  }

  void Initialize() override {
    ose::dbgwrite("BBMgr_Skip_Drossel::Initialize ()\n");
    BadBlockMgr::Initialize();
    if (m_spare_sz_words != kLargePageSpareWords)
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                   "Only Large page devices supportted by this BBM now");
    m_protected_start = 0;
    m_protected_blocks = kProtectedBlocks;
    m_bb_mark_table.BuildFixed(*this, SpecialBBMarkList::FIXED_EVERY_SEGMENT, kFile);
  }
  int HasSpecialBBmark() override { return 0; }
  u16* GetSpecialBBmark() override { return m_bb_mark_table.Codes(); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
    return ConstructInPool<BBMgr_Skip_Drossel>(p);
  }

  SpecialBBMarkList m_bb_mark_table;
};

BB_SCHEME_REGISTRATION("Skip_Drossel", "BBMgr_Skip_Drossel.cpp", 0x58,
                       BBMgr_Skip_Drossel::Construct);
