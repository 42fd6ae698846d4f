// StdNand: program. The duties of the first program after a power-up (new
// bad-block marks, zero fill, the every-page marks of scheme 0x58, the
// scheme's pre-programmed blocks), the path choice, the block writers of the
// standard gang-port path and of the page engine, the page writers, the
// program status checks, free-page skipping and the data file's bad-block
// mark check.
//
// A page's program status is read before the next page starts (the engine
// path: its result is collected while the next page is set up) and always
// before the socket set changes; the last page of a block is checked before
// the block ends. Failures are reported at the page that failed.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "board/bus.h"
#include "stdnand.h"
#include "stdnand_ops.h"

// ---- dispatch -------------------------------------------------------------------------

StdNand::Path StdNand::ProgramVerifyPath(ImagePageInfo& win) {
  // Any one of two conditions sends the image over the standard path: the device asks for it in
  // flags3, or the speed-up is not installed. Program and verify both choose through here, so for
  // the same window and settings they take the same path.
  if ((m_devparms_p->flags3 & Flags::k3StandardMode) || !m_nand_api_p->SpeedUpInstalled()) return Path::kStandard;
  if (IsSupported(AlgorithmTypes::ALG_QUERY_MASS_STORAGE, nullptr) && win.src_kind == ImagePageInfo::kSrcMassStorage)
    return Path::kHyperFlow;
  return Path::kEngine;
}

// The sum is formed in 64 bits, so a window that reaches past the 32-bit range is still compared
// correctly before it is narrowed. With first_sector 1000, num_sectors 100 and limit 1024 the
// result is 1024. When the limit lies below first_sector the result does too, and the callers'
// block loops then run zero times.
u32 StdNand::RangeEnd(const ImagePageInfo& win, u32 limit) {
  const u64 end = static_cast<u64>(win.first_sector) + win.num_sectors;
  return end < limit ? static_cast<u32>(end) : limit;
}

int StdNand::Program(ImagePageInfo& win) {
  RequireInitialized(__LINE__);
  SwitchToDie(0, nullptr);
  // An operation that ended in an error report may have left an engine
  // result uncollected; nothing of it belongs to this one.
  m_bSmProgPending = false;
  const bool first = (m_FirstOpFlags & kFirstProgram) != 0;
  if (first && m_BlocksToMarkResult == 0) WriteNewBadBlocks();
  if (ResetDevice()) return OP_PROGRAM_FAIL;
  CeLow();
  if (first) {
    u32 fill = 0;
    Setting(Settings::kFillBadBlock, &fill);
    if (fill == 1 || m_bb_mgr_p->FillBadBlocksWithZeros() == 1) FillBadBlock();
    // The scheme's ID, under the name that selected the scheme.
    u32 type = 0;
    Setting(m_BBSettingName ? m_BBSettingName : Settings::kHandlingType, &type);
    if (type == kMarkEveryPageScheme) MarkBadBlock();
    const int r = PreProgVeriBlocks();
    if (r) return r;
  }
  const int r = ProgramVerifyRun(win, AlgorithmTypes::PROGRAM);
  m_FirstOpFlags &= static_cast<u8>(~kFirstProgram);
  return r;
}

// The order is main blocks, then OTP sectors, then a reset, which takes the device out of OTP
// mode. Each step runs only while r is 0, so the code of the first failure is the one returned.
int StdNand::ProgramVerifyRun(ImagePageInfo& win, AlgorithmTypes::DEV_OP_E op) {
  const bool program = op == AlgorithmTypes::PROGRAM;
  int r = 0;
  switch (ProgramVerifyPath(win)) {
    case Path::kStandard:
      r = program ? Program_Std(win) : Verify_Std(win);
      break;
    case Path::kHyperFlow:
      r = PV_HF(win, op);
      break;
    case Path::kEngine:
      r = program ? Program_SM(win) : Verify_SM(win);
      break;
  }
  if (r == 0 && m_otp_info_p) r = program ? ProgramOTP(win) : VerifyOTP(win);
  if (r == 0 && ResetDevice()) r = program ? OP_PROGRAM_FAIL : OP_VERIFY_FAIL;
  return r;
}

