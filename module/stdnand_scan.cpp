// StdNand: power-up (pins, supplies, reset, ID loop, the bad-block scan and
// the scheme's notifications) and power-down (rescan, table compare, all
// off).
//
// The scan fills a table of one byte per device block, bit i = bad on
// socket index i. Its styles: the default reads the mark word at the mark
// pages (pages 0 and 1 unless the device record names others) at the mark
// offset of the spare area, or evaluates a mark code list from that area;
// with "bad block detection" set the scheme may choose page checks (it
// supplies expected data and masks per word and analyses the per-socket
// results) or table pages it reads raw and turns into the table itself.
#include <cstring>
#include <new>

#include "FpgaRegs.h"
#include "LM_Phapi.h"
#include "board/bus.h"
#include "ose.h"
#include "stdnand.h"

// ---- power-up ---------------------------------------------------------------------

int StdNand::PowerUp() {
  fc_printf("StdNand::PowerUp\n");
  RequireInitialized(__LINE__);
  SetUpPrePowerUp();
  const DEVPARMS* parms = m_devparms_p;
  // The flag swaps the order in which supplies 1 and 3 come up. Supply 2 follows in both cases,
  // and its call is the one that passes true, as the last supply call of PowerDown does.
  if (parms->flags3 & Flags::k3SupplyOrder) {
    m_flash_api_p->Supply3Set(parms->supply3, false);
    m_flash_api_p->Supply1Set(parms->supply1, false);
  } else {
    m_flash_api_p->Supply1Set(parms->supply1, false);
    m_flash_api_p->Supply3Set(parms->supply3, false);
  }
  m_flash_api_p->Supply2Set(parms->supply2, true);
  const int r = SetUpPostPowerUp();
  m_HF_Position = ~0ull;
  return r;
}

void StdNand::SetUpPrePowerUp() {
  fc_printf("StdNand::SetUpPrePowerUp\n");
  m_DisabledDuts = 0;
  // All bits set means that no operation has run since this power-up; Program tests and clears its
  // own bit.
  m_FirstOpFlags = 0xFF;
  m_ChipECC = 0xF0;
  for (u32& left : m_BlockErrBitsLeft) left = ~0u;
  std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
  std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
  SetUpDriver();
  FlashProgAPI* api = m_flash_api_p;
  if (api->PinAvailable(m_pinSE)) api->PinSet(static_cast<PIN_NAME_E>(m_pinSE), PIN_LOW, 0, 0);
  // Write protect is held low while the supplies rise, so that the device ignores program and
  // erase commands in that time. SetUpPostPowerUp raises it once power is up, and PowerDown lowers
  // it again before the supplies go off.
  api->PinSet(PIN_WP, PIN_LOW, 0, 0);
  if (m_devparms_p->adapter != kAdapterNoA19) api->PinSet(static_cast<PIN_NAME_E>(kPinA19), PIN_LOW, 0, 0);
  CeHigh();
}

