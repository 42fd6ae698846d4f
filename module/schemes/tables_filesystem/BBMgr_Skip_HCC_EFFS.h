// "Skip HCC EFFS" (ID 0xA6): the image skipped over each socket's bad
// blocks from block 0, and the last page of block 0 replaced by the socket's
// bad-block list page, which the flash file system reads at start-up.
// Needs a 2048-byte main area and at least 12 spare bytes.
#pragma once

#include "BBMgr_Skip.h"

class BBMgr_Skip_HCC_EFFS : public BBMgr_Skip {
 public:
  BBMgr_Skip_HCC_EFFS(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                      u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                      u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  ~BBMgr_Skip_HCC_EFFS() override;

  // The geometry check, then the base; one list page per socket.
  void Initialize() override;
  // Block 0's last page: each socket's list page; any other page the image's.
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  // The base's result; the four list pages are built in any case.
  bool BadBlocksReadNotify() override;

  // The check word over len bytes (at most 2048) into out[0..3],
  // little-endian: the XOR of (a + 1) x 0xFFFF over every set bit a.
  static void CalculateECC_SpareArea(unsigned char* out, unsigned char* data, unsigned long len);
  // The list CRC over len bytes into out[0..3], little-endian.
  static void CalculateECC_Page63_CRC32(unsigned char* out, unsigned char* data, unsigned long len);
  // The CRC register advanced by one byte.
  static unsigned long CRC32Helper(unsigned long crc, unsigned char byte);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  u32 m_page_bytes;
  u8* m_list_page[kSockets] = {};

 private:
  void BuildListPage(int dut);
};