int StdNand::Program_Std(ImagePageInfo& win) {
  const u32 first = win.first_sector;
  const u32 end = RangeEnd(win, m_bb_mgr_p->NumBlocksProgGet());
  fc_printf("StdNand::Program() blk %d to %d\n", static_cast<int>(first),
            static_cast<int>(first + win.num_sectors - 1));
  int r = 0;
  // A failed reset does not return here. The block loop is passed over and control still reaches
  // the closing reset.
  if (ResetDevice()) r = OP_PROGRAM_FAIL;
  CeLow();
  // The data file's marks are checked while this run fetches its pages. Only a run that ends with
  // r at 0 sets the flag at the bottom, after which DataFileMarkCheck and CheckImageBadBlkmark
  // return at once for data that has already passed.
  m_bSkipImageMarkCheck = false;
  m_bSmProgPending = false;
  if (r == 0) {
    r = ForEachEnabledBlock(1, first, end, [&](u32 l, u32*, u32* device, u32* dies) {
      // The on-chip ECC state is looked up per block and set before the block's first page on any
      // die. Every nonzero result of the block writer, an address failure included, leaves here as
      // OP_PROGRAM_FAIL.
      SetChipECC(QueryExpOnChipECCState(static_cast<int>(l)));
      return ForEachDie(dies, [&] { return FailureCode(ProgramBlock_Std(win, l, device) != 0, OP_PROGRAM_FAIL); });
    });
  }
  if (r == 0) r = ProgStatusCheck();
  if (ResetDevice()) r = OP_PROGRAM_FAIL;
  if (r == 0) m_bSkipImageMarkCheck = true;
  return r;
}

int StdNand::Program_SM(ImagePageInfo& win) {
  const u32 first = win.first_sector;
  const u32 end = RangeEnd(win, m_bb_mgr_p->NumBlocksProgGet());
  fc_printf("StdNand::Program_SM() blk %d to %d\n", static_cast<int>(first),
            static_cast<int>(first + win.num_sectors - 1));
  // An empty range returns before the engine is taken over, so no engine setting is touched for a
  // window without blocks.
  if (end <= first) return 0;
  int r = 0;
  if (ResetDevice()) r = OP_PROGRAM_FAIL;
  CeLow();
  if (m_flash_api_p->SysEvtChk()) r = OP_STOPPED;

  NANDHardwareAPI* hw = m_nand_api_p;
  EngineTakeOver(true);
  hw->SM_SetInterleavedVerify(m_bVerifyAfterProg);
  EngineVerifiedRefresh();

  if (r == 0) {
    r = ForEachEnabledBlock(1, first, end, [&](u32 l, u32*, u32* device, u32* dies) {
      hw->SM_ResetSwitchMask();
      SetChipECC(QueryExpOnChipECCState(static_cast<int>(l)));
      hw->SM_SetSwitchMask(2, 1);
      // A block counts as verified only if the interleaved verify is on, each die's pages all went
      // through the engine, and no die failed. One page written per socket on one die clears
      // m_bBlockEngineOnly, and the AND keeps verified false whatever the later dies give.
      bool verified = m_bVerifyAfterProg;
      const int rb = ForEachDie(dies, [&]() -> int {
        const int b = ProgramBlock_SM(win, l, device);
        verified = verified && m_bBlockEngineOnly;
        return FailureCode(b != 0, OP_PROGRAM_FAIL);
      });
      EngineVerifiedSet(l, verified && rb == 0);
      return rb;
    });
  }
  // The mask is reset here as well because a loop that ends early, or finds no die to program, may
  // leave the (2, 1) setting made before ForEachDie. The status check and the reset that follow
  // use plain device commands.
  hw->SM_ResetSwitchMask();
  if (r == 0) r = ProgStatusCheck();
  if (ResetDevice()) r = OP_PROGRAM_FAIL;
  return r;
}

// ---- block writers ----------------------------------------------------------------------

