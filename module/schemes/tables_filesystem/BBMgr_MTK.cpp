// "MTK File Trans format" (ID 0x63): per socket, every code block by the
// skip rule from block 0 and the file system's data blocks in 256-block
// regions with a pattern block each; built per socket: the boot header, the
// tail list page (last page of partition 2's first block, its count a u16),
// partition block-map pages and region pattern pages, their spare areas
// with the FTL's Hamming codes in layout 1.
// Settings (all required): "MTK Partition 1 Start" .. "MTK Partition 16
// Start" and likewise "Size", "CodeFlag", "MFlag" (the file-system
// partition's MFlag: its logical blocks).
#include "BBMgr_MTK.h"

namespace {

constexpr MtkFdmScheme::Variant kVariant = {"BBMgr_MTK", "BBMgr_MTK", true};

}  // namespace

BBMgr_MTK::BBMgr_MTK(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                     u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                     u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset)
    : MtkFdmScheme(kVariant, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                   die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset) {}

BadBlockMgr* BBMgr_MTK::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_MTK>(p); }

BB_SCHEME_REGISTRATION("MTK File Trans format", "BBMgr_MTK", 0x63, BBMgr_MTK::Construct);
