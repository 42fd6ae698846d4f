// "Skip_Drossel" (ID 0x58; large-page devices only): per socket, image blocks
// go in order onto the good blocks. A factory bad block among device blocks
// 0 to 9 fails its socket (READ, address block * 4096 + 2048) instead of
// being skipped. At the first program after power-up the engine writes every
// page of each listed bad block with 0xFF and 0x00 at spare bytes 5, 21, 37
// and 53 (its rule for this ID). The scheme's mark code list (spare bytes 5,
// 21, 37, 53; word 0 on a 16-bit bus) is handed over but not used: the scan
// keeps the engine's own mark test. Only the base settings are read.
#include "BBMarkCodeList.h"
#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_Drossel";
constexpr u32 kProtectedBlocks = 10;

}  // namespace

class BBMgr_Skip_Drossel : public ProtectedAreaSkipMgr {
 public:
  using ProtectedAreaSkipMgr::ProtectedAreaSkipMgr;
  ~BBMgr_Skip_Drossel() override { ose::dbgwrite("BBMgr_Skip_Drossel: dtor\n"); }

  void Initialize() override {
    ose::dbgwrite("BBMgr_Skip_Drossel::Initialize ()\n");
    BadBlockMgr::Initialize();
    RequireLargePage(*this, kFile);
    m_protected_start = 0;
    m_protected_blocks = kProtectedBlocks;
    m_bb_mark_table.BuildFixed(*this, SpecialBBMarkList::FIXED_EVERY_SEGMENT, kFile);
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
    return ConstructInPool<BBMgr_Skip_Drossel>(p);
  }

 protected:
  const char* ClassName() const override { return kFile; }
};

BB_SCHEME_REGISTRATION("Skip_Drossel", "BBMgr_Skip_Drossel.cpp", 0x58,
                       BBMgr_Skip_Drossel::Construct);