bool StdNand::ProgramPageGet(ImagePageInfo& win, u32 logical, u32 page, const u32* device, PageData& pg) {
  // False means there is nothing to write on this page, and both block writers go on to the next
  // one. The free-page test comes first, which saves fetching the data of a page that will be
  // skipped.
  if (SkipPageAsFree(logical, page)) return false;
  pg.words = m_bb_mgr_p->NumWordsProgPerPageGet(logical, page);
  pg.mode = BadBlockMgr::DATA_GANG;
  // The pointers are cleared first so that a socket for which PageDataGet stores no buffer reads
  // as null, both for PageSockets and for the writers.
  for (u8*& d : pg.data) d = nullptr;
  m_bb_mgr_p->PageDataGet(logical, page, pg.mode, pg.data, win);
  pg.sockets = PageSockets(pg.mode, pg.data, device);
  if (pg.sockets == 0) return false;
  // The mark check runs before the page's address is sent, so a data file with a bad mark is
  // reported before that page is programmed.
  DataFileMarkCheck(logical, page, pg);
  return true;
}

void StdNand::PageDataWrite(PageData& pg) {
  if (pg.mode == BadBlockMgr::DATA_GANG)
    PageProgramGang(pg.data[0], pg.words);
  else if (pg.mode == BadBlockMgr::DATA_PER_SOCKET)
    PageProgramSet(pg.data, pg.words);
}

// Status reading is put off by one page, so the next page's data is fetched while the device is
// still programming. With pages 0, 1 and 3 written and page 2 skipped, page 0 is checked before
// page 1 starts, page 1 before page 3, and page 3 after the loop.
int StdNand::ProgramBlock_Std(ImagePageInfo& win, u32 logical, u32* device) {
  CheckBlockFreePages(win, logical);
  int r = 0;
  bool pending = false;
  u32 pendingPage = 0;
  for (u32 p = 0; p < m_BlkPages && r == 0; ++p) {
    PageData pg;
    if (!ProgramPageGet(win, logical, p, device, pg)) continue;
    // The page before ran on a socket set of its own; its status is read
    // before this page changes the set.
    if (pending) {
      pending = false;
      r = GetProgResult(logical, device, pendingPage);
      if (r) break;
    }
    if (!RestrictSockets(pg.sockets)) continue;
    if (BlkAddSet(Cmd::kProgram, false, logical, device, p, m_devparms_p->prog_timeout, false)) {
      r = OP_ADDRESS_FAIL;
      RestoreSockets(pg.sockets);
      break;
    }
    PageDataWrite(pg);
    Command(Cmd::kProgramConfirm);
    // After the confirm command a NAND device needs a moment before it signals busy. Without this
    // wait a check that follows at once could see the old ready state.
    Spin(10);
    pending = true;
    pendingPage = p;
    // Devices with this flag have the status read straight after each page, while the sockets are
    // still restricted to those that were programmed. Clearing pending first keeps the next page
    // and the code after the loop from reading it a second time.
    if (m_devparms_p->flags1 & Flags::k1StatusPerPage) {
      pending = false;
      r = GetProgResult(logical, device, p);
    }
    RestoreSockets(pg.sockets);
  }
  if (r == 0 && pending) r = GetProgResult(logical, device, pendingPage);
  return r;
}