int StdNand::SetUpPostPowerUp() {
  fc_printf("StdNand::SetUpPostPowerUp\n");
  Spin(10000);
  SwitchToDie(0, nullptr);
  FlashProgAPI* api = m_flash_api_p;
  api->PinSet(PIN_WP, PIN_HIGH, 0, 0);
  if (m_devparms_p->adapter != kAdapterNoA19) api->PinSet(static_cast<PIN_NAME_E>(kPinA19), PIN_LOW, 0, 0);
  // Chip enable is high before the outputs are switched on, so that the first levels on the bus do
  // not reach a selected device.
  CeHigh();
  api->OutputsEnable(true);
  ose::delay(10);

  // A NAND device expects a reset as its first command after power-up, so this comes before the ID
  // check and the scan.
  if (ResetDevice()) Fail(ALG_ERR_ALGORITHM, __LINE__, "Unknown error calling ResetDie");
  if (!m_bSafetyIDCheckOff) IDCheckLoop(256);
  if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p))
    Fail(ALG_ERR_ALGORITHM, __LINE__, "Unknown error calling BadBlockMemUpdate");

  m_BlocksToMarkResult = m_bb_mgr_p->GetBlocksToMarkBad(m_NewBadCnt, m_NewBadList, m_PageBuf, &m_MarkPage);
  if (m_BlocksToMarkResult != 2) {
    // PowerDown frees the copy and sets the pointer to null. A copy still present means that a
    // power-up was not followed by a power-down.
    if (m_ScanTableCopy) Fail(ALG_ERR_ALGORITHM, __LINE__, "Memory Leak Detected");
    m_ScanTableCopy = new (std::nothrow) u8[m_DevBlocks];
    if (!m_ScanTableCopy) Fail(ALG_ERR_ALGORITHM, __LINE__, "No enough memory m_ScanTableCopy");
    // The copy is taken before the new bad blocks are added, so it keeps what the scan found on
    // the devices, while the primary table also holds the blocks the scheme wants marked.
    std::memcpy(m_ScanTableCopy, m_PrimaryBadBlockInfo_p, m_DevBlocks);
    AddNewBadBlocksToTable(m_PrimaryBadBlockInfo_p);
  }

  // The scheme is told of new devices first, then of each bad block, then of the whole table, and
  // last it judges number and position. The scan table has to be complete, new blocks included,
  // before this starts.
  m_bb_mgr_p->NewDevicesNotify();
  for (u32 b = 0; b < m_DevBlocks; ++b) {
    const u8 bad = m_PrimaryBadBlockInfo_p[b];
    if (bad && m_bb_mgr_p->ReportBadBlock(bad, b))
      Fail(ALG_ERR_ALGORITHM, __LINE__, "Unknown error calling ReportBadBlock");
  }
  m_bb_mgr_p->ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
  m_bb_mgr_p->PostBadBlockInfo();
  if (m_bb_mgr_p->BadBlocksReadNotify())
    Fail(ALG_ERR_ALGORITHM, __LINE__, "unexpected number or position of bad blocks see eventlog");
  if (ResetDevice()) Fail(ALG_ERR_ALGORITHM, __LINE__, "Unknown error calling ResetDie");
  return PreProgVeriBlocksFlagRestore();
}

int StdNand::PreProgVeriBlocksFlagRestore() {
  const u32 count = m_bb_mgr_p->GetNumBlocksPreProg();
  for (u32 i = 0; i < count; ++i) {
    u32 scratch[kSockets] = {};
    const int b = m_bb_mgr_p->GetPreProgBlock(i, scratch);
    if (b < 0 || static_cast<u32>(b) >= m_ImgBlocks) continue;
    if (i < m_PreProgFlagsBytes && m_PreProgFlags[i]) {
      m_flash_api_p->SectorEnableSet(1, HostSector(static_cast<u32>(b)), true);
      m_PreProgFlags[i] = 0;
    }
  }
  return static_cast<int>(count);
}

// Bits are added and none are cleared. Block 17 in the list of socket index 2 sets bit 2, so
// table[17] gains 0x04. Sockets that are not active and blocks beyond the device are passed over.
void StdNand::AddNewBadBlocksToTable(u8* table) {
  const u16 active = ActiveDUTMaskGet();
  for (int i = 0; i < kSockets; ++i) {
    if (!(active & (1u << i)) || !m_NewBadList[i]) continue;
    for (int n = 0; n < m_NewBadCnt[i]; ++n) {
      const u32 b = m_NewBadList[i][n];
      if (b < m_DevBlocks) table[b] |= static_cast<u8>(1u << i);
    }
  }
}

// ---- the scan -----------------------------------------------------------------------

