// "BBM ICERA" (ID 0x98): header copies, boot code copies and up to five
// file-system partitions as IceraScheme.h lays them out. Header and bitmap
// pages are cut into page bytes / 528 fragments of 528 bytes; fragment j's
// 16-bit code (mphalnand_ECCCalculate, computed with its own two code bytes
// at 0) goes little-endian to page bytes main + 16 j + 8 and + 9, in the
// device's byte order; codes of earlier fragments inside a later fragment
// are part of its message.
// Settings: "ICERA: Header Copies" (4), "ICERA: Max BB in Header Area" (0),
// "ICERA: Boot Code Blocks" (1), "ICERA: Boot Code Copies" (4), "ICERA:
// Filesystem Start Block" (16), "ICERA: Filesystem 2nd .. 5th Partition
// Start Block", "ICERA: Filesystem 1st .. 5th Partition Blocks".
#include "BBMgr_ICERA.h"

#include "LM_Phapi.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_ICERA";
constexpr IceraScheme::Variant kVariant = {"BBMgr_ICERA", kFile, false};

}  // namespace

BBMgr_ICERA::BBMgr_ICERA(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                         u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                         u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset)
    : IceraScheme(kVariant, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                  die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset) {}

u32 BBMgr_ICERA::CalculateChecksumI4(const u8* data, u32 n) { return icera::Checksum56(data, n); }

u32 BBMgr_ICERA::mphalnand_ECCCalculate(const u8* data, u32 len) { return icera::FragmentCode16(data, len); }

void BBMgr_ICERA::PutFragmentCodes(u8* page) {
  BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
  const u32 fragments = m_page_sz_bytes / icera::kFragmentBytes;
  for (u32 j = 0; j < fragments; ++j) {
    const u32 at = m_mainarea_sz_bytes + 16 * j + icera::kCodeInFragmentSpare;
    if (at + 2 > m_page_sz_bytes) break;
    page[at] = page[at + 1] = 0;
    const u32 code = icera::FragmentCode16(page + icera::kFragmentBytes * j, icera::kFragmentBytes);
    page[at] = static_cast<u8>(code);
    page[at + 1] = static_cast<u8>(code >> 8);
  }
  BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
}

bool BBMgr_ICERA::FragmentCodesMatch(u8* page, int dut, int i) {
  u8* scratch = m_header_buf[dut];
  BBMgr_SwapEndian(page, m_page_sz_bytes, scratch, 0);
  const u32 fragments = m_page_sz_bytes / icera::kFragmentBytes;
  for (u32 j = 0; j < fragments; ++j) {
    const u32 at = m_mainarea_sz_bytes + 16 * j + icera::kCodeInFragmentSpare;
    if (at + 2 > m_page_sz_bytes) break;
    const u8 lo = scratch[at], hi = scratch[at + 1];
    const u32 stored = static_cast<u32>(lo) | static_cast<u32>(hi) << 8;
    // Each fragment is checked with only its own code bytes at 0, as it was
    // built: the stored codes of the fragments before it stay in its message.
    scratch[at] = scratch[at + 1] = 0;
    const u32 real = icera::FragmentCode16(scratch + icera::kFragmentBytes * j, icera::kFragmentBytes);
    scratch[at] = lo;
    scratch[at + 1] = hi;
    if (stored == real) continue;
    ose::dbgprintf("BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #%d\n", i);
    ose::dbgprintf("dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%u offset = #%u\n", dut, j, at,
                   icera::kFragmentBytes * j);
    ose::dbgprintf("ecc = 0x%X, realecc = 0x%X\n", stored, real);
    return false;
  }
  return true;
}

BadBlockMgr* BBMgr_ICERA::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_ICERA>(p); }

BB_SCHEME_REGISTRATION("BBM ICERA", "BBMgr_ICERA", 0x98, BBMgr_ICERA::Construct);
