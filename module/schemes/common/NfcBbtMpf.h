// Partition slots with a Linux-style main table in the last logical block,
// for the i.MX NFC table schemes: up to 16 "QMP Partition N" slots, the
// image's blocks skipped inside each; the last slot's blocks in place (a
// listed bad one gets nothing) with logical D - 1 moved to the slot's
// highest good block at or below End and programmed first (pre-program
// block), and, for schemes with a mirror, logical D - 2 on the highest good
// block below D - 1 other than the main's. Devices that carry a main table
// ("Bbt0" 01 FF at the scheme's pattern offset in page 0 of one of the last
// four blocks) are scanned through it: every block whose code is not 11 is
// bad (the target stores worn blocks as 10), and a fresh socket among such
// devices is failed.
//
// Slot checks, per slot whose End is not 4294967295: End on or past the
// device, End below Start, a Length the slot cannot hold and a slot not
// above the one before are errors 553. A scheme gives its table page, its
// pattern offset and bitmap placement, its limits and its texts.
#pragma once

#include "LinuxBbt.h"
#include "PartitionSlotScheme.h"

class NfcBbtMpfScheme : public PartitionSlotScheme {
 public:
  static constexpr u32 kSlots = 16;
  static constexpr u32 kUnused = 0xFFFFFFFF;

  // The scheme's texts: its unit and the lines that name it.
  struct Texts {
    const char* file;
    const char* pre_prog;   // "... PreProgram (BB-table) Block # %d "
    const char* own_block;  // "BBmark found: s:%d b:%d i:%d, ... for BBTABLE block."
    const char* too_many_blocks;
  };

  void Initialize() override;
  using PartitionSlotScheme::BlockNumTranslate;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  bool BadBlocksReadNotify() override;
  int HasSpecialBBmark() override { return 1; }
  u16* GetSpecialBBmark() override { return m_special_mark; }
  u32 GetNumBlocksPreProg() override { return 1; }
  int GetPreProgBlock(u32 i, u32* blk) override;
  int BB_QueryStyle() override { return BBMARK_TABLE; }
  int BB_InitialHandleBBMark() override;
  int BB_TableQueryPage(int i, int& blk, int& pg) override;
  int BB_TableAnalyzeResult(int i, u16** bufs) override;
  int BB_TableGetNumPages() override { return 4; }
  int BB_GetBadBlockInfo(u8* table) override;
  ~NfcBbtMpfScheme() override;

  static void SwapEndianBuff(u8* page, u32 len);
  void Flexmemcpy(u8* dst, const u16* src, u32 words, u32 width);
  bool IsPartitionUsed(u32 k) const { return k < kSlots && m_part_start[k] != kUnused; }

 protected:
  NfcBbtMpfScheme(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                  u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                  u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset, const SchemeLayout& layout,
                  const Texts& texts);

  // The scheme's settings and first event-log line, before anything else.
  virtual void ReadSettings() = 0;
  // The debug level in force (read again where the scheme does).
  virtual u32 DebugLevel() { return m_debugLevel; }
  // Largest device the table holds.
  virtual u32 MaxBlocks() const = 0;
  virtual bool HasMirror() const = 0;
  // With tables, the last slot's top Length blocks are programmed instead
  // of its first ones.
  virtual bool LastSlotFromTop() const = 0;
  // Where the pattern and the bitmap sit in a table page.
  virtual u32 PatternAt() const = 0;
  virtual linux_bbt::Placement Bitmap() const = 0;
  // The read-back: the search line for page index i, the found line's
  // debug level, and what a table that marks its own block bad does.
  virtual void PostSearch(int i, u32 blk) = 0;
  virtual u32 FoundLineLevel() const = 0;
  // A page read from socket s, in page byte order, before its pattern is
  // checked.
  virtual void PostPageRead(int, u32, int, const u8*) {}
  virtual void OwnBlockMarked(int s, u32 blk, int i) = 0;
  // The slot and mapping lines after each scan.
  virtual bool PrintsMaps() { return true; }
  // Tables are built (false: the image's pages go to the last blocks).
  virtual bool BuildsTables() const { return true; }

  void Post(const char* fmt, ...);
  bool Listed(int s, u32 b) const;
  bool InUsedSlot(u32 b) const;  // inside [Start, End] of a used slot
  void MapBlocks();

  const Texts m_texts;
  u32 m_debugLevel = 1;
  u32 m_numPartitions = 0;
  u32 m_part_start[kSlots] = {};
  u32 m_part_end[kSlots] = {};
  u32 m_part_length[kSlots] = {};
  u32 m_part_bad[kSockets][kSlots] = {};
  u32 m_main_block[kSockets] = {};
  u32 m_mirror_block[kSockets] = {};
  u8* m_bbtPage[kSockets] = {};
  u8* m_bbSockets = nullptr;
  u32 m_bbtFoundBlock[kSockets] = {};
  int m_bbtFoundIndex = -1;
  u16 m_special_mark[64] = {};

 private:
  void CheckSlots();
  void BuildMarkList();
  void PrintPartitionTable(int s, u32 k);
  void PrintMappedBlocks(int s);
};
