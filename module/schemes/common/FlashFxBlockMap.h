// The FlashFX block-map engine: a reserved area of R blocks at the device top
// replaces bad blocks below it, and one pair of reserved blocks per socket
// carries two copies of the block-map page (BMP) in its page 0; the other
// pages of the pair are written 0xFF. The pair is programmed as logical
// blocks K = I - R (copy 0) and K + 1 (copy 1), the socket's lower and upper
// block of the pair.
//
// BMP page (8-bit devices, fields little-endian; 16-bit devices store the
// same bytes with every byte pair exchanged):
//   0   8    DB C0 95 77 7A 5C F7 2C
//   8   4    data blocks (D - R, or the scheme's own), odd parity in bit 31
//   12  2    block-size code (main bytes of a block: 32 KiB 15 .. 2 MiB 21,
//            any other size itself), odd parity in bit 15
//   14  2    copy marker: 00 00 in copy 0, FF FF in copy 1
//   16  6    offsets 8 to 13 again
//   22  2    512 when the main area is 512 bytes or less, else 2048
//   24  2    FF FF
//   26  2    reserved blocks (R, or the scheme's own), odd parity in bit 15
//   28  2    offset 26 again
//   30  2    FF FF
//   32       (M - 32) / 4 u32 entries, entry k for block D - 1 - k:
//            FFFFFFFF free, 7FFFFFFE bad, 7FFFFFFF a BMP block, and for a
//            reserved block replacing data block b: b | 80000000 or, in
//            schemes with an area start A, (b - A) with odd parity in bit 31
//   M        spare area FF (a scheme may add its codes)
//
// Two ways of building the map per socket:
//  - pair search: the bad reserved blocks are marked, the BMP pair is the
//    first two free adjacent entries from the top, and data-area bad blocks
//    in ascending order take the free reserved blocks from the top down;
//  - top walk: the pair sits below the run of bad blocks at the very top
//    (a good block above a bad one is given up with it), and data-area bad
//    blocks at or above the area start take the blocks below the pair in
//    turn, stepping over bad ones.
// Every replacement stays inside the reserved area: a socket that would need
// more fails (its checks' line), and a failed socket is given no block.
//
// Users: "Datalight FlashFX Pro 3.0" and its 4.1 derivations (pair search),
// "TI X-Loader and FFX3.0" and "FlashFX Pro 3.0 with MarvelECC" (top walk).
#pragma once

#include "BadBlockMgr.h"

class FlashFxMapScheme : public BadBlockMgr {
 public:
  enum class MapBuild : u8 { kPairSearch, kTopWalk };

  struct Layout {
    const char* cls;   // class name of the destructor's debug line
    const char* file;  // unit text of the error reports
    // Pair search checks a socket before its map is built, the top walk
    // after.
    MapBuild map;
    // 16-bit devices get the mark code list 3, 0, 3, 0, 0, 0, 15.
    bool specialMark;
    // The map buffer comes from the host (else from the module's heap).
    bool hostMapBuffer;
  };

