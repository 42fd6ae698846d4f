// Reserved-area replacement with control blocks: the engine of the six
// control-block schemes (0x70, 0x21, 0x1C, 0x5F, 0x4D, 0xAC).
//
// Device areas: boot region 0 .. UBA start - 1 (never written), locked area
// UBA start .. unlocked start - 1, unlocked area unlocked start .. RBA start - 1,
// RBA from RBA start. Per socket, locked bad blocks are replaced from the top
// of the device downward and listed in the LBMP, unlocked ones from the
// bottom of the RBA upward and listed in the UBMP; bad blocks in the RBA stand
// for themselves. The control blocks are the first good blocks of the RBA
// (two reserved, two UPCBs; three-block schemes: two UPCBs) and the highest
// good blocks of the device (two LPCBs; three-block schemes: one).
//
// Sectors (512 bytes, unlisted bytes 0xFF, numbers little-endian):
//   ULOCKPCH/LOCKPCHD  0-7 text, 8-9 u16 1, 10-11 u16 partner block, 12-19 00
//   XSRPARTI           0-7 text, 8-11 version, 12-15 u32 n, 16+16j entry j
//                      {u32 ID, Attribute, Start, Length}
//   block map sector   0-3 FE FC 01 00, 4+4e entry e {u16 block,
//                      u16 replacement - RBA start}, 127 entries a sector
//   EPIA               0-3 u32 ID, 4-7 u32 size, 8-511 the two texts
// Spares: 512-byte pages of an 8-bit bus carry address, FE, EccGen3 and 00 00
// (kind dependent); 512-word pages of a 16-bit bus FE at bytes 5 and 21;
// 2 KB pages one 16-byte chunk per sector, FF FF FF FF FF FE FF FF then the
// scheme's code. On a 16-bit bus with option 8 = 0 every structure buffer is
// swapped byte pair by byte pair once built.
//
// The classes differ only in the Layout they pass (what each varies, and
// the lines of their error reports).
#pragma once

#include "BadBlockMgr.h"

class ControlBlockScheme : public BadBlockMgr {
 public:
  enum class Partitions : u8 {
    kNone,          // no partition table
    kCounted,       // "NumOfPartEntry" entries, each setting required
    kUntilMissing,  // up to the first missing setting (format setting applies)
  };
  enum class ChunkCode : u8 {
    kEccAtAssembly,  // inverted EccGen3 of the sector as placed
    kNone,
    kOwnCode,  // the class's GetECC, into the structure's chunk before the swap
  };
  enum class ImageInBlocks : u8 {
    kNone,
    kLpcb,           // LPCB data around LOCKPCHD from logical block K + 2
    kUpcbsAndLpcb,   // UPCBs from K and K + 1, LPCB from K + 2 or dev - 1
  };

  // Error lines of one unit (0 = the check does not exist there).
  struct Lines {
    u16 unlocked, rbaCount1, rbaStart, rbaCount2, ubaStart;
    u16 epiaId, epiaSize, numPart, partId, partAttr, partStart, partLength, partFormat;
    u16 osStart, osCount, lpcbLocation, bootCode;
    u16 imgDev, ubaDev, rbaDev, rbaEnd, ubaInRba, unlockedLow, unlockedInRba;
    u16 rbaMismatch, bootCodeSize, imgDevAgain;
    u16 buildUnderDev, buildNotDefined, pageUnderDev, pageNotDefined, underDev2048;
    u16 overflow, notSpecial, pageRange, pageSlot, transRange, transSlot, effective;
    u16 extraRange, extraFetch;
  };

  struct Layout {
    const char* file;        // unit text of the error reports
    u32 controlBlocks;       // 6 or 3
    bool lockpchdNamesOwn;   // LOCKPCHD partner: its own block, else the second LPCB
    u32 mapSectors;          // 4 (limit 255 listed) or 1 (limit 128)
    bool bootArea;           // blocks 0-7 skip-mapped, LBMP from block 8, no UBA
    Partitions partitions;
    u32 xsrVersion;
    bool epia;
    ChunkCode chunk;
    bool workSpace;            // structure buffers in the host's work space
    bool rebuildAtFirstPage;   // PageDataGet(0, 0) rebuilds the structures
    bool enableSlots;          // Initialize enables the control slots
    bool readsControlSlots;    // NumBlocksReadGet covers the control slots
    bool oneByteSpare16;       // 512-word pages of a 16-bit bus: the 8-bit spare code
    bool blankSpare16;         // 512-word pages of a 16-bit bus: spare all 0xFF
    bool rejects2048Words;     // 2048-word pages: not built, rejected at Initialize
    ImageInBlocks image;
    // The class's 2 KB chunk code of a sector (ChunkCode::kOwnCode).
    void (*code)(const ControlBlockScheme& scheme, const u8* sector, u8* out);
    const char* osStartName;       // read and not used; NULL = not read
    const char* osCountName;
    const char* lpcbLocationName;  // NULL = no such setting
    Lines lines;
  };

  static constexpr u32 kMaxParts = 31;
  static constexpr u32 kSectorBytes = 512;
  static constexpr u32 kBootBlocks = 8;

