// "Skip with Specail Bad Block Mark" (ID 0x3C): per socket, image blocks go
// in order onto the good blocks; nothing is written beside the image. The
// power-up scan tests its own 32-entry mark code list: spare positions 0, 5
// and "Bad Block Marker Offset" (required, below 32) on an 8-bit bus; on a
// 16-bit bus the same words with the code "Bad Block Mark Masks" selects
// (0 whole word, 1 bits 0-7, 2 bits 8-15; optional, 0), positions 1 to 4
// never. The list is built by the first Initialize and kept.
#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_BBMark";

}  // namespace

class BBMgr_Skip_BBMark : public MarkListSkipMgr {
 public:
  using MarkListSkipMgr::MarkListSkipMgr;
  ~BBMgr_Skip_BBMark() override { ose::dbgwrite("BBMgr_Skip_BBMark: dtor\n"); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    if (m_bb_mark_table.Built()) return;
    // The required offset is read before anything is allocated, so that a
    // missing setting leaves no half-built list for the next Initialize.
    u32 off = 0;
    SFValueGetPrivate(SpecialBBMarkList::kSettingOffset, &off, __LINE__, kFile);
    u32 masks = 0;
    m_prog_api_p->SpecialFeatureGet(SpecialBBMarkList::kSettingMasks, &masks);
    m_bb_mark_table.BuildOffsetMasks(*this, off, masks, kFile);
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Skip_BBMark>(p); }
};

BB_SCHEME_REGISTRATION("Skip with Specail Bad Block Mark", "BBMgr_Skip_BBMark.cpp", 0x3C,
                       BBMgr_Skip_BBMark::Construct);
