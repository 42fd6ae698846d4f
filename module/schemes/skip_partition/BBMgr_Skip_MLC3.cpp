// "Skip bad blocks MLC3" (ID 0x8B): per socket, image blocks go in order
// onto the good blocks; while programming, every page whose image data
// (main and spare bytes) is all 0xFF is left unprogrammed; verify and read
// hand every page out. Nothing is written beside the image; only the base
// settings are read.
#include <cstring>

#include "LM_Phapi.h"
#include "AlgImagePaging.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

constexpr u32 kOpProgram = 3;  // *CurrentOpGet() while programming

}  // namespace

class BBMgr_Skip_MLC3 : public PlainSkipMgr {
 public:
  BBMgr_Skip_MLC3(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                  u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                  u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                  u32 bb_mark_offset)
      : PlainSkipMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                     api, width, die_start, die_img_start, die_end, die_img_end, dev_max_bytes,
                     bb_mark_offset),
        m_blank_page(new u8[m_page_sz_bytes]) {
    std::memset(m_blank_page, 0xFF, m_page_sz_bytes);
  }
  ~BBMgr_Skip_MLC3() override {
    delete[] m_blank_page;
    ose::dbgwrite("BBMgr_Skip_MLC3: dtor\n");
  }

  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override {
    BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
    mode = DATA_GANG;
    const u32* op = m_prog_api_p->CurrentOpGet();
    if (op == nullptr || *op != kOpProgram) return;
    if (std::memcmp(data[0], m_blank_page, m_page_sz_bytes) != 0) return;
    for (int i = 0; i < kSockets; ++i) data[i] = nullptr;
    ose::dbgprintf("Page Skip on Blk = %u, Page = %u\n", blk, pg);
  }
  void PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) override {
    BadBlockMgr::PageDataGetRead(blk, pg, data, win);
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Skip_MLC3>(p); }

  u8* m_blank_page;
};

BB_SCHEME_REGISTRATION("Skip bad blocks MLC3", "BBMgr_Skip_MLC3.cpp", 0x8B,
                       BBMgr_Skip_MLC3::Construct);