int StdNand::BadBlockMemUpdate(u8* table) {
  FlashProgAPI* api = m_flash_api_p;
  const int order = api->OptionGet(8);
  api->ScanModeSet(0);
  Spin(5000);
  // r starts at 1 so that each early jump to finish reports a failure. The exits all go through
  // finish, which puts the compare mask and the scan mode back.
  int r = 1;
  bool runDefault = true;
  if (ResetDevice()) goto finish;
  SetChipECC(0);
  m_bb_mgr_p->BB_InitialHandleBBMark();

  if (m_BBDetection) {
    CeLow();
    if (m_BBMarkStyle == BadBlockMgr::BBMARK_TABLE) ScanTable();
    else if (m_BBMarkStyle == BadBlockMgr::BBMARK_PAGECHECK) ScanPageCheck();
  }
  // When the scheme has its own mark style, its answer decides. If it can fill the table, the
  // default scan is left out. If not, detection level 1 reports the active sockets and fails,
  // while level 2 or more resets the device and falls back to the default scan.
  if (m_BBDetection && m_BBMarkStyle) {
    const u8 active = static_cast<u8>(ActiveDUTMaskGet() & 0xF);
    if (!active) {
      fc_printf("No active sockets left!\n");
      goto finish;
    }
    if (m_bb_mgr_p->BB_GetBadBlockInfo(table)) {
      fc_printf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
      runDefault = false;
    } else if (m_BBDetection < 2) {
      Post("BB mark style As error met\n");
      MisCompare(AlgorithmTypes::BBDETECT, active, 0, 0);
      goto finish;
    } else {
      Post("Use BBMARK_DEFAULT BB mark style As error met\n");
      if (ResetDevice()) goto finish;
    }
  }
  r = 0;
  if (runDefault) {
    bool abort = false;
    r = ScanDefault(table, order, abort);
    if (abort) goto finish;
  }
  if (ResetDevice()) r = 1;

finish:
  CompareMaskSet(m_BusCompMask);
  api->ScanModeSet(1);
  return r;
}

int StdNand::PageReadSetup(u32 block, u32* device, u32 page, bool tableStyle) {
  const int failed = PageReadStart(block, device, page, ReadForm::kBlankCheck);
  if (failed == kReadSetupBusyFailed) {
    fc_printf("BusyWait(m_read_timeout, READ, addr) != 0\n");
  } else if (failed && !LargePage()) {
    fc_printf(tableStyle ? "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpage, m_read_timeout) != 0\n"
                         : "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpageindex, "
                           "m_read_timeout) != 0\n");
  } else if (failed) {
    fc_printf(tableStyle ? "BBMARK_TABLE BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, "
                           "m_read_timeout) != 0\n"
                         : "BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) "
                           "!= 0\n");
  }
  return failed ? 1 : 0;
}

// The count tells how many buffers were obtained before this one. They are freed here because the
// error report does not return to the caller's own clean-up.
u16* StdNand::ScanBuffer(const char* missing, u16** earlier, int count) {
  u16* buf = static_cast<u16*>(m_flash_api_p->Malloc(m_PageWords * sizeof(u16)));
  if (!buf) {
    for (int i = 0; i < count; ++i) FreeHost(reinterpret_cast<void*&>(earlier[i]));
    Fail(ALG_ERR_ALGORITHM, __LINE__, missing);
  }
  return buf;
}

// Nothing is returned: a failed ID check, a failed read or a stop from the scheme just ends the
// loop. BadBlockMemUpdate learns the outcome when it asks BB_GetBadBlockInfo for the table.
void StdNand::ScanTable() {
  u16* bufs[kSockets] = {};
  for (int k = 0; k < kSockets; ++k) bufs[k] = ScanBuffer("No enough memory allocated\n", bufs, k);
  uintptr_t dataRegs[kSockets];
  for (int k = 0; k < kSockets; ++k) dataRegs[k] = m_flash_api_p->FPGARegAddrGet(FPGA_REG_DUT_DATA0 + k);

  const int pages = m_bb_mgr_p->BB_TableGetNumPages();
  const u64 limit = static_cast<u64>(m_BlkPages) * m_DevBlocks;
  for (int i = 0; i < pages && static_cast<u64>(i) < limit; ++i) {
    int blk = 0;
    int pg = 0;
    m_bb_mgr_p->BB_TableQueryPage(i, blk, pg);
    u32 device[kSockets];
    u32 die[kSockets];
    BlockNumTranslate(static_cast<u32>(blk), nullptr, device, die);
    // The die of socket index 0 is used for all sockets. It is selected again after the ID check
    // so that the page read starts on the right die.
    SwitchToDie(die[0], nullptr);
    if (!m_bSafetyIDCheckOff) {
      if (!SafetyIDCheck(static_cast<u32>(blk), false)) break;
      SwitchToDie(die[0], nullptr);
    }
    if (PageReadSetup(static_cast<u32>(blk), device, static_cast<u32>(pg), true)) break;
    for (u32 w = 0; w < m_PageWords; ++w) {
      m_nand_api_p->SetDataPins(0xFFFF, true);
      // The read strobe latches each socket's word into its data register.
      GangRead();
      for (int k = 0; k < kSockets; ++k) bufs[k][w] = bus::read16(dataRegs[k]);
    }
    if (!m_bb_mgr_p->BB_TableAnalyzeResult(i, bufs)) break;
  }
  for (u16*& b : bufs) FreeHost(reinterpret_cast<void*&>(b));
}