// Two page buffers alternate through second: page 0 is sent from one, and page 1 is loaded into
// the other while page 0 is still being programmed. The flip comes after a page has been handed
// over, so a page dropped by RestrictSockets leaves its buffer to be loaded again by the next
// page.
int StdNand::ProgramBlock_SM(ImagePageInfo& win, u32 logical, u32* device) {
  NANDHardwareAPI* hw = m_nand_api_p;
  CheckBlockFreePages(win, logical);
  m_bBlockEngineOnly = true;
  int r = 0;
  bool second = false;
  u32 enginePage = 0;
  for (u32 p = 0; p < m_BlkPages && r == 0; ++p) {
    PageData pg;
    if (!ProgramPageGet(win, logical, p, device, pg)) continue;
    unsigned long words[5];
    GenerateDevAddr(device, p, words);
    hw->SM_SetNandAddr(words, second);
    // Only gang data goes through the engine's buffer, and the count is in bytes. Per-socket data
    // is written over the bus further down.
    if (pg.mode == BadBlockMgr::DATA_GANG) hw->CopyData2BRAM(pg.data[0], second, pg.words * BusWordBytes());
    // Collected while this page's set is loaded, and before the socket set
    // changes: the engine ran the page before on its own sockets.
    if (m_bSmProgPending) {
      // enginePage names the page the engine was given last, not the one just loaded, so a failure
      // is reported at the right page. GetProgResult clears m_bSmProgPending itself, and no result
      // is collected twice.
      r = GetProgResult(logical, device, enginePage);
      if (r) break;
    }
    if (!RestrictSockets(pg.sockets)) continue;
    if (pg.mode == BadBlockMgr::DATA_GANG) {
      hw->SM_DataWriteBuff8(pg.words, second);
      m_bSmProgPending = true;
      enginePage = p;
    } else if (pg.mode == BadBlockMgr::DATA_PER_SOCKET) {
      // Per-socket pages bypass the engine and its interleaved verify, so the block may no longer
      // be recorded as verified. The switch mask is reset for the direct bus access and set to (2,
      // 1) again afterwards for the engine pages that follow.
      m_bBlockEngineOnly = false;
      hw->SM_ResetSwitchMask();
      if (!BlkAddSet(Cmd::kProgram, false, logical, device, p, m_devparms_p->prog_timeout, false)) {
        PageProgramSet(pg.data, pg.words);
        Command(Cmd::kProgramConfirm);
        Spin(10);
        // The engine's pending result was collected above, so m_bSmProgPending is false and this
        // call reads the status with a device command, while only this page's sockets are on.
        r = GetProgResult(logical, device, p);
        // The engine's interleaved verify compares under this mask.
        CompareMaskSet(m_BusCompMask);
      }
      hw->SM_SetSwitchMask(2, 1);
    }
    second = !second;
    RestoreSockets(pg.sockets);
  }
  if (r == 0 && m_bSmProgPending) r = GetProgResult(logical, device, enginePage);
  hw->SM_ResetSwitchMask();
  return r;
}

// ---- status checks ----------------------------------------------------------------------

u16 StdNand::StatusPoll(int polls, u32 spinPasses, bool reissue) {
  // GangRead gives a mask of the sockets whose value differs from the expected one, so 0 ends the
  // wait with all sockets ready and passed. When the polls run out, the last mask names the
  // sockets still differing. polls has to be at least 1 for the device to be read at all.
  u16 m = 0;
  for (int i = 0; i < polls; ++i) {
    m = GangRead();
    if (m == 0) return 0;
    if (reissue) Command(Cmd::kStatus);
    Spin(spinPasses);
  }
  return m;
}

// The result comes from one of two places: the engine, when it ran the page, or a status command
// with polling. The flag is cleared before the engine is asked, so an error report from here on
// leaves nothing pending.
int StdNand::GetProgResult(u32 logical, u32*, u32 page) {
  const u16 expected = StatusExpected();
  u16 mask = 0;
  if (m_bSmProgPending) {
    m_bSmProgPending = false;
    // The engine compares the status itself; the compare registers stay as
    // its interleaved verify needs them.
    mask = m_nand_api_p->SM_ProgData_GetResult();
  } else {
    CompareSet(expected, StatusCompareMask());
    if (m_uSdelayBusyPoll) Spin(10 * m_uSdelayBusyPoll);
    Command(Cmd::kStatus);
    mask = StatusPoll(static_cast<int>(m_devparms_p->prog_timeout), 10,
                      (m_devparms_p->flags3 & Flags::k3DummyIdStatus) != 0);
  }
  if (mask == 0) return 0;
  fc_printf("Program fail, log_blk %d, page %d\n", static_cast<int>(logical), static_cast<int>(page));
  // MisCompare gets the failing sockets as a bit mask. When it returns true, 0 is returned and the
  // run goes on; false ends the operation with OP_PROGRAM_FAIL.
  if (!MisCompare(AlgorithmTypes::PROGRAM, static_cast<u8>(mask), DeviceAddrCompute(logical, page), expected))
    return OP_PROGRAM_FAIL;
  return 0;
}

int StdNand::ProgStatusCheck() { return ProgStatusReport(0); }

