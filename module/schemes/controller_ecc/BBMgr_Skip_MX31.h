// "Skip_MX31" (ID 0x86): the image skip-mapped from block 0, its last four
// logical blocks on the highest good blocks, and pages 0-7 of those blocks a
// per-socket patched copy of the DPS descriptor (DpsDescriptor.h) with the
// i.MX NFC Hamming codes of its sectors recomputed.
#pragma once

#include "DpsDescriptor.h"

class BBMgr_Skip_MX31 : public DpsDescriptorSkip {
 public:
  static constexpr const char* kSettingMarkOffset = "Bad Block Marker Offset";

  BBMgr_Skip_MX31(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                  u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                  u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  ~BBMgr_Skip_MX31() override;

  void Initialize() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  // out[k] = bit k of b (k = 0-7), out[8] = the XOR of the eight bits.
  static void parity_code(unsigned char b, unsigned long* out);
  // The 24-bit sector code of the 512 bytes at sector (NfcHamming.h);
  // stored least significant byte first.
  static unsigned long make_ecc_512byte(unsigned char* sector);
  // The 10-bit spare code of the 3 bytes at spare; stored as two bytes,
  // least significant first.
  static unsigned long make_ecc_3byte(unsigned char* spare);

 protected:
  [[noreturn]] void WrongSignature() override;
  void FinishCopy(u8* copy, int dut) override;
};