void StdNand::ScanPageCheck() {
  u16* bufs[3] = {};
  bufs[0] = ScanBuffer("NO enough memory for pcompdata\n", bufs, 0);
  bufs[1] = ScanBuffer("NO enough memory for pcompmask\n", bufs, 1);
  bufs[2] = ScanBuffer("NO enough memory for pcompresult\n", bufs, 2);
  u16* data = bufs[0];
  u16* mask = bufs[1];
  u16* result = bufs[2];

  u32 marks = 0;
  bool stop = false;
  for (u32 d = 0; d < Dies() && !stop; ++d) {
    SwitchToDie(d, nullptr);
    for (u32 blk = DieFirst(d); blk <= DieLast(d) && !stop; ++blk) {
      if (!m_bSafetyIDCheckOff) {
        // On devices with this flag a mark found in the block before suppresses one ID check. If
        // block 7 is marked, block 8 is read without the check and the count returns to 0; block 9
        // is checked again unless block 8 had a mark too.
        if ((m_devparms_p->flags3 & Flags::k3DummyIdStatus) && marks) {
          marks = 0;
        } else if (!SafetyIDCheck(blk, true)) {
          stop = true;
          break;
        }
      }
      u32 device[kSockets];
      BlockNumTranslate(blk, nullptr, device, nullptr);
      const int pages = m_bb_mgr_p->BB_MarkGetNumPages(static_cast<int>(blk));
      for (int p = 0; p < pages && static_cast<u32>(p) < m_BlkPages; ++p) {
        int pg = 0;
        m_bb_mgr_p->BB_MarkQueryPage(p, static_cast<int>(blk), pg, data, mask);
        // A failed read ends the pages of this block only; the scan goes on with the next block.
        if (PageReadSetup(blk, device, static_cast<u32>(pg), false)) break;
        for (u32 w = 0; w < m_PageWords; ++w) {
          CompareSet(data[w], mask[w]);
          m_nand_api_p->SetDataPins(0xFFFF, true);
          result[w] = GangRead();
        }
        // The low byte of the result says that a mark was found, and the high byte names sockets
        // for which the scan should stop. A result of 0x0201 counts a mark and stops the scan if
        // socket index 1 is active.
        const u16 v = m_bb_mgr_p->BB_MarkAnalyzePageResult(p, static_cast<int>(blk), result);
        if (v & 0xFF) ++marks;
        if ((v >> 8) & ActiveDUTMaskGet()) {
          stop = true;
          break;
        }
      }
    }
  }
  for (u16*& b : bufs) FreeHost(reinterpret_cast<void*&>(b));
}