// The address only goes into the failure report. ProgStatusCheck passes 0 because it follows a
// whole run and has no single page to name, while the OTP program passes the sector's address.
int StdNand::ProgStatusReport(u32 address) {
  Command(Cmd::kStatus);
  const u16 expected = StatusExpected();
  CompareSet(expected, StatusCompareMask());
  const u16 m = StatusPoll(static_cast<int>(m_devparms_p->prog_timeout), 10,
                           (m_devparms_p->flags3 & Flags::k3DummyIdStatus) != 0);
  if (m && !MisCompare(AlgorithmTypes::PROGRAM, static_cast<u8>(m), address, expected)) return OP_PROGRAM_FAIL;
  return 0;
}

// ---- page writers -------------------------------------------------------------------------

u16 StdNand::BusWord(const u8* data, u32 j) const {
  // On a 16-bit bus the buffer holds each word high byte first: bytes 0x12, 0x34 at j = 0 give
  // 0x1234. The index j counts words, so the buffer must hold 2 * (j + 1) bytes in that case and j
  // + 1 bytes otherwise.
  return m_DataWidth == 16 ? static_cast<u16>(data[2 * j] << 8 | data[2 * j + 1]) : data[j];
}

void StdNand::BusWordsFill(u16* out, const u8* data, u32 words) const {
  for (u32 j = 0; j < words; ++j) out[j] = BusWord(data, j);
}

// Each socket gets its own word: the four data registers are loaded first, then the data source
// register is set to 0xFFFF, and one write to m_gang_addr1 strobes the word into the sockets. The
// 0 in that write is not the data. The source register is put back after every word.
void StdNand::PageProgramSet(u8** data, u32 words) {
  const uintptr_t select = m_nand_api_p->DataSourceRegAddr();
  for (u32 j = 0; j < words; ++j) {
    for (int i = 0; i < kSockets; ++i) bus::write16(m_DutDataReg[i], data[i] ? BusWord(data[i], j) : 0);
    const u16 saved = bus::read16(select);
    bus::write16(select, 0xFFFF);
    bus::write16(m_gang_addr1, 0);
    bus::write16(select, saved);
    for (int i = 0; i < kSockets; ++i) bus::write16(m_DutDataReg[i], 0);
  }
}

// Each socket can have a different device block, so the row is worked out per socket and its bytes
// packed by lane. With 64 pages per block, device block 5 and page 3, the row is 323 (0x143); if
// all four sockets use block 5, the three row words are 0x43434343, 0x01010101 and 0.
void StdNand::GenerateDevAddr(u32* device, u32 page, unsigned long* words) {
  if (m_AleStyle > 7) return;
  // Byte lane i of each word is socket index i's byte of that cycle.
  unsigned long rowByte[3] = {};
  for (int i = 0; i < kSockets; ++i) {
    const u32 row = page + device[i] * m_BlkPages;
    for (int k = 0; k < 3; ++k) rowByte[k] |= static_cast<unsigned long>((row >> (8 * k)) & 0xFF) << (8 * i);
  }
  // Styles 0 and 1 have one column cycle before the row, the others two, so the row starts at word
  // 1 or 2. The column words stay 0 because a page is programmed from its start.
  const int first = m_AleStyle <= 1 ? 1 : 2;
  for (int c = 0; c < 5; ++c) words[c] = 0;
  for (int k = 0; k < 3; ++k) words[first + k] = rowByte[k];
}

// ---- free pages -------------------------------------------------------------------------

bool StdNand::FreePagesTracked(u32 logical) const {
  // The map describes the image; pre-programmed blocks and blocks beyond the
  // image have no place in it.
  return (m_bSkipFreePages || m_bSkipLastFreeSpace) && m_pPageFreeStatus && m_pBlockLastFreeSpaceBgnPage &&
         !m_bPreProgActive && logical < m_ImgBlocks;
}

u32 StdNand::FreeMapBytes() const { return m_ImgBlocks * m_BlkPages / 8; }

// One bit per page, set when the page was found to be all 0xFF. With 64 pages per block, block 2
// page 5 is bit 133, that is byte 16, bit 5. A page outside the map reads as not free and is
// therefore programmed.
bool StdNand::PageFree(u32 logical, u32 page) const {
  const u64 bit = static_cast<u64>(logical) * m_BlkPages + page;
  if (page >= m_BlkPages || bit / 8 >= FreeMapBytes()) return false;
  return (m_pPageFreeStatus[bit / 8] >> (bit % 8)) & 1;
}

