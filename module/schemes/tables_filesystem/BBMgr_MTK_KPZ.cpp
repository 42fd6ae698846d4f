// "MTK KPZ/RN4/TB7 Style" (ID 0xB2): per socket, the image's logical blocks
// on blocks mapped around the socket's bad blocks (FMD 4.x or 5.0), with the
// FTL's metadata pages built per socket: boot header, super block header,
// space and list pages, partition block-map pages, Ex-Header pages (format
// 1), mapping table pages (FMD 5.0) and region pattern pages (FMD 4.x),
// their spare areas carrying the Hamming codes of layout 1 (4 bytes per
// 512-byte sector) or layout 2 (3 bytes per 256 bytes and 2 over the spare
// bytes before them).
// Settings: "FMD Version", "ECC Version", "Feature set", "Map Table Offset",
// "Ex-Header Block", "Ex-Header Addr", "FielSystem Start Block", "FielSystem
// Start Physical Block", "FileSystem Physical number of Blocks", "Max
// Partitions", "MTK Partition %d Start" / "Size" / "Attribute" / "Max Blks".
#include "BBMgr_MTK_KPZ.h"

#include "MtkFtl.h"

namespace {

const char kFile[] = "BBMgr_MTK_KPZ";
constexpr MtkKpzScheme::Variant kVariant = {"BBMgr_MTK_KPZ", kFile, false};

}  // namespace

BBMgr_MTK_KPZ::BBMgr_MTK_KPZ(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                             u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                             u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset)
    : MtkKpzScheme(kVariant, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                   die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset) {}

void BBMgr_MTK_KPZ::GetECCVal(const unsigned char* sector, unsigned char* ecc) { mtk_ftl::GetECCVal(sector, ecc); }

void BBMgr_MTK_KPZ::make_ecc_256_ECC2(unsigned char* ecc, const unsigned char* data) { mtk_ftl::Ecc256(ecc, data); }

void BBMgr_MTK_KPZ::make_ecc_8_ECC2(unsigned char* ecc, const unsigned char* data) { mtk_ftl::Ecc8(ecc, data); }

BadBlockMgr* BBMgr_MTK_KPZ::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_MTK_KPZ>(p); }

BB_SCHEME_REGISTRATION("MTK KPZ/RN4/TB7 Style", "BBMgr_MTK_KPZ", 0xB2, BBMgr_MTK_KPZ::Construct);
