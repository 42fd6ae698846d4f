// "Skip With ReedSolomonECC" (ID 0xF2): the Skip placement with one more
// logical block than the plain count, placed like the others. Image blocks
// are written as they are; the extra block gets no data when it lies past
// the image. A socket whose extra block would lie past the device end is
// failed. No code is computed; only the base settings are read.
#include <cstdio>

#include "AlgImagePaging.h"
#include "ExtraBlockSkip.h"
#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_With_ReedSolomonECC";

}  // namespace

class BBMgr_Skip_With_ReedSolomonECC : public ExtraBlockSkipMgr {
 public:
  using ExtraBlockSkipMgr::ExtraBlockSkipMgr;
  ~BBMgr_Skip_With_ReedSolomonECC() override { ose::dbgwrite("BBMgr_MTK6516: dtor\n"); }

  void Initialize() override {
    InitializeExtraBlock(kFile);
    ose::dbgwrite("BBMgr_Skip_With_Hamming_ECC::Initialize\n");
  }
  bool BadBlocksReadNotify() override {
    bool no_socket_left = ExtraBlockSkipMgr::BadBlocksReadNotify();
    if (no_socket_left) return true;
    const u16 active = ActiveDUTMaskGet();
    const u32 last = NumBlocksProgGet() - 1;
    for (int i = 0; i < kSockets; ++i) {
      if (!(active >> i & 1) || SkipListed(i, last, 0) < m_dev_blocks) continue;
      char line[80];
      std::snprintf(line, sizeof line, "Too many bad blocks for the program range on Skt%u",
                    SocketNumChange(static_cast<u32>(i) + 1));
      if (FailSocketWithLine(*this, i, line)) no_socket_left = true;
    }
    return no_socket_left;
  }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override {
    mode = DATA_GANG;
    // The block after the image has nothing to write.
    if (blk >= m_img_blocks) {
      for (int i = 0; i < kSockets; ++i) data[i] = nullptr;
      return;
    }
    BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
    mode = DATA_GANG;
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
    return ConstructInPool<BBMgr_Skip_With_ReedSolomonECC>(p);
  }
};

BB_SCHEME_REGISTRATION("Skip With ReedSolomonECC", "BBMgr_Skip_With_ReedSolomonECC.cpp", 0xF2,
                       BBMgr_Skip_With_ReedSolomonECC::Construct);