// Filling the u16 entries with 0xFF bytes gives 0xFFFF, a start page no block reaches, so without
// a scan no page counts as trailing free space.
void StdNand::FreePageScanReset() {
  m_FreePageScanMarker = 0;
  if (m_pPageFreeStatus) std::memset(m_pPageFreeStatus, 0, FreeMapBytes());
  if (m_pBlockLastFreeSpaceBgnPage) std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, m_ImgBlocks * 2);
}

int StdNand::CheckBlockFreePages(ImagePageInfo& win, u32 logical) {
  if (!FreePagesTracked(logical)) return 1;
  // The map describes the image: a block is scanned once, later device sets
  // and repeated windows reuse it.
  if (m_FreePageScanMarker > logical) {
    ++m_FreePageScanMarker;
    return 1;
  }
  m_FreePageScanMarker = logical;
  for (u32 p = 0; p < m_BlkPages; ++p) {
    const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(logical, p);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_GANG;
    u8* data[kSockets] = {};
    m_bb_mgr_p->PageDataGet(logical, p, mode, data, win);
    // Only gang pages are judged. A page with separate data per socket is not entered in the map,
    // so it is written even if all its buffers are blank.
    if (mode == BadBlockMgr::DATA_GANG && data[0]) CheckPageFree(data[0], logical, p, static_cast<u16>(words));
  }
  if (m_bSkipLastFreeSpace) {
    // The walk goes back from the last page and stores each free page until it meets a used one.
    // With pages 60 to 63 free it stores 63, 62, 61 and then 60, which remains. A block that is
    // free throughout ends at 0, and one whose last page is used keeps its entry.
    for (u32 p = m_BlkPages; p-- > 0 && PageFree(logical, p);)
      m_pBlockLastFreeSpaceBgnPage[logical] = static_cast<u16>(p);
  }
  return 1;
}

int StdNand::CheckPageFree(u8* data, u32 logical, u32 page, u16 words) {
  const u32 bytes = (static_cast<u32>(words) * BusWordBytes()) & 0xFFFF;
  // An erased NAND page reads 0xFF in every byte, so leaving such a page unprogrammed gives the
  // same content. One other byte ends the test and leaves the bit unset. The return value is 1 in
  // both cases; the result is in the map.
  for (u32 k = 0; k < bytes; ++k)
    if (data[k] != 0xFF) return 1;
  const u64 bit = static_cast<u64>(logical) * m_BlkPages + page;
  if (logical < m_ImgBlocks && page < m_BlkPages && bit / 8 < FreeMapBytes())
    m_pPageFreeStatus[bit / 8] |= static_cast<u8>(1u << (bit % 8));
  return 1;
}

bool StdNand::SkipPageAsFree(u32 logical, u32 page) {
  if (!FreePagesTracked(logical)) return false;
  // With m_bSkipFreePages any free page is skipped, also between used ones. Otherwise only the
  // tail is: with an entry of 60, page 59 is programmed even if blank, and pages 60 and up are
  // skipped.
  if (m_bSkipFreePages) return PageFree(logical, page);
  return m_pBlockLastFreeSpaceBgnPage[logical] <= page;
}

// ---- data file bad-block marks --------------------------------------------------------------

void StdNand::DataFileMarkCheck(u32 logical, u32 page, PageData& pg) {
  if (!m_bCheckBBMarkInData || m_bSkipImageMarkCheck) return;
  bool markPage = false;
  const int pages = GetBBMarkPages(static_cast<int>(logical));
  for (int i = 0; i < pages && !markPage; ++i)
    markPage = static_cast<u32>(GetRealBBMarkPage(static_cast<int>(logical), i)) == page;
  if (!markPage) return;
  u16* codes = nullptr;
  // The scheme's own code list comes first, then the default list for 16-bit devices with pages
  // below 1024 words. With codes left null, CheckImageBadBlkmark tests the single mark position
  // instead.
  if (m_bb_mgr_p->HasSpecialBBmark())
    codes = m_bb_mgr_p->GetSpecialBBmark();
  else if (m_DataWidth == 16 && pg.words < 1024)
    codes = default_BBmark_16bitsmallpage;
  CheckImageBadBlkmark(pg.words, pg.data, pg.mode, logical, page, codes);
}

