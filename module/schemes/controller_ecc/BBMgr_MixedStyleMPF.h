// "Mixed style Multiple Partition" (ID 0x9C): up to 16 partitions, each with
// its own style (none, skip from the start, skip from the end with a
// bad-block map, map without skipping); the map partition holds each
// socket's Linux-style map in 528-byte chunks with a Reed-Solomon code over
// GF(2^10), and devices that carry verified maps on every socket are read
// through them.
#pragma once

#include "BadBlockMgr.h"
#include "BinaryGaloisField.h"

class BBMgr_MixedStyleMPF : public BadBlockMgr {
 public:
  // Primitive polynomials for degrees 2 to 16; the map chunks use degree 10.
  static constexpr unsigned kPrimitivePolys[15] = {7,    11,   19,   37,    67,    137,   285,  529,
                                                   1033, 2053, 4179, 8219, 17475, 32771, 69643};
  static constexpr unsigned kRsN = 520;
  static constexpr unsigned kRsK = 512;
  static constexpr unsigned kRsT = 4;
  static constexpr const char* kFile = "BBMgr_MixedStyleMPF";
  static constexpr u32 kSlots = 16;
  static constexpr u32 kNone = 0xFFFFFFFF;

  // The field GF(2^10) of the chunks.
  static BinaryGaloisField ChunkField() { return BinaryGaloisField(10, kPrimitivePolys[10 - 2]); }

  // The 10 parity bytes of a chunk's 512 data bytes (spare bytes 6-15 of the
  // 528-byte chunk): D[0] is the coefficient of x^519, D[511] of x^8; the
  // remainder p0 .. p7 packed 10 bits each from bit 0, p0 first.
  static void ChunkParity(const unsigned char* data, unsigned char* parity);

  BBMgr_MixedStyleMPF(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                      u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                      u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  ~BBMgr_MixedStyleMPF() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_MixedStyleMPF>(p); }

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  void PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;
  int BBMDisturbBlankCheck() override { return m_disturbBlankCheck; }
  int BB_QueryStyle() override;
  int BB_InitialHandleBBMark() override;
  int BB_TableQueryPage(int i, int& blk, int& pg) override;
  int BB_TableAnalyzeResult(int i, u16** bufs) override;
  int BB_TableGetNumPages() override { return static_cast<int>(m_BBTablepages); }
  int BB_GetBadBlockInfo(u8* table) override;
  // The skip from the partition end down (slot 43).
  virtual void Skip_Rev(u32 log, u32 phys[4], u32 end);

  u32 FindPartition(u32 b) const;
  bool IsPartitionUsed(u32 k) const;

  u32 m_part_start[kSlots] = {};
  u32 m_part_end[kSlots] = {};
  u32 m_part_length[kSlots] = {};
  u32 m_part_dataStart[kSlots] = {};
  u32 m_part_style[kSlots] = {};
  u32 m_part_maxBB[kSlots] = {};
  bool m_part_noPadding[kSlots] = {};
  u32 m_bbmapBlock = kNone;
  u32 m_BBTablepagesPerBlock = 0;
  u32 m_BBTablepages = 0;

 private:
  void ReadSlots();
  u32 MapSlot() const;  // first used map-style slot, or kSlots
  bool Exchanging() const;
  void BuildMapPage(int s, u32 e, u32 pg, const u8* src);
  u32 ChunksPerPage() const { return m_page_sz_bytes / 528; }

  u8* m_bbtPage[kSockets] = {};
  u8* m_swapPage = nullptr;
  u8* m_BadBlockInfo_p = nullptr;
  // Per socket the chunks (page index x chunks a page + chunk) whose
  // pattern and code passed in the current scan, one flag each.
  u8* m_chunkOk[kSockets] = {};
  int m_tableFound[kSockets] = {-1, -1, -1, -1};
  int m_disturbBlankCheck = 0;
};
