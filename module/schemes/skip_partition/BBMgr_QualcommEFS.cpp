// "Qualcomm MSM6100 EFS style" (ID 0x09). Settings, optional: "EFS: Device
// Start block" (F, default 1023), "EFS: Image Start block" (default 1023),
// "EFS: Boot/Code Partition Size" (C, default 900). On the device: per
// socket, image blocks 0 to C - 1 on the good blocks from block 0 on, image
// blocks from the image FS start on on the good blocks from F on; nothing
// else is written. Image blocks C to the image FS start - 1 are cut from the
// program map (no commit). A socket fails when F is bad on it, or when more
// of its bad blocks lie at or below F than F - C.
#include "BBMgr_QualcommEFS.h"

#include "ose.h"

BBMgr_QualcommEFS::BBMgr_QualcommEFS(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                     u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                                     u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                                     u32 bb_mark_offset)
    : EfsTwoPartScheme(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                       die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset,
                       {kFile, GAP_UNMAPPED, true}) {}

BBMgr_QualcommEFS::~BBMgr_QualcommEFS() { ose::dbgwrite("BBMgr_QualcommEFS: dtor\n"); }

BadBlockMgr* BBMgr_QualcommEFS::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_QualcommEFS>(p); }

BB_SCHEME_REGISTRATION("Qualcomm MSM6100 EFS style", BBMgr_QualcommEFS::kFile, 0x09, BBMgr_QualcommEFS::Construct);