  static constexpr u32 kMapOffset = 32;
  static constexpr u32 kEntryFree = 0xFFFFFFFFu;
  static constexpr u32 kEntryBad = 0x7FFFFFFEu;
  static constexpr u32 kEntryBmp = 0x7FFFFFFFu;
  static constexpr u32 kEntryReplaced = 0x80000000u;
  static constexpr u32 kNoBlock = 0xFFFFFFFFu;
  static constexpr u32 kBmpCopies = 2;
  static constexpr u8 kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};

  FlashFxMapScheme(const Layout& layout, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                   u32 blk_bad_max, u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                   u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
                   u32 dev_max_bytes, u32 bb_mark_offset);

  // The block-map Initialize: R = floor(24 D / 1024) as m_blk_bad_max, the
  // base initialisation, the area (InitializeArea), the mark list and the
  // "Max user data size" line.
  void Initialize() override;
  // K and K + 1: the socket's BMP pair; others: the block, or the socket's
  // replacement of it. A failed socket gets no block.
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override { return m_data_blocks + kBmpCopies; }
  u32 NumBlocksReadGet() override { return m_data_blocks; }
  u32 NumWordsProgPerPageGet(u32 blk, u32 pg) override;
  u32 NumWordsReadPerPageGet(u32 blk, u32 pg) override;
  // Below K the image page; page 0 of K and K + 1 each socket's BMP copy;
  // their other pages 0xFF.
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;
  void NewImageDataNotify() override {}
  int HasSpecialBBmark() override;
  u16* GetSpecialBBmark() override;
  ~FlashFxMapScheme() override;
  // 43: the four sockets' maps and BMP copies; true when a socket failure
  // left no socket.
  virtual bool BMPBufferGenerate();

  // Mode 1: odd parity (the field ends with an odd number of one bits), any
  // other mode even; the parity bit is counted out. bit: 0-15 / 0-31, else
  // error 553 "parity bit location invalid".
  void InsertParityBit(u16& value, int mode, int bit);
  void InsertParityBit(u32& value, int mode, int bit);

  // The block-size code of offset 12, before its parity bit.
  u32 BlockSizeCode() const;
  // Map entries a BMP page holds: (M - 32) / 4.
  u32 MapEntries() const { return m_mainarea_sz_bytes < kMapOffset ? 0 : (m_mainarea_sz_bytes - kMapOffset) / 4; }

  u32 m_page_bytes = 0;
  u32 m_rba_start = 0;
  u32 m_rba_blocks = 0;
  u32 m_uba_start = 0;
  u32 m_data_blocks = 0;  // K
  u8* m_bmp_buf[kSockets][kBmpCopies] = {};
  u8* m_blank_page = nullptr;
  u32 m_bmp_block[kSockets] = {};  // lower block of the pair
  u16* m_special_mark = nullptr;

 protected:
  [[noreturn]] void Fail(u32 code, u16 line, const char* msg);
  bool Setting(const char* name, u32* value) { return m_prog_api_p->SpecialFeatureGet(name, value); }
  // Posts the line and reports DUT s; true when no socket is left.
  bool RejectSocket(int s, const char* line);
  bool Rejected(int s) const { return (m_rejected >> s & 1) != 0; }

  // With R reserved blocks: clears the listed counts, allocates the BMP
  // buffers and the blank page, sets the area, runs its checks, computes K,
  // enables K and K + 1 for programming and commits the enables.
  void InitializeArea(u32 reserved);

  // Header values of offsets 8 and 26 (before their parity bits).
  virtual u32 HeaderDataBlocks() const { return m_dev_blocks - m_rba_blocks; }
  virtual u32 HeaderReservedBlocks() const { return m_rba_blocks; }
  // Top walk: data-area bad blocks below the start keep no replacement, and
  // a replaced block b is entered as (b - start) with its parity bit; with
  // start 0 as b | 80000000.
  virtual u32 AreaStart() const { return 0; }
  virtual bool RelativeEntries() const { return false; }
  // A finished BMP copy (device byte order), before the socket's pages are
  // handed out.
  virtual void BmpSpareBuild(u8* page) { (void)page; }

  // Pair search on DUT s: the upper block of the pair, kNoBlock when there is
  // none; data-area bad blocks from D - 1 down (fromTop) or from below the
  // pair.
  u32 BlockMapGenerate(int s, u32* map, bool fromTop);
  // Top walk on DUT s; false when the pair or a replacement would fall below
  // the reserved area (the walk stops there).
  bool TopWalkMap(int s, u32* map);
  // The two BMP copies of DUT s from its map.
  void BuildBmpPages(int s, const u32* map);

  const Layout& m_layout;
  u8 m_rejected = 0;  // DUTs this scheme reported since the last scan

 private:
  bool SocketChecks(int s, bool mapFailed);
  void FreeBuffers();
};
