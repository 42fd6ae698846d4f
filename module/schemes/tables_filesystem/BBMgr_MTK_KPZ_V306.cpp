// "MTK KPZ/RN4/TB7 Style V306" (ID 0xB9): the layout of "MTK KPZ/RN4/TB7
// Style" for targets whose last code partition may be a second boot image
// (the B-image, attribute bit 7) with the U-image (bit 4) anywhere before it:
// both are kept apart from the space page's records and listed in its
// record at 128, the U-image's list entry is left as the image has it. Each
// Ex-Header block's record is patched over its own bytes when its pages are
// built.
// Settings: "FMD Version", "ECC Version", "Feature set", "Map Table Offset",
// "Ex-Header Block", "Ex-Header Addr", "FielSystem Start Block", "FielSystem
// Start Physical Block", "FileSystem Physical number of Blocks", "Max
// Partitions", "MTK Partition %d Start" / "Size" / "Attribute" / "Max Blks".
#include "BBMgr_MTK_KPZ_V306.h"

namespace {

const char kFile[] = "BBMgr_MTK_KPZ_V306";
constexpr MtkKpzScheme::Variant kVariant = {"BBMgr_MTK_KPZ_V306", kFile, true};

}  // namespace

BBMgr_MTK_KPZ_V306::BBMgr_MTK_KPZ_V306(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                       u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                                       u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                                       u32 bb_mark_offset)
    : MtkKpzScheme(kVariant, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                   die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset) {}

void BBMgr_MTK_KPZ_V306::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  if (m_FMDVersion == kFmd50 && m_bHasFS) ClearRemaps();
}

BadBlockMgr* BBMgr_MTK_KPZ_V306::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_MTK_KPZ_V306>(p); }

BB_SCHEME_REGISTRATION("MTK KPZ/RN4/TB7 Style V306", "BBMgr_MTK_KPZ_V306", 0xB9, BBMgr_MTK_KPZ_V306::Construct);