// There are two kinds of failure. With abort set the scan ends at once and the caller skips its
// closing reset. A busy timeout while reading a mark page sets r to 1, but the remaining blocks
// are still scanned.
int StdNand::ScanDefault(u8* table, int order, bool& abort) {
  const DEVPARMS* parms = m_devparms_p;
  const bool large = LargePage();
  const bool wide = m_DataWidth == 16;
  int r = 0;
  u32 marks = 0;
  CeLow();
  for (u32 d = 0; d < Dies(); ++d) {
    SwitchToDie(d, nullptr);
    for (u32 blk = DieFirst(d); blk <= DieLast(d); ++blk) {
      if (!m_bSafetyIDCheckOff) {
        if ((parms->flags3 & Flags::k3DummyIdStatus) && marks) {
          marks = 0;
        } else if (!SafetyIDCheck(blk, false)) {
          abort = true;
          return 1;
        }
      }
      u32 device[kSockets];
      BlockNumTranslate(blk, nullptr, device, nullptr);

      u16* codes = nullptr;
      const bool special = m_bb_mgr_p->HasSpecialBBmark() != 0;
      if (special)
        codes = m_bb_mgr_p->GetSpecialBBmark();
      else if (wide && m_MainWords < 0x400)
        codes = default_BBmark_16bitsmallpage;
      // A large page is addressed from its start, so the main area is added: 2048 main words and
      // offset 5 give column 2053. The spare read command of a small page already counts from the
      // spare area, so the column is 5. A code list begins at the first spare word and takes no
      // offset.
      const u32 column = (special ? 0u : m_BadBlkmarkOffset) + (large ? m_MainWords : 0u);

      u8 bad = 0;
      const int markPages = GetBBMarkPages(static_cast<int>(blk));
      for (int i = 0; i < markPages; ++i) {
        const u32 pg = static_cast<u32>(GetRealBBMarkPage(static_cast<int>(blk), i));
        if (parms->flags2 & Flags::k2ResetBeforeMarkRead) {
          CeHigh();
          CeLow();
          Command(Cmd::kReset);
          if (BusyWait(static_cast<int>(m_busy_timeout), AlgorithmTypes::READ, 0, true)) {
            abort = true;
            return 1;
          }
        }
        Command(large ? Cmd::kRead : Cmd::kReadSpare);
        if (parms->flags1 & Flags::k1CePulseAfterCmd) {
          CeHigh();
          CeLow();
        }
        AddressCycles(device, pg, column, false);
        if (large) Command(Cmd::kReadConfirm);
        if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::READ, DeviceAddrCompute(device[0], pg) + column,
                     true)) {
          r = 1;
          break;
        }
        Spin(10);
        // The read command is repeated without an address to return the device to data output
        // after the busy wait, during which it may have been sending its status.
        if (large) {
          Command(Cmd::kRead);
          if (parms->flags1 & Flags::k1ReadConfirmAgain) Command(Cmd::kReadConfirm);
        } else {
          Command(Cmd::kReadSpare);
        }

        u16 compMask = m_BBMarkCompMask;
        // Set bits are left out of the compare. For 8-bit marks 0x00FF leaves the high byte, which
        // is first in the page buffers, and 0xFF00 leaves the low one.
        if (wide && m_bUse8BitBadBlockMarking) compMask = order == 0 ? 0x00FF : 0xFF00;
        CompareSet(0xFFFF, compMask);
        m_nand_api_p->SetDataPins(0xFFFF, true);
        const u8 m = static_cast<u8>((codes ? SpecialBBmarkCompare(codes) : GangRead()) & 0xF);
        // The marks of all mark pages are combined, so one marked page is enough to make the block
        // bad on that socket.
        bad |= m;
        CompareMaskSet(m_BusCompMask);
        if (m) {
          ++marks;
          for (int k = 0; k < kSockets; ++k) {
            if (!(m & (1u << k))) continue;
            u16 value = bus::read16(m_DutDataReg[k]);
            if (!wide) value &= 0xFF;
            if (value)
              fc_printf("StdNand::BadBlockMemUpdate(): read 0x%X on blk %d, page %d on DUT%d\n", value,
                        static_cast<int>(blk), static_cast<int>(pg), k + 1);
          }
        }
      }
      if (m_bFill00InitialBB && bad) FillMarkPagesWithZeros(blk, bad);
      table[blk] = bad;
    }
    SetDutsState(0xFF);
  }
  return r;
}

void StdNand::FillMarkPagesWithZeros(u32 block, u8 bad) {
  u8* zeros = static_cast<u8*>(m_flash_api_p->Malloc(m_PageBytes));
  if (!zeros) Fail(ALG_ERR_ALGORITHM, __LINE__, "No enough memory for the zero page");
  std::memset(zeros, 0, m_PageBytes);
  // The scan works on device blocks, so the sockets share one block number and no mapping applies.
  // Each marked socket is programmed by itself, because the same block may be good on the others.
  // The block goes into the table as bad whether or not the zeros were written.
  u32 same[kSockets] = {block, block, block, block};
  const int markPages = GetBBMarkPages(static_cast<int>(block));
  for (int k = 0; k < kSockets; ++k) {
    if (!(bad & (1u << k))) continue;
    for (int i = 0; i < markPages; ++i)
      PageProgramDut(k, block, same, static_cast<u32>(GetRealBBMarkPage(static_cast<int>(block), i)), zeros,
                     m_PageWords);
  }
  m_flash_api_p->Free(zeros);
}

