// "QRN No Map Config style" (ID 0xA9): the QRN boot area (QrnBootArea.h) of
// "QRN No Map style", nothing beside the image written; a socket is rejected
// when more of its bad blocks below N than the allowance lie there. Setting,
// optional: "# of Allowable Bad Blocks in Boot Area" (default M).
#include "QrnBootArea.h"
#include "ose.h"

namespace {
const char kFile[] = "BBMgr_QRN_No_Map_Config";
}

class BBMgrQRN_No_Map_Config : public QrnBootArea {
 public:
  BBMgrQRN_No_Map_Config(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                         u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                         u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset)
      : QrnBootArea(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                    die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset,
                    {kFile, "Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)", true}) {}
  ~BBMgrQRN_No_Map_Config() override { ose::dbgwrite("BBMgrQRN_No_Map_Config: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgrQRN_No_Map_Config>(p); }
};

BB_SCHEME_REGISTRATION("QRN No Map Config style", kFile, 0xA9, BBMgrQRN_No_Map_Config::Construct);
