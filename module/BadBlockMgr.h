// Base class of every bad-block scheme, and the scheme registry.
//
// The NAND engine knows a scheme only through the virtual interface below
// (slots numbered from 1 in declaration order; derived schemes append from
// slot 43 on). Per power-up the engine calls GetBlocksToMarkBad,
// NewDevicesNotify, ReportBadBlock per bad block, ReportBackBadBlock,
// PostBadBlockInfo and BadBlocksReadNotify; during program, verify and read
// it calls the translation, page-size and page-data slots per block and page.
//
// Socket numbering: index i (0-3) of the per-socket arrays is DUT i+1, bit i
// of a socket mask, shown to users as socket 4-i (SocketNumChange(i+1)).
//
// Schemes are created in the object pool by their static Construct and ended
// with DeleteObj; each scheme unit registers itself with one
// BB_SCHEME_REGISTRATION line.
#pragma once

#include <cstddef>

#include "FlashProgAPI.h"
#include "types.h"

struct ImagePageInfo;

class BadBlockMgr {
 public:
  // Construction record filled by the engine; the five capacity words (bytes)
  // serve UserDataSizeCheck only.
  struct BB_SCHEME_PARAMS {
    u32 dev_blocks;
    u32 img_blocks;
    u32 pages_per_blk;
    u32 blk_bad_max;
    u32 main_words;
    u32 spare_words;
    FlashProgAPI* api_p;
    u8 data_width;  // bits: 8 or 16
    u32 die_start;
    u32 die_img_start;
    u32 die_end;
    u32 die_img_end;
    u32 dev_max_bytes;  // 0 = no die data
  };

  // How PageDataGet answered: data[0] for all sockets (NULL = no data), or
  // data[i] per socket (NULL = that socket gets nothing for the page).
  enum DATA_MODE_E { DATA_GANG = 0, DATA_PER_SOCKET = 1 };

  enum ALIGNED_BUF_E { ALIGNED_POOL = 1 };

  // Mark styles of the power-up scan (BB_QueryStyle).
  enum BBMARK_STYLE_E { BBMARK_DEFAULT = 0, BBMARK_PAGECHECK = 1, BBMARK_TABLE = 2 };

  enum BB_SUPPORT_QUERY_E { BBQ_NAME = 0, BBQ_UNIQUE_ID = 1, BBQ_FILE_NAME = 2, BBQ_CONSTRUCTOR = 3 };

  // One entry of a socket's bad-block list. The base writes only the block;
  // the word is 0 after clearing and free for derived schemes.
  struct BadBlkTable {
    u32 block;
    u32 word;
  };

  using BBSchemeFactory = BadBlockMgr* (*)(BB_SCHEME_PARAMS*);
  // A scheme unit's QueryBBScheme: answers name, ID (a 32-bit value in the
  // pointer-sized slot), file name or factory; other kinds answer false.
  using BBSchemeQuery = bool (*)(BB_SUPPORT_QUERY_E, void**);

  static constexpr int kMaxSchemes = 256;
  static constexpr int kSockets = 4;

  // Setting names shared by the schemes.
  static constexpr const char* m_spec_func_RBA_start = "RBA area: Start block";
  static constexpr const char* m_spec_func_RBA_size = "RBA area: Number of blocks";
  static constexpr const char* m_spec_func_UBA_start = "UBA area: Start block";
  static constexpr const char* m_spec_func_BB_type = "Bad block handling type";
  static constexpr const char* m_spec_func_spare_area_type = "Spare area";
  static constexpr const char* m_spec_func_needed_good_blk_start =
      "Required good block area: Start block";
  static constexpr const char* m_spec_func_needed_good_blk_size =
      "Required good block area: Number of blocks";