// The device sends one word per GangRead, so codes that compare nothing must still read to keep
// the list in step with the spare area. The result has a bit set for each socket that is marked
// bad.
u16 StdNand::SpecialBBmarkCompare(u16* codes) {
  const u16 saved = CompareMaskGet();
  bool inv = false;
  u32 flagType = 0;
  if (Setting(Settings::kFlagType, &flagType) && flagType != 0) {
    u32 flag = 0;
    if (!Setting(Settings::kSpecialFlag, &flag)) Fail(ALG_ERR_SETUP, __LINE__, "Cannot find Special BB mark");
    // With a special flag the expected value is the mark itself, so a match means bad and the mask
    // must be inverted. With sockets 0 and 1 on and a mask of 0x2, the inverted term is 0xD, and
    // limiting it to the sockets that are on leaves 0x1: socket 0 is marked.
    ExpectedSet(static_cast<u16>(flag));
    inv = true;
  }
  // Every term counts only the sockets that are on: an inverted compare
  // would otherwise name the switched-off sockets as marked.
  u16 on = 0;
  // The host numbers sockets from 4 down to 1 for indexes 0 to 3.
  for (int i = 0; i < kSockets; ++i)
    if (m_flash_api_p->SocketStateGet(static_cast<u16>(4 - i)) == 1) on |= static_cast<u16>(1u << i);

  auto term = [&](u16 code) -> u16 {
    CompareMaskSet(code <= 2 ? 0 : code <= 4 ? 0xFF00 : 0x00FF);
    const u16 m = GangRead();
    return static_cast<u16>((inv ? (~m & 0xF) : m) & on);
  };
  auto isCompare = [](u16 code) { return code >= 1 && code <= 6; };

  u16 r = 0;
  size_t i = 0;
  while (codes[i] != 15 && !isCompare(codes[i])) {
    GangRead();
    ++i;
  }
  if (codes[i] != 15) {
    const u16 first = codes[i++];
    r = term(first);
    // An odd first code that finds no mark settles the matter for all sockets, and the rest of the
    // list is not read.
    if (!((first & 1) && r == 0)) {
      for (; codes[i] != 15; ++i) {
        const u16 c = codes[i];
        if (!isCompare(c)) {
          GangRead();
          continue;
        }
        // Odd codes are combined with AND, even ones with OR. Two odd terms 0x3 and 0x1 leave 0x1,
        // as one clean position clears a socket; two even terms 0x1 and 0x4 give 0x5, as one
        // marked position is enough.
        if (c & 1) {
          r &= term(c);
          if (r == 0) break;
        } else {
          r |= term(c);
        }
      }
    } else {
      CompareMaskSet(saved);
      return 0;
    }
  }
  CompareMaskSet(saved);
  ExpectedSet(0xFFFF);
  return r;
}

// ---- page writers of the zero fill ----------------------------------------------------

void StdNand::PageProgramGang(u8* data, u32 words) {
  if (m_DataWidth == 16) {
    // Page buffers hold 16-bit words high byte first.
    u16* wordsBuf = new (std::nothrow) u16[words];
    if (!wordsBuf) Fail(ALG_ERR_ALGORITHM, __LINE__, "No enough memory for the page words");
    BusWordsFill(wordsBuf, data, words);
    m_nand_api_p->DataWriteBuff16(wordsBuf, words);
    delete[] wordsBuf;
    return;
  }
  if (m_devparms_p->flags1 & Flags::k1ReadConfirmAgain) {
    // On devices with this flag the data is written with interrupts masked, so that nothing breaks
    // up the transfer. The earlier state is restored, not simply enabled, in case the caller had
    // masked them already.
    const u32 state = bus::irqMask();
    m_nand_api_p->DataWriteBuff8(data, words);
    bus::irqRestore(state);
  } else {
    m_nand_api_p->DataWriteBuff8(data, words);
  }
}

