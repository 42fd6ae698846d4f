// "Skip bad blocks MLC3" (ID 0x8B): per socket, image blocks go in order
// onto the good blocks; while programming, every page whose image data
// (main and spare bytes) is all 0xFF is left unprogrammed; verify and read
// hand every page out. Nothing is written beside the image; only the base
// settings are read.
#include <cstring>

#include "AlgImagePaging.h"
#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

constexpr u32 kOpProgram = 3;  // *CurrentOpGet() while programming

}  // namespace

class BBMgr_Skip_MLC3 : public PlainSkipMgr {
 public:
  using PlainSkipMgr::PlainSkipMgr;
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

  // One page of 0xFF, main and spare, from the module heap.
  u8* m_blank_page = BlankPage(m_page_sz_bytes);

 private:
  static u8* BlankPage(u32 bytes) {
    u8* p = new u8[bytes];
    std::memset(p, 0xFF, bytes);
    return p;
  }
};

BB_SCHEME_REGISTRATION("Skip bad blocks MLC3", "BBMgr_Skip_MLC3.cpp", 0x8B,
                       BBMgr_Skip_MLC3::Construct);
