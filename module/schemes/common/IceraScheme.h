// The ICERA device layout, shared by "BBM ICERA" and "BBM ICERA 4bit ECC"
// (which differ in the fragment code and one header field).
//
//   blocks 0 .. H - 1        header copies, identity on every socket:
//     page 0  header (little-endian words, in the device's byte order):
//             0-3   checksum of bytes 4-59 (Checksum56 below)
//             16-19 device blocks       20-23 h (low byte), the copy's block
//             24-39 the socket's blocks of logical H + j B, j = 0-3 (the
//                   first block of each boot copy, skip from H)
//             56-59 (4-bit variant) its block of logical H + 4 B - 1
//             other bytes the image page's
//     page 1  bitmap: bit (b mod 8) of main byte b / 8 set for each listed
//             bad block b; spare 0xFF
//     both    the fragment codes in the spare area (the variant's)
//   blocks H .. H + B K - 1  boot code copies, skip from H
//   blocks H + B K .. F - 1  boot spare: not programmed
//   the partitions in use    skip from their start; 1 from F, 2-5 from their
//                            settings; the blocks from F up outside their
//                            data ranges are not programmed
// H, B, K, F and the partitions come from the "ICERA: ..." settings. Each
// area has a bad-block budget (header: "ICERA: Max BB in Header Area"; boot:
// its spare blocks; a partition: the blocks up to the next partition's
// start, or m_blk_bad_max for the last); a socket over a budget fails.
// With "bad block detection" the bitmaps of page 1 of the header blocks are
// read back, and taken as the bad-block table when all H copies pass their
// codes.
#pragma once

#include "BadBlockMgr.h"

namespace icera {

constexpr u32 kFragmentBytes = 528;
constexpr u32 kChecksumFrom = 4;
constexpr u32 kChecksumBytes = 56;
constexpr u32 kDeviceBlocksField = 16;
constexpr u32 kCopyField = 20;
constexpr u32 kBootBlocksField = 24;
constexpr u32 kBootBlocksListed = 4;
constexpr u32 kLastBootBlockField = 56;
constexpr u32 kCodeInFragmentSpare = 8;  // page byte main + 16 j + 8
constexpr u32 kPartitions = 5;

// Sum of d1 x 65536 + d0 x 256 + d2 over the n / 4 groups d0 d1 d2 d3 (d3
// not counted), folded while above 0xFFFF as (s AND 0xFFFF) OR (s >> 16),
// then complemented.
u32 Checksum56(const u8* data, u32 n);

// The 16-bit fragment code of len bytes: check bits c0-c3 of the XOR x of
// all bytes (c0 = x0^x1^x5^x6^x7, c1 = x1^x3^x4^x7, c2 = x0^x1^x2^x4^x6,
// c3 = x0^x2^x3^x5) and, from bit 4, the XOR of the indexes of the bytes
// with an odd number of one bits. len: a multiple of 4, 4 to 2048.
u32 FragmentCode16(const u8* data, u32 len);

}  // namespace icera

class IceraScheme : public BadBlockMgr {
 public:
  // What the two schemes vary beside the code.
  struct Variant {
    const char* className;  // the debug texts
    const char* file;       // the unit of the error reports
    bool lastBootBlockField;
  };

  static constexpr const char* kSettingHeaderCopies = "ICERA: Header Copies";
  static constexpr const char* kSettingMaxBBHeader = "ICERA: Max BB in Header Area";
  static constexpr const char* kSettingBootBlocks = "ICERA: Boot Code Blocks";
  static constexpr const char* kSettingBootCopies = "ICERA: Boot Code Copies";
  static constexpr const char* kSettingFSStart = "ICERA: Filesystem Start Block";

  IceraScheme(const Variant& variant, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
              u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
              u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  ~IceraScheme() override;

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  // N: the smaller of the image blocks and device blocks - m_blk_bad_max.
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;
  int BBMDisturbBlankCheck() override { return m_dwMaxBBallowedWithinHeaderArea != 0; }
  int BB_QueryStyle() override { return BBMARK_TABLE; }
  int BB_InitialHandleBBMark() override;
  int BB_TableQueryPage(int i, int& blk, int& pg) override;
  int BB_TableAnalyzeResult(int i, u16** bufs) override;
  int BB_TableGetNumPages() override { return static_cast<int>(m_dwNumHeaderCpy); }
  int BB_GetBadBlockInfo(u8* table) override;

  // Socket s's header (page 0) and bitmap (page 1) pages of header block h,
  // fragment codes included, in the bus's byte order.
  u8* BuildHeaderPage(int dut, u32 h, const u8* image_page);
  u8* BuildBitmapPage(int dut);

  struct Partition {
    u32 start;
    u32 blocks;  // data blocks
    s64 budget;
    bool inUse;
  };

  u32 m_dwNumHeaderCpy = 4;
  u32 m_dwMaxBBallowedWithinHeaderArea = 0;
  u32 m_dwBootCodeBlocks = 1;
  u32 m_dwBootCodeCopies = 4;
  u32 m_dwImageFSStartBlock = 16;
  Partition m_partition[icera::kPartitions] = {};
  u32 m_boot_spare = 0;
  u8* m_header_buf[kSockets] = {};
  u8* m_bitmap_buf[kSockets] = {};
  u8* m_send_buf[kSockets] = {};
  u8* m_BadBlockInfo_p = nullptr;
  int m_last_bitmap = -1;

 protected:
  // Writes the fragment codes into a page in the bus's byte order.
  virtual void PutFragmentCodes(u8* page) = 0;
  // Whether the codes of a page read back (bus order, main + spare) match;
  // a mismatch may write debug lines (socket index dut, table page i).
  virtual bool FragmentCodesMatch(u8* page, int dut, int i) = 0;
  [[noreturn]] void Fail(u32 code, u16 line, const char* text);
  u8* PageBuffer(const char* what);

  Variant m_variant;

 private:
  void ReadPartitions();
  u32 BootCopyBlock(int dut, u32 log);
  bool FailSocket(int dut, const char* line);
};
