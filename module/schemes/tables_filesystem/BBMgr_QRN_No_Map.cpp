// "QRN No Map style" (ID 0x7F): the QRN boot area (QrnBootArea.h): image
// blocks 0 to N - M - 1 in the boot area, bad ones replaced from its top
// downward; nothing beside the image is written. N, M by page geometry:
// 512 words x 32 pages: 1024, 32; 2048 x 64: 512, 32; 4096 x 64: 256, 16.
// A socket with more than M listed bad blocks is rejected. Reads only the
// base settings.
#include "QrnBootArea.h"
#include "ose.h"

namespace {
const char kFile[] = "BBMgr_QRN_No_Map";
}

class BBMgrQRN_No_Map : public QrnBootArea {
 public:
  BBMgrQRN_No_Map(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                  u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                  u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset)
      : QrnBootArea(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                    die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset,
                    {kFile, "Too many bad blocks in SKT%d (%d bad blks)", false}) {}
  ~BBMgrQRN_No_Map() override { ose::dbgwrite("BBMgrQRN_No_Map: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgrQRN_No_Map>(p); }
};

BB_SCHEME_REGISTRATION("QRN No Map style", kFile, 0x7F, BBMgrQRN_No_Map::Construct);