namespace {

// One test of a mark code list at a spare position (code list format of the
// special bad-block marks): true when the unmarked pattern is there.
bool MarkCodeHolds(u16 code, const u8* at, bool wide) {
  // Codes come in pairs with the same byte test: 1 and 2 both bytes, 3 and 4 the low byte, 5 and 6
  // the first byte. Odd or even matters to the caller, which lets one odd code decide and needs
  // every even code to hold.
  switch (code) {
    case 1:
    case 2:
      return at[0] == 0xFF && at[1] == 0xFF;
    case 3:
    case 4:
      return (wide ? at[1] : at[0]) == 0xFF;
    case 5:
    case 6:
      return at[0] == 0xFF;
    default:
      return true;
  }
}

}  // namespace

void StdNand::CheckImageBadBlkmark(u32 words, u8** data, BadBlockMgr::DATA_MODE_E mode, u32 block, u32 page,
                                   u16* codes) {
  if (m_bSkipImageMarkCheck || m_MainWords >= words) return;
  const u32 bpw = BusWordBytes();
  const u32 spare = m_MainWords * bpw;
  const u32 bytes = words * bpw;
  const bool wide = m_DataWidth == 16;
  const int firstBuffer = mode == BadBlockMgr::DATA_GANG ? 3 : 0;
  char text[160];
  for (int s = firstBuffer; s < kSockets; ++s) {
    const u8* buf = data[s];
    if (!buf) continue;
    if (codes) {
      bool sufficient = false, requiredSeen = false, requiredFailed = false;
      int tested = 0;
      if (codes[0] != 15) {
        u32 pos = spare;
        // Each list entry stands for one bus word of the spare area, and 15 ends the list. With
        // 2048 main words on a 16-bit bus the spare starts at byte 4096, so the list 0, 1, 15
        // passes over bytes 4096 and 4097 and tests 4098 and 4099.
        for (int i = 0; codes[i] != 15 && pos + bpw <= bytes; ++i, pos += bpw) {
          const u16 c = codes[i];
          tested = i + 1;
          if (c < 1 || c > 6) continue;
          if (wide && pos + 2 > bytes) break;
          const bool holds = MarkCodeHolds(c, buf + pos, wide);
          if (c & 1) {
            if (holds) {
              sufficient = true;
              break;
            }
          } else {
            requiredSeen = true;
            if (!holds) {
              requiredFailed = true;
              break;
            }
          }
        }
      }
      // The page passes when an odd code held, or when at least one even code was tested and none
      // failed.
      if (sufficient || (requiredSeen && !requiredFailed)) continue;
      if (mode == BadBlockMgr::DATA_GANG)
        std::snprintf(text, sizeof text,
                      "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != NULL i =  %d\n",
                      static_cast<int>(block), static_cast<int>(page), tested);
      else
        std::snprintf(text, sizeof text,
                      "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark != NULL i =  %d\n",
                      static_cast<int>(block), static_cast<int>(page), s, tested);
      Post(text);
      Fail(ALG_ERR_ALGORITHM, __LINE__, text);
    }

    u32 at = spare + m_BadBlkmarkOffset;
    bool invalid = false;
    if (!wide) {
      invalid = at < bytes && buf[at] != 0xFF;
    } else if (!m_bUse8BitBadBlockMarking) {
      // Bits set in m_BBMarkCompMask are ignored, so keep holds the bits that must be 1. With a
      // mask of 0x00FF, keep is 0xFF00, and a word of 0xFF12 passes.
      const u16 keep = static_cast<u16>(~m_BBMarkCompMask);
      invalid = at + 1 < bytes && (static_cast<u16>(buf[at] << 8 | buf[at + 1]) & keep) != keep;
    } else {
      // The offset counts words, so it is doubled to a byte position, and option 8 picks the
      // second byte of the word. Offset 3 gives byte 6, or 7 with the option set. ScanDefault
      // chooses its compare mask by the same option, and the two have to agree.
      at = spare + ((2u * m_BadBlkmarkOffset) & 0x1FF) + (m_flash_api_p->OptionGet(8) ? 1 : 0);
      invalid = at < bytes && buf[at] != 0xFF;
    }
    if (!invalid) continue;
    std::snprintf(text, sizeof text, "Datafile has invalid bad block mark: blk=%d, page=%d\n", static_cast<int>(block),
                  static_cast<int>(page));
    Post(text);
    std::snprintf(text, sizeof text,
                  "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %d, m_BadBlkmarkOffset = "
                  "%d\n",
                  m_DataWidth, m_bUse8BitBadBlockMarking ? 1 : 0, static_cast<int>(at - spare), m_BadBlkmarkOffset);
    Post(text);
    Fail(ALG_ERR_ALGORITHM, __LINE__, text);
  }
}