  ControlBlockScheme(const Layout& layout, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                     u32 blk_bad_max, u32 main_words, u32 spare_words, FlashProgAPI* api,
                     u8 width, u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
                     u32 dev_max_bytes, u32 bb_mark_offset);
  ~ControlBlockScheme() override;

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;
  u32 NumWordsProgPerPageGet(u32 blk, u32 pg) override;
  u32 NumWordsReadPerPageGet(u32 blk, u32 pg) override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;
  void NewImageDataNotify() override;

  // 43: builds every socket's structures; 1 = no socket left, else 0.
  virtual int PCBBufferGenerate();
  // 44: control blocks and replacements of every socket; 1 = no socket left.
  virtual int CalculateReplacementBlks();

  void InitializePartInfo();
  void SetSpareAreaValues(u8* sector, u8* spare, u8 kind);
  void SetSpareAreaValuesLargeDW(u8* sector, u8* spare, u8 kind);

  // Structure kinds (the argument of the spare routines).
  enum Kind : u8 {
    kUlockpch = 0,
    kXsrparti = 1,  // three-block schemes: an empty sector
    kLockpchd = 2,
    kUbmp = 3,
    kLbmp = 4,
    kUlockpch2 = 5,  // boot-area scheme: the shared empty map
    kEpia = 6,
  };

  const Layout& SchemeLayout() const { return m_layout; }
  // Control block of slot d (logical K + d) of DUT i.
  u32 ControlBlock(int dut, u32 d) const;

  u8 m_bus_width;
  u32 m_usRBAStartNo = 0;
  u32 m_usRBABlkAmount = 0;
  u32 m_usUBAStartNo = 0;
  u32 m_data_blocks = 0;
  u32 m_UnlockedAreaStartBlk = 0;
  u32 m_first_reserved_blk[4] = {};
  u32 m_second_reserved_blk[4] = {};
  u32 m_first_LPCB_blk[4] = {};
  u32 m_second_LPCB_blk[4] = {};
  u32 m_first_UPCB_blk[4] = {};
  u32 m_second_UPCB_blk[4] = {};
  u32 m_EPIAID = 0;
  u32 m_EPIASize = 0;
  u8 m_EPIAInfo[512];
  u32 m_page_size = 0;
  u32 m_NumOfPartEntry = 0;
  u8 m_partition_num = 0;
  u32 m_PartID[kMaxParts] = {};
  u32 m_PartAttribute[kMaxParts] = {};
  u32 m_PartStart[kMaxParts] = {};
  u32 m_PartLength[kMaxParts] = {};
  u32 m_dwBootLoaderBlks = 0;  // boot-area scheme
  u32 m_LPCB_Location = 0;     // LPCB-from-image scheme

 protected:
  [[noreturn]] void Fail(u32 code, u16 line, const char* msg);
  void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Fails DUT i through the host; false = no socket left.
  bool FailDut(int dut);
  // The (Q_j, P_j) line-parity pairs of a 512-byte sector from pair j =
  // first on (j taken mod 12), bit 0 first, each of the three bytes
  // inverted; answers the parity of all the sector's bits.
  static bool InvertedPairs(const u8* sector, u32 first, u8* out);
  // The image page of image block blk (no translation), the same for every
  // socket: in the window when it lies there whole, else fetched from the
  // host into a buffer of the scheme; error 40 beyond the image or when the
  // host has none of it. A page to read into (read) must lie in the window:
  // error 40 when it does not, as the host would never see what was read.
  u8* ExtraPage(u32 blk, u32 pg, ImagePageInfo& win, bool read = false);

  const Layout& m_layout;

 private:
  enum class PageForm { kUnsupported, kSmall8, kSmall16, kLarge };
  struct Cell;

  PageForm Form() const;
  // Partitions, unlocked start, RBA count (the maximum), the base and the
  // buffers; answers the RBA count.
  u32 ReadFirstSettings();
  void AllocateBuffers();
  void ReadEpia();
  void ReadLocation();
  u32 MapEntries(int dut, bool unlocked) const;
  u8* ImagePage(u32 blk, u32 pg, ImagePageInfo& win);
  void CheckForm(u16 underDevLine, u16 notDefinedLine);
  void FreeBuffers();
  u8* Alloc(u32 bytes);
  void ReadSetting(const char* name, u32* value, u16 line);
  bool Listed(int dut, u32 block) const;
  void BuildPartitionTable();
  void BuildDut(int dut);
  void BuildHeader(u8* buf, const char* text, u32 partner);
  u32 BuildMap(u8* buf, int dut, bool unlocked);
  void FinishBuffer(u8* buf, u8 kind);
  void InitializeBootArea();
  void CheckAreas();
  void EnableSlots();
  void ControlPage(u32 d, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win);
  void AssembleLarge(u32 d, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win);

  u8* m_struct[4][7] = {};
  u8* m_pcb_page[4] = {};
  u8* m_blank_page = nullptr;
  u8* m_empty_bmp_page = nullptr;
  u32 m_part_table[kMaxParts][4] = {};
  u8* m_extra_page = nullptr;
  bool m_dut_built[4] = {};  // control blocks found and structures built
  bool m_swap = false;
};
