// "Skip bad blocks MLC2" (ID 0x8A): per socket, image blocks go in order onto
// the good blocks; pages 4 to 9, 126 and 127 of logical block 0 (device block
// 0) are left unprogrammed on every socket and not verified; reading returns
// every page. Nothing is written beside the image; only the base settings are
// read.
#include "PlainSkip.h"
#include "ose.h"

class BBMgr_Skip_MLC2 : public Block0PagesSkipMgr {
 public:
  using Block0PagesSkipMgr::Block0PagesSkipMgr;
  ~BBMgr_Skip_MLC2() override { ose::dbgwrite("BBMgr_Skip_MLC2: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Skip_MLC2>(p); }

 protected:
  const u8* DroppedPages(size_t& count) const override {
    static constexpr u8 kPages[] = {4, 5, 6, 7, 8, 9, 126, 127};
    count = sizeof kPages;
    return kPages;
  }
};

BB_SCHEME_REGISTRATION("Skip bad blocks MLC2", "BBMgr_Skip_MLC2.cpp", 0x8A, BBMgr_Skip_MLC2::Construct);
