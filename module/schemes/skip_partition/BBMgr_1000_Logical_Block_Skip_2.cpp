// "1000 Logical Block Skip 2.0" (ID 0x36): the device in zones of 1024
// blocks, zone z holding image blocks 1000 z to 1000 z + 999, each placed by
// the skip from the zone's first block; capacity 1000 blocks per zone. A
// socket with more bad blocks in a zone than its 24 reserve blocks is failed
// (its last blocks would land on the next zone's). Nothing is written beside
// the image; only the base settings are read.
#include "LM_Phapi.h"
#include "ZoneSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_1000_Logical_Block_Skip_2";

}  // namespace

class BBMgr_2_1000_LogBlock_Skip : public ZoneSkipMgr {
 public:
  using ZoneSkipMgr::ZoneSkipMgr;
  ~BBMgr_2_1000_LogBlock_Skip() override { ose::dbgwrite("BBMgr_2_1000_LogBlock_Skip: dtor\n"); }

  void Initialize() override {
    SetZoneCount();
    ZoneSkipMgr::Initialize();
  }
  bool BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return FailCrowdedZones(kZoneReserve);
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
    return ConstructInPool<BBMgr_2_1000_LogBlock_Skip>(p);
  }

 protected:
  bool LeadingBlock() const override { return false; }
  const char* UnitFile() const override { return kFile; }
};

BB_SCHEME_REGISTRATION("1000 Logical Block Skip 2.0", "BBMgr_1000_Logical_Block_Skip_2.cpp", 0x36,
                       BBMgr_2_1000_LogBlock_Skip::Construct);