// Only sockets that were on are switched off and noted. PageProgramDut passes the same array to
// EnableDutsExcept, so a socket that was off before stays out.
void StdNand::DisableAllDutsExcept(int socketIndex, bool* switchedOff) {
  for (int k = 0; k < kSockets; ++k) {
    switchedOff[k] = false;
    if (k == socketIndex) continue;
    const u32 socket = static_cast<u32>(4 - k);
    if (m_flash_api_p->SocketStateGet(static_cast<u16>(socket)) == 1) {
      m_flash_api_p->SocketStateSet(4, socket);
      switchedOff[k] = true;
    }
  }
}

// Returns 0 when the page was sent, 1 when a host event came in and 2 when the address phase
// failed. The sockets are switched with chip enable high, and every outcome passes through the
// code at the end that switches them on again.
int StdNand::PageProgramDut(int socketIndex, u32 logical, u32* device, u32 page, u8* data, u32 words) {
  CeHigh();
  bool switched[kSockets];
  DisableAllDutsExcept(socketIndex, switched);
  CeHigh();
  CeLow();
  int r = 0;
  const u32 progTimeout = m_devparms_p->prog_timeout;
  if (BlkAddSet(Cmd::kProgram, false, logical, device, page, progTimeout, false)) {
    r = 2;
  } else if (m_flash_api_p->SysEvtChk()) {
    r = 1;
  } else {
    PageProgramGang(data, words);
    Command(Cmd::kProgramConfirm);
    Spin(10);
    BusyWait(static_cast<int>(progTimeout), AlgorithmTypes::PROGRAM, DeviceAddrCompute(logical, page), false);
  }
  EnableDutsExcept(socketIndex, switched);
  CeHigh();
  CeLow();
  return r;
}

// ---- power-down ---------------------------------------------------------------------------

int StdNand::PowerDown() {
  fc_printf("StdNand::PowerDown()\n");
  RequireInitialized(__LINE__);
  FlashProgAPI* api = m_flash_api_p;
  SwitchToDie(0, nullptr);
  ResetDevice();

  u8 changed = 0;
  // The rescan is the last of the three conditions, so it runs only when the mark check is on and
  // the host has no event waiting. A failed scan skips the comparison.
  if (m_bCheckBBMarkInData && api->SysEvtChk() == 0 && BadBlockMemUpdate(m_SecondaryBadBlockInfo_p) == 0) {
    // The scheme's new bad blocks carry no mark yet unless a program wrote
    // them: without one the rescan cannot see them.
    const bool programmed = !(m_FirstOpFlags & kFirstProgram);
    if (m_BlocksToMarkResult == 1 || (m_BlocksToMarkResult != 2 && (m_bReadJob || !programmed)))
      AddNewBadBlocksToTable(m_SecondaryBadBlockInfo_p);
    m_bReadJob = false;
    const u8 active = static_cast<u8>(ActiveDUTMaskGet() & 0xF);
    for (u32 b = 0; b < m_DevBlocks; ++b) {
      const u8 up = m_PrimaryBadBlockInfo_p[b];
      const u8 down = m_SecondaryBadBlockInfo_p[b];
      // Only sockets that are still active count. With 0x5 at power-up, 0x4 now and all four
      // active, the difference is 0x1, so socket index 0 changed. The bits of all blocks are
      // gathered for one report after the loop.
      const u8 diff = static_cast<u8>((up ^ down) & active);
      if (!diff) continue;
      PostFormat("Inconsistent Bad Block Info: Block %d was 0x%X, now it's 0x%X\n", static_cast<int>(b), up, down);
      changed |= diff;
    }
  }
  if (changed) MisCompare(AlgorithmTypes::READ, changed, 0, 0);

  std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
  std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
  delete[] m_ScanTableCopy;
  m_ScanTableCopy = nullptr;
  std::memset(m_PageBuf, 0xFF, m_PageBytes);
  m_bb_mgr_p->CleanUpGetBlocksToMarkBad(m_NewBadCnt, m_NewBadList);

  // The devices are deselected and write protected before the outputs and then the supplies go
  // off, so that falling levels are not taken for a command.
  CeHigh();
  api->PinSet(PIN_WP, PIN_LOW, 0, 0);
  Spin(1000);
  api->OutputsEnable(false);
  api->Supply1Set(0, false);
  api->Supply2Set(0, false);
  api->Supply3Set(0, true);
  m_nand_api_p->HF_Reset();
  return 0;
}