// ---- pre-programmed blocks ----------------------------------------------------------------

u64 StdNand::SectorFirstWord(u32 sector) const {
  u64 first = 0, words = 0;
  HostSectorWords(sector, first, words);
  return first;
}

int StdNand::PreProgVeriBlocks() {
  const int count = static_cast<int>(m_bb_mgr_p->GetNumBlocksPreProg());
  if (count <= 0) return 0;
  fc_printf("STDNAND::PreProgVeriBlocks()\n");
  SwitchToDie(0, nullptr);
  const u32 blockBytes = m_PageBytes * m_BlkPages;
  HostBuffer buf(m_flash_api_p, blockBytes);
  if (!buf) Fail(ALG_ERR_ALGORITHM, __LINE__, "No Enough Memory!");
  ImagePageInfo win;
  std::memset(&win, 0, sizeof win);
  win.beg_data_p = buf.get();
  win.end_data_p = buf.get() + blockBytes - 1;
  win.num_sectors = 1;
  win.stream_offset = ImagePageInfo::kStreamOffsetFromWindow;

  // These blocks stay out of the free-page map of the image.
  struct PreProgScope {
    bool& flag;
    explicit PreProgScope(bool& f) : flag(f) { flag = true; }
    ~PreProgScope() { flag = false; }
  } scope(m_bPreProgActive);

  int r = 0;
  for (u32 i = 0; i < m_bb_mgr_p->GetNumBlocksPreProg() && r == 0; ++i) {
    u32 physical[kSockets] = {};
    u32 b = static_cast<u32>(m_bb_mgr_p->GetPreProgBlock(i, physical));
    if (b < m_ImgBlocks) {
      if (!m_flash_api_p->SectorEnableGet(1, HostSector(b))) continue;
      const u64 word = SectorFirstWord(b);
      u64 offset = word * BusWordBytes();
      if (m_DataWidth % 8) {
        fc_printf("STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause problem\n");
        offset = word / 8 * m_DataWidth;
      }
      void* dst = buf.get();
      if (offset > 0xFFFFFFFFu || m_flash_api_p->ImageBufGet(static_cast<u32>(offset), &dst, blockBytes) < blockBytes)
        Fail(ALG_ERR_SETUP, __LINE__, "ImageBufGet Failed");
      m_flash_api_p->SectorEnableSet(1, HostSector(b), false);
      if (i < m_PreProgFlagsBytes) m_PreProgFlags[i] = 1;
    } else {
      std::memset(buf.get(), 0xFF, blockBytes);
      b = m_DevBlocks - 1;
    }
    if (m_flash_api_p->SysEvtChk()) {
      r = OP_STOPPED;
      break;
    }
    win.first_sector = b;
    win.win_offset_lo = b * blockBytes;
    u32 device[kSockets], dies[kSockets];
    BlockNumTranslate(0xFFFFFFFF, physical, device, dies);
    SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
    r = ForEachDie(dies, [&] {
      if (ProgramBlock_Std(win, b, device)) return FailureCode(true, OP_PROGRAM_FAIL);
      return FailureCode(VerifyBlock_Std(win, b, device) != 0, OP_VERIFY_FAIL);
    });
  }
  if (r) return r;
  r = ProgStatusCheck();
  if (r) return r;
  SwitchToDie(0, nullptr);
  if (ResetDevice()) return OP_PROGRAM_FAIL;
  CeLow();
  return 0;
}
