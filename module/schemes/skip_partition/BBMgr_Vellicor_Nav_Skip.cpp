// "Vellicor Navigation large blocks" (ID 0x96): per socket, image blocks go
// in order onto the good blocks; nothing is written beside the image; no
// settings of its own. The power-up scan tests a fixed 64-entry mark code
// list: spare byte 5 on an 8-bit bus, spare word 0 on a 16-bit bus.
#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Vellicor_Nav_Skip";

}  // namespace

class BBMgr_Vellicor_Nav_Skip : public MarkListSkipMgr {
 public:
  using MarkListSkipMgr::MarkListSkipMgr;
  ~BBMgr_Vellicor_Nav_Skip() override { ose::dbgwrite("BBMgr_Vellicor_Nav_Skip: dtor\n"); }

  void Initialize() override {
    m_bb_mark_table.BuildFixed(*this, SpecialBBMarkList::FIXED_BYTE5, kFile);
    BadBlockMgr::Initialize();
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
    return ConstructInPool<BBMgr_Vellicor_Nav_Skip>(p);
  }
};

BB_SCHEME_REGISTRATION("Vellicor Navigation large blocks", "BBMgr_Vellicor_Nav_Skip.cpp", 0x96,
                       BBMgr_Vellicor_Nav_Skip::Construct);
