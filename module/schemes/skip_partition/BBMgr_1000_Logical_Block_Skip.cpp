// "1000 Logical Block Skip" (ID 0x15): the device in zones of 1024 blocks;
// image block 0 at the skip from device block 0, then 1000 image blocks per
// zone (zone 0: image blocks 1-1000, zone z: 1000 z + 1 to 1000 z + 1000),
// each placed by the skip from its zone's first block; capacity 1000 zones
// + 1 blocks. A socket with more than 22 bad blocks in a zone is failed.
// Nothing is written beside the image. "Bad Block Marker Offset" = 1 (read
// at construction, 2048-byte main areas only) moves the engine's factory
// mark test to spare offset 53.
#include "LM_Phapi.h"
#include "ZoneSkip.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_1000_Logical_Block_Skip";
constexpr u32 kZoneBadLimit = 22;
constexpr u32 kAltMarkOffset = 53;

}  // namespace

class BBMgr_1000_Logical_Block_Skip : public ZoneSkipMgr {
 public:
  BBMgr_1000_Logical_Block_Skip(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                u32 blk_bad_max, u32 main_words, u32 spare_words,
                                FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                                u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                                u32 bb_mark_offset)
      : ZoneSkipMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                    api, width, die_start, die_img_start, die_end, die_img_end, dev_max_bytes,
                    bb_mark_offset) {
    SetZoneCount();
    // The engine asks for the mark offset before Initialize.
    u32 v = 0;
    if (m_prog_api_p->SpecialFeatureGet("Bad Block Marker Offset", &v) && v == 1) {
      if (m_mainarea_sz_words != 2048)
        m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                     "Invalid setting for \"BB Marker Offset\"");
      m_bb_mark_offset = kAltMarkOffset;
    }
  }
  ~BBMgr_1000_Logical_Block_Skip() override {
    ose::dbgwrite("BBMgr_1000_Logical_Block_Skip: dtor\n");
  }

  bool BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return FailCrowdedZones(kZoneBadLimit);
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
    return ConstructInPool<BBMgr_1000_Logical_Block_Skip>(p);
  }

 protected:
  bool LeadingBlock() const override { return true; }
  const char* UnitFile() const override { return kFile; }
};

BB_SCHEME_REGISTRATION("1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip.cpp", 0x15,
                       BBMgr_1000_Logical_Block_Skip::Construct);
