// "Tonavexia2" (ID 0x33), on a device of D blocks with U = main bytes x pages
// per block as the block address unit (addresses are block x U, big-endian):
//   management page   page 0 of logical blocks 0 and 65 (TonavexiaScheme.h):
//                     slot 0 SVB(1), 1: 65, 2 + 2k / 3 + 2k: Pk / Pk + 2
//                     (k = 0-6), 16-18: G, G + 3, G + 3, 19/20: 193,
//                     SVB(193), 21/22: 449, SVB(449), 23: 513, 24: D - 330,
//                     25: D; per region m slots 100 + 6m: A, B, base + 68,
//                     S = SVB(base + 68), SVB(S + 1), base + 398
//   structures        P0 = the first two good blocks in a row from 65, each
//                     next Pk from the previous + 2, G three in a row from
//                     P6 + 2; per region A, B two in a row from base(m), A + 2
//   regions           base(m) = D - 1524 + 398m, m = 0-2, 398 blocks each
//   logical blocks    0: the first good block; 1-64, 193-448, 449-512,
//                     513 to D - 1525, each region's parts and D - 330 to
//                     D - 1 skip-mapped inside their ranges (no block for
//                     those past the range's last good block); 65-78 the
//                     pairs, 79-81 G; 82-192 all on block 192
//   rewritten copies  region blocks base + 0, 1, 68 (ECC in base + 2, 3, 69):
//                     address words moved onto the socket's blocks; image
//                     block 79 (ECC in 80): every word moved into G + 2
// Needs 100 blocks of host work space and a device of 2038 blocks or more.
// Reads only the base settings.
#include "BBMgr_Tonavexia2.h"

#include "LineParity.h"

namespace {

using T = TonavexiaScheme;

const T::Layout kLayout = {
    "BBMgr_Tonavexia2",
    "BBMgr_Tonavexia2: dtor\n",
    BBMgr_Tonavexia2::tools_calculate_ecc,
    65,
    {2, 2, 2, 2, 2, 2, 2, 3},
    {2, 2, 2, 2, 2, 2, 2, 3},
    8,
    2,
    {
        {{T::ABS, 0}, {T::ABS, 0}, T::RANGE_SKIP, {T::ABS, 0}, {T::END, -1}},
        {{T::ABS, 1}, {T::ABS, 64}, T::RANGE_SKIP, {T::ABS, 1}, {T::ABS, 64}},
        {{T::ABS, 65}, {T::ABS, 81}, T::RANGE_CHAIN, {T::ABS, 0}, {T::ABS, 0}},
        {{T::ABS, 82}, {T::ABS, 192}, T::RANGE_FIXED, {T::ABS, 192}, {T::ABS, 0}},
        {{T::ABS, 193}, {T::ABS, 448}, T::RANGE_SKIP, {T::ABS, 193}, {T::ABS, 448}},
        {{T::ABS, 449}, {T::ABS, 512}, T::RANGE_SKIP, {T::ABS, 449}, {T::ABS, 512}},
        {{T::ABS, 513}, {T::BASE0, -1}, T::RANGE_SKIP, {T::ABS, 513}, {T::BASE0, -1}},
        // Bounded like every other range: a bad block here leaves logical
        // D - 1 without a block rather than past the device.
        {{T::END, -330}, {T::END, -1}, T::RANGE_SKIP, {T::END, -330}, {T::END, -1}},
    },
    {{1, {T::ABS, 65}}, {19, {T::ABS, 193}}, {21, {T::ABS, 449}}, {23, {T::ABS, 513}}, {24, {T::END, -330}},
     {25, {T::END, 0}}},
    {{0, 1}, {20, 193}, {22, 449}},
    {{90, 2, {79, 80}}},
    0,
    30,
    {{79, 80, 7}},
    514,
};

}  // namespace

BBMgr_Tonavexia2::BBMgr_Tonavexia2(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                   u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                                   u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                                   u32 bb_mark_offset)
    : TonavexiaScheme(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                      die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset, kLayout) {}

void BBMgr_Tonavexia2::RegionsGet(u32* count, u32* end_gap) {
  *count = 3;
  *end_gap = 330;
}

u32 BBMgr_Tonavexia2::tools_calculate_ecc(const u8* data, u32 n) {
  if (data == nullptr || n == 0) return 0;
  const u32 bytes = n < line_parity::kMaxBytes ? n : line_parity::kMaxBytes;
  u32 width = 3;  // address bits of the block
  while ((1u << width) < 8 * bytes) ++width;
  const u32 pairs = line_parity::OfBytes(data, bytes).Pairs() & ((1u << (2 * width)) - 1);
  const u32 b1 = pairs & 0x3F;
  const u32 b3 = (pairs >> 6) & 0xFF;
  const u32 b2 = (pairs >> 14) & 0x3F;
  return b1 << 16 | b2 << 8 | b3;
}

BadBlockMgr* BBMgr_Tonavexia2::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Tonavexia2>(p); }

BB_SCHEME_REGISTRATION("Tonavexia2", "BBMgr_Tonavexia2", 0x33, BBMgr_Tonavexia2::Construct);
