// "MTK NAND FDM 4.5" (ID 0x9D): per socket, the code partitions by the skip
// rule (or, without "Feature set" bit 0, the reserved ones one after
// another) and the file system's data blocks in 256-block regions with a
// pattern block each; built per socket: the boot header, the FOTA super
// block header, space and list pages (or, with bit 0, the tail list page on
// the last page of partition 2's first block), partition block-map pages and
// region pattern pages, their spare areas with the FTL's Hamming codes in
// layout 1 or 2 ("Version").
// Settings (all required): "MTK Partition 1 Start" .. "MTK Partition 16
// Start" and likewise "Size", "CodeFlag", "MRFlag", "Max blocks";
// "Version", "Feature set".
#include "BBMgr_MTK_FDM45.h"

namespace {

constexpr MtkFdmScheme::Variant kVariant = {"BBMgr_MTK_FDM45", "BBMgr_MTK_FDM45", false};

}  // namespace

BBMgr_MTK_FDM45::BBMgr_MTK_FDM45(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                                 u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                                 u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset)
    : MtkFdmScheme(kVariant, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                   die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset) {}

BadBlockMgr* BBMgr_MTK_FDM45::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_MTK_FDM45>(p); }

BB_SCHEME_REGISTRATION("MTK NAND FDM 4.5", "BBMgr_MTK_FDM45", 0x9D, BBMgr_MTK_FDM45::Construct);