  // Every scheme's constructor takes these 14 arguments and passes them on;
  // factories pass the record fields in order and 0 as mark offset.
  BadBlockMgr(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
              u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
              u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  BadBlockMgr(const BadBlockMgr&) = delete;
  BadBlockMgr& operator=(const BadBlockMgr&) = delete;

  // ---- Virtual interface, slots 1-42 -------------------------------------
  // 1: common settings (required-good area, "Spare area" log) and the lists;
  //    a derived Initialize calls it first. Again later: lists renewed.
  virtual void Initialize();
  // 2: physical block per socket for a logical block.
  virtual void BlockNumTranslate(u32 log, u32 phys[4]) = 0;
  // 3: end of the program, blank-check and erase ranges.
  virtual u32 NumBlocksProgGet() = 0;
  // 4: end of the read range.
  virtual u32 NumBlocksReadGet() = 0;
  // 5: words written and compared per page: main, plus spare once Initialize ran.
  virtual u32 NumWordsProgPerPageGet(u32 blk, u32 pg);
  // 6: words read per page: slot 5.
  virtual u32 NumWordsReadPerPageGet(u32 blk, u32 pg);
  // 7: page data; the base answers DATA_GANG with the image page of the window
  //    (error 40 outside the image, the block counts or the window).
  virtual void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win);
  // 8: destination of a read page: the base PageDataGet's data[0].
  virtual void PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win);
  // 9: one bad block for the DUTs of the mask (bits 0-3); nonzero ends the
  //    power-up with error 553.
  virtual int ReportBadBlock(u16 dutMask, u32 block);
  // 10: the scan's table, one byte per block, bit s = bad on socket index s.
  virtual int ReportBackBadBlock(u8* table);
  // 11: a new device set: lists and counts cleared.
  virtual void NewDevicesNotify();
  // 12: checks after the scan; failed sockets go to MisCompare; true = no
  //     socket left (the engine ends with 553).
  virtual bool BadBlocksReadNotify();
  // 13: after Initialize and at the end of a read job.
  virtual void NewImageDataNotify();
  // 14: nonzero replaces the engine's mark offset (asked before Initialize).
  virtual u32 GetBadBlockMarkOffset();
  // 15: the event-log report of the lists.
  virtual void PostBadBlockInfo();
  // 16: 2 = nothing to mark; 0 or 1 hand over per-socket lists.
  virtual int GetBlocksToMarkBad(int cnt[4], u32* lists[4], u8* buf, int* out);
  // 17: at power-down.
  virtual void CleanUpGetBlocksToMarkBad(int* cnt, u32** lists);
  // 18: nonzero: the first program after power-up zero-fills bad blocks.
  virtual int FillBadBlocksWithZeros();
  // 19: nonzero: erase before the zero fill.
  virtual int EraseBadBlockBeforeFillWithZeros();
  // 20: nonzero: mark checks use slot 21's code list.
  virtual int HasSpecialBBmark();
  // 21: the special mark code list (BBMarkCodeList.h), or NULL.
  virtual u16* GetSpecialBBmark();
  // 22: blocks programmed before the image.
  virtual u32 GetNumBlocksPreProg();
  // 23: the i-th of them; -1 = none.
  virtual int GetPreProgBlock(u32 i, u32* blk);
  // 24: skip translation from an area start; error 40 past the device on an
  //     active DUT, inactive DUTs unchecked.
  virtual void BlockNumTranslate_Skip(u32 log, u32 phys[4], u32 start);
  // 25: byte order: width 8 copies, 16 swaps pairs, 32 reverses groups of
  //     four; dst NULL = in place, len 0 = page bytes, width 0 = bus width.
  virtual void BBMgr_SwapEndian(u8* src, u32 len, u8* dst, u8 width);
  // 26: nonzero: blank check compares with the scheme's page data.
  virtual int BBMDisturbBlankCheck();
  // 27: a page read back as count 16-bit words (u16 values, as the engine
  //     hands them over) into page bytes: width 16 each word high byte
  //     first, width 8 the low byte of each word.
  virtual void BBTable_Flexmemcpy(u8* dst, u8* src, u32 count, u8 width);
  // 28: BBMARK_STYLE_E of the power-up scan.
  virtual int BB_QueryStyle();
  // 29-32: page-check style hooks.
  virtual int BB_InitialHandleBBMark();
  virtual int BB_MarkQueryPage(int i, int blk, int& pg, u16* data, u16* mask);
  virtual u16 BB_MarkAnalyzePageResult(int i, int blk, u16* res);
  virtual int BB_MarkGetNumPages(int blk);
  // 33-36: table style hooks; BB_GetBadBlockInfo 0 = table not accepted.
  virtual int BB_TableQueryPage(int i, int& blk, int& pg);
  virtual int BB_TableAnalyzeResult(int i, u16** bufs);
  virtual int BB_TableGetNumPages();
  virtual int BB_GetBadBlockInfo(u8* table);
  // 37
  virtual int GetPIValue(u32* out, u32 n);
  // 38: nonzero: the block is written with the device's on-chip ECC.
  virtual int QueryExpOnChipECCState(int blk);
  // 39: nonzero: erase through the scheme's block map.
  virtual int NeedBBMStyleErase();
  // 40, 41: bit-error budgets; -1 = no limit.
  virtual int ErrorBitsAllowedPerSector(int blk);
  virtual int TotallyErrorBitsAllowedInBlock(int blk);
  // 42: frees the four lists.
  virtual ~BadBlockMgr();

  // ---- Members for derived schemes and the engine --------------------------
  // Long text to the event log in pieces of at most 85 characters, each cut
  // after the last comma that fits (85 characters when none does).
  void MgrLogMsg(const char* text, int len);
  // Required setting: absent = error 553 "Missing parameter: <name>" with
  // the caller's line and file.
  void SFValueGetPrivate(const char* name, u32* value, u16 line, const char* file);
  // Error 41 when the host's image (info string 18) exceeds the capacity.
  void UserDataSizeCheck(u32 max_bytes);
  static u32 SocketNumChange(u32 n) { return 5 - n; }
  // Runs the destructor and releases the pool element.
  void DeleteObj();

  // The body of every scheme's static Construct: the object in the pool,
  // built from the record's 13 words and mark offset 0.
  template <class Scheme>
  static BadBlockMgr* ConstructInPool(BB_SCHEME_PARAMS* p) {
    return new (ALIGNED_POOL)
        Scheme(p->dev_blocks, p->img_blocks, p->pages_per_blk, p->blk_bad_max, p->main_words,
               p->spare_words, p->api_p, p->data_width, p->die_start, p->die_img_start,
               p->die_end, p->die_img_end, p->dev_max_bytes, 0);
  }

  static void* operator new(std::size_t size, ALIGNED_BUF_E kind);
  // Releases the element when a scheme's constructor raises an error.
  static void operator delete(void* p, ALIGNED_BUF_E kind);

  // ---- Registry and factory -----------------------------------------------
  // Appends a query; the new count, or -1 (and a debug line) when full.
  static int AddBBScheme(BBSchemeQuery query);
  // Builds the scheme whose ID is the value of setting (NULL = "Bad block
  // handling type"), after logging its name; errors 553 otherwise.
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, const char* setting);
  // Writes the registry to the debug channel; returns the count.
  static int GetAllBBSchemes();
  static bool GetBBSchemeCallBack(int id, BBSchemeQuery* out);
  static bool BBSchemeGetName(BBSchemeQuery query, const char** name);
  static bool BBSchemeContruct(BBSchemeQuery query, BB_SCHEME_PARAMS* params, BadBlockMgr** out);
  // The body of every unit's QueryBBScheme.
  static bool SchemeQueryAnswer(BB_SUPPORT_QUERY_E kind, void** out, const char* name, u32 id,
                                const char* file, BBSchemeFactory factory);

  static BBSchemeQuery BBQ_Ptrs[kMaxSchemes];
  static int iNumBBQEntries;

  u32 m_dev_blocks;
  u32 m_img_blocks;
  u32 m_die_start;
  u32 m_die_img_start;
  u32 m_dev_max_bytes;
  u32 m_die_end;
  u32 m_die_img_end;
  u32 m_blk_pages;
  u32 m_mainarea_sz_words;
  u32 m_mainarea_sz_words2;
  u32 m_spare_sz_words;
  u32 m_page_sz_words;
  u32 m_mainarea_sz_bytes;
  u32 m_spare_sz_bytes;
  u32 m_page_sz_bytes2;
  u32 m_page_sz_bytes;
  u32 m_dev_word_size;  // bytes per bus word: 1 or 2
  u32 m_dev_width;      // bits
  u32 m_prog_spare;
  u32 m_blk_bad_max;  // a scheme may change it before BadBlockMgr::Initialize
  u32 m_good_area_start;
  u32 m_good_area_blocks;
  u8 m_initialized;
  FlashProgAPI* m_prog_api_p;
  BadBlkTable* m_bad_blk_list[kSockets];  // m_blk_bad_max + 1 entries each
  u32 m_bad_blk_listed[kSockets];         // at most m_blk_bad_max + 1
  u32 m_bad_blk_found[kSockets];          // may exceed the list
  u32 m_bb_mark_offset;
  u32 m_post_count;

 protected:
  // Listed bad blocks of DUT i skipped from start: the (log - start)-th good
  // block at or after start. Saturates at 0xFFFFFFFF.
  u32 SkipListed(int dut, u32 log, u32 start) const;

  // Reached only by deleting destructors; schemes end with DeleteObj.
  static void operator delete(void* p) { ::operator delete(p); }

 private:
  void FreeLists();
};

// One line at the end of a scheme unit: the unit's statics, its query
// function and the static initialiser that registers it.
#define BB_SCHEME_REGISTRATION(NAME, FILE, ID, FACTORY)                                       \
  namespace {                                                                                 \
  const char* const _BBSchemeName = NAME;                                                     \
  const char* const _BBFileName = FILE;                                                       \
  const u32 _BBUniqueID = ID;                                                                 \
  const BadBlockMgr::BBSchemeFactory _fpBBSchemeCtr = FACTORY;                                \
  bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E kind, void** out) {                      \
    return BadBlockMgr::SchemeQueryAnswer(kind, out, _BBSchemeName, _BBUniqueID, _BBFileName, \
                                          _fpBBSchemeCtr);                                    \
  }                                                                                           \
  [[maybe_unused]] const int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);              \
  }                                                                                           \
  static_assert(true, "")
