// Reserved-area relocation with the NR page: the engine of "Monahans BBM"
// (0x6C), its four family members (0xC9, 0xE6, 0xE9, 0xF8) and "Boot Rom"
// (0xE1).
//
// Per socket, the j-th listed bad block c (rank = listed blocks <= c) is
// replaced by the rank-th block not in the socket's list, counted downward
// from the area top - 1 or upward from the area start. The area is
// [N - R, N) (N from a setting, default the device's block count D) or
// [S, T) with T = S + R when that is below D, else D.
//
// NR page: the last page (P - 1) of block 0 of every socket, built per socket:
//   bytes 0-1    "N" "R" (4E 52)
//   bytes 2-3    n, the socket's listed bad-block count (u16 LE)
//   4 + 4j       bad block of entry j (u16 LE), in list order
//   6 + 4j       its replacement (u16 LE); FFFF when the bad block is at or
//                above top - R
//   4 + 4n ..    FF up to byte 4R + 3
//   4R + 4 ..    the image's bytes of that page, main and spare
// On 16-bit devices the same as bus words (word 0 = 0x524E, word 1 = n, the
// pairs, FFFF filler), each held high byte first in the page buffer. The
// member's spare step then writes its code into the page's spare area.
// Pages P - 24 to P - 2 of block 0 stay erased when force-filling is on.
//
// Programming is disabled for blocks D - R to D - 1 whatever the area; the
// programmed range is [0, min(I, D - R)) and must not meet the replacement
// blocks. A socket with more listed bad blocks than R, or whose table would
// name a block beyond the device, fails and translates as identity.
//
// The classes differ only in the Layout they pass.
#pragma once

#include "BadBlockMgr.h"

class RelocationScheme : public BadBlockMgr {
 public:
  enum class Area : u8 {
    kNextBlock,   // [N - R, N), downward; N from nextBlockName (default D)
    kStartBlock,  // [S, T), downward from T or upward from S
  };

  struct Layout {
    const char* cls;        // class name of the debug lines
    const char* file;       // unit text of the error reports
    const char* countName;  // the setting of R
    Area area;
    bool bchPage;             // the spare step covers 2080 bytes: main area of 2048 bytes
    bool checksWordSize;      // bus words other than 1 or 2 bytes refused at power-up
    // Read right after BadBlockMgr::Initialize, and right after "Spare area".
    void (*afterBase)(RelocationScheme& scheme);
    void (*afterSpare)(RelocationScheme& scheme);
    // The member's code into the spare area of a socket's finished NR page
    // (when m_update_ecc is set).
    void (*spareStep)(RelocationScheme& scheme, u8* page);
    // Spare bytes the step writes per 512-byte sector, from sector 0 on
    // (their end for the last sector must lie within the spare area).
    u32 spareFirst;
    u32 spareStride;
    u32 spareBytes;
  };

  static constexpr u32 kSectorBytes = 512;
  static constexpr u32 kSpareBytes = 64;
  static constexpr u32 kBchMainBytes = 2048;
  static constexpr u32 kForcedPages = 24;  // P - 24 .. P - 2
  static constexpr u32 kNoBlock = 0xFFFFFFFFu;
  // Spare bytes of the members' steps.
  static constexpr u32 kEccSpareFirst = 40;  // 6-byte codes at spare 40 + 6k
  static constexpr u32 kEccBytes = 6;
  static constexpr u32 kFillFirst = 8;  // the controller's own code at 16k + 8
  static constexpr u32 kFillStride = 16;
  static constexpr u32 kFillBytes = 8;
  static constexpr u32 kBchSpareFirst = 32;  // parity at spare 32-61
  static constexpr u32 kBchParityBytes = 30;

  RelocationScheme(const Layout& layout, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                   u32 blk_bad_max, u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                   u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
                   u32 dev_max_bytes, u32 bb_mark_offset);

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  void PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;
  ~RelocationScheme() override;
  // 43: areaStart is not used.
  virtual void BlockNumTranslate(u32 log, u32 phys[4], u32 areaStart);

  // The socket's finished table (false: no table, the socket failed or no
  // power-up has built one).
  bool HasTable(int dut) const { return m_table_built[dut]; }
  u32 Replacement(int dut, u32 entry) const { return m_repl_table[dut][entry]; }
  // First block at or above which the NR page lists FFFF: top - R.
  u32 UnlistedFrom() const;
  // Replacement blocks: [ReplacementStart(), ReplacementEnd()).
  u32 ReplacementStart() const;
  u32 ReplacementEnd() const;

  // Spare steps of the members, on a page buffer of PB bytes.
  // The Monahans 6-byte code of each sector at spare 40 + 6k.
  static void SixByteEcc(RelocationScheme& scheme, u8* page);
  // Spare 16k + 8 .. 16k + 15 of each sector set to FF.
  static void InternalEccFill(RelocationScheme& scheme, u8* page);
  // Six code bytes at spare byte `at`: in order on 8-bit devices; on 16-bit
  // devices as three bus words, byte 2i in the low byte of word i (high byte
  // when swapWords).
  void StoreSpareWords(u8* page, u32 at, const u8* code, u32 bytes, bool swapWords) const;
  // The 30 parity bytes code(page bytes 0-2079) gives, reversed into spare
  // bytes 32-61 (16-bit devices: the pairs exchanged).
  void StoreBchParity(u8* page, void (*code)(const unsigned char* data, unsigned char* parity)) const;

  u32 m_reserved_blocks;       // R
  u32 m_next_reserved_block;   // N
  u32 m_rba_start;             // S
  u32 m_rba_top;               // T
  u8 m_reserve_down;
  u8 m_update_ecc;
  u8 m_force_ff;
  u32* m_repl_table[4];
  u8* m_nr_page[4];

 protected:
  [[noreturn]] void Fail(u32 code, u16 line, const char* msg);
  // Reads an optional number setting; false = absent.
  bool Setting(const char* name, u32* value);

  const Layout& m_layout;

 private:
  void ReadCount();
  void ReadNextBlockArea();
  void ReadStartBlockArea();
  void CheckSpareStep();
  void FreeBuffers();
  // The first bad block whose replacement the page would name beyond the
  // device, or kNoBlock when every named one lies on it.
  u32 BuildTable(int dut);
  void BuildNrPage(int dut);
  void PutWord(u8* page, u32 word, u32 value) const;
  // Reports a socket with too many bad blocks (unplaced kNoBlock) or one
  // whose replacement for bad block unplaced lies off the device; false =
  // no socket left.
  bool FailDut(int dut, u32 unplaced);

  bool m_table_built[4];
};
