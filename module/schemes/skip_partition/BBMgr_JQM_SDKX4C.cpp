// "JQM File System for SDKX4C" (ID 0x92): per socket, image blocks go in
// order onto the good blocks; nothing is written beside the image. Device
// blocks 0 (MBBS) and 1 (IFBS) must be good: a socket with either bad is
// failed (READ, address 0). The power-up scan tests a fixed mark code list:
// bits 0-7 of spare positions 0, 1 and 5. Only the base settings are read.
#include <cstdio>

#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_JQM_SDKX4C";

}  // namespace

class BBMgr_JQM_SDKX4C : public MarkListSkipMgr {
 public:
  using MarkListSkipMgr::MarkListSkipMgr;
  ~BBMgr_JQM_SDKX4C() override { ose::dbgwrite("BBMgr_JQM_SDKX4C:\tdtor\n"); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    m_bb_mark_table.BuildFixed(*this, SpecialBBMarkList::FIXED_BYTES_0_1_5, kFile);
  }
  bool BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool no_socket_left = false;
    for (int i = 0; i < kSockets; ++i) {
      for (u32 k = 0; k < m_bad_blk_listed[i]; ++k) {
        const u32 b = m_bad_blk_list[i][k].block;
        if (b > 1) continue;
        char line[64];
        if (b == 0)
          std::snprintf(line, sizeof line, "\tMBBS block of DUT%d\tis bad\n", i + 1);
        else
          std::snprintf(line, sizeof line, "\tIFBS block of DUT%d\tis bad\n", i + 1);
        m_prog_api_p->EventLogPost(line);
        if (!m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << i), 0, 0))
          no_socket_left = true;
      }
    }
    return no_socket_left;
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_JQM_SDKX4C>(p); }
};

BB_SCHEME_REGISTRATION("JQM File System for SDKX4C", "BBMgr_JQM_SDKX4C.cpp", 0x92,
                       BBMgr_JQM_SDKX4C::Construct);
