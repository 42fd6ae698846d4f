// "Skip Bad Blocks for MLC" (ID 0x62): per socket, image blocks go in order
// onto the good blocks; pages 2 to 5, 126 and 127 of logical block 0 (device
// block 0) are left unprogrammed on every socket and not verified; reading
// returns every page. Nothing is written beside the image; only the base
// settings are read.
#include "PlainSkip.h"
#include "ose.h"

class BBMgr_Skip_MLC : public Block0PagesSkipMgr {
 public:
  using Block0PagesSkipMgr::Block0PagesSkipMgr;
  ~BBMgr_Skip_MLC() override { ose::dbgwrite("BBMgr_Skip_MLC: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Skip_MLC>(p); }

 protected:
  const u8* DroppedPages(size_t& count) const override {
    static constexpr u8 kPages[] = {2, 3, 4, 5, 126, 127};
    count = sizeof kPages;
    return kPages;
  }
};

BB_SCHEME_REGISTRATION("Skip Bad Blocks for MLC", "BBMgr_Skip_MLC.cpp", 0x62, BBMgr_Skip_MLC::Construct);
