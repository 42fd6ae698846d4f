// "Tonavexia2" (ID 0x41), the later layout of "Tonavexia2" (0x33) on a
// device of D blocks (addresses block x U, U = main bytes x pages per block):
//   management page   page 0 of logical blocks 0 and 65 (TonavexiaScheme.h):
//                     slot 0 SVB(1), 1: 65, 2: X, 3 + 2k / 4 + 2k: Qk /
//                     Qk + 2 (k = 0-6), 17/18: R0, R0 + 4, 19-21: R1, R1 + 4,
//                     R1 + 4, 22/23: 129, SVB(129), 24/25: 385, SVB(385),
//                     26: 449; per region n slots 100 + 6n as in 0x33
//   structures        X the first good block from 65, Q0 two good blocks in
//                     a row from X + 1, each next Qk from the previous + 2,
//                     R0 and R1 four in a row from Q6 + 2 and R0 + 4
//   regions           L language regions of 398 blocks ending at D - 1:
//                     base(n) = D - 398 (L - n)
//   logical blocks    0: the first good block; 1-64, 129-384, 385-448, 449
//                     to base(0) - 1 and each region's parts skip-mapped
//                     inside their ranges; 65 X, 66-79 the pairs, 80-83 R0,
//                     84-87 R1; 88-128 all on block 128
//   rewritten copies  region blocks base + 0, 1, 68 (ECC in base + 2, 3, 69):
//                     address words moved onto the socket's blocks; image
//                     blocks 80 and 84 (ECC in 81, 85): every word moved into
//                     R0 + 2 and R1 + 2
// Setting, required: "Tonavexia2 - language cnt" (L, 4 or 5). Needs 20 + 30 L
// blocks of host work space.
#include "BBMgr_Tonavexia2.h"
#include "LM_Phapi.h"
#include "ose.h"

namespace {

using T = TonavexiaScheme;
const char kFile[] = "BBMgr_Tonavexia2_1_27";
const char kLanguageCount[] = "Tonavexia2 - language cnt";

const T::Layout kLayout = {
    kFile,
    "BBMgr_Tonavexia2_1: dtor\n",
    BBMgr_Tonavexia2::tools_calculate_ecc,
    65,
    {1, 2, 2, 2, 2, 2, 2, 2, 4, 4},
    {1, 2, 2, 2, 2, 2, 2, 2, 2, 3},
    10,
    2,
    {
        {{T::ABS, 0}, {T::ABS, 0}, T::RANGE_SKIP, {T::ABS, 0}, {T::END, -1}},
        {{T::ABS, 1}, {T::ABS, 64}, T::RANGE_SKIP, {T::ABS, 1}, {T::ABS, 64}},
        {{T::ABS, 65}, {T::ABS, 87}, T::RANGE_CHAIN, {T::ABS, 0}, {T::ABS, 0}},
        {{T::ABS, 88}, {T::ABS, 128}, T::RANGE_FIXED, {T::ABS, 128}, {T::ABS, 0}},
        {{T::ABS, 129}, {T::ABS, 384}, T::RANGE_SKIP, {T::ABS, 129}, {T::ABS, 384}},
        {{T::ABS, 385}, {T::ABS, 448}, T::RANGE_SKIP, {T::ABS, 385}, {T::ABS, 448}},
        {{T::ABS, 449}, {T::BASE0, -1}, T::RANGE_SKIP, {T::ABS, 449}, {T::BASE0, -1}},
    },
    {{1, {T::ABS, 65}}, {22, {T::ABS, 129}}, {24, {T::ABS, 385}}, {26, {T::ABS, 449}}},
    {{0, 1}, {23, 129}, {25, 385}},
    {{0, 2, {80, 81}}, {10, 2, {84, 85}}},
    20,
    30,
    {{80, 81, 8}, {84, 85, 9}},
    450,
};

}  // namespace

class BBMgr_Tonavexia2_1 : public TonavexiaScheme {
 public:
  BBMgr_Tonavexia2_1(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                     u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                     u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset)
      : TonavexiaScheme(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                        die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset, kLayout) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Tonavexia2_1>(p); }

 protected:
  void RegionsGet(u32* count, u32* end_gap) override {
    u32 languages = 0;
    SFValueGetPrivate(kLanguageCount, &languages, __LINE__, kFile);
    if (languages != 4 && languages != 5)
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                   "Parameter out of range: Tonavexia2 - language cnt ");
    *count = languages;
    *end_gap = 0;
  }
};

BB_SCHEME_REGISTRATION("Tonavexia2", kFile, 0x41, BBMgr_Tonavexia2_1::Construct);
