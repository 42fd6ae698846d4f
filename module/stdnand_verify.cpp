// StdNand: verify (the standard gang-port compare and the page engine's
// compare, with the per-page and per-block bit-error budgets) and read into
// the host's window.
//
// Budgets: a socket passes a page when its differing bits are within the
// page budget and within what is left of its block budget; every page's bit
// errors are charged to the block budget once. A failing socket is reported
// once per page, at the page (engine: the page it compared) or at the word
// where it went over the budget (per-socket pages).
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "board/bus.h"
#include "stdnand.h"
#include "stdnand_ops.h"

namespace {

constexpr u32 kCurrentOpVerify = 10;
constexpr u32 kCurrentOpRead = 13;
constexpr u32 kPortBurstWords = 512;  // single-port words per repeated bus call

}  // namespace

// ---- dispatch -------------------------------------------------------------------------

u32 StdNand::VerifyRangeEnd(const ImagePageInfo& win) {
  // The operation code, read through the pointer from CurrentOpGet(), picks the block count. In a
  // read job the verify covers the number of blocks that were read, otherwise the number that were
  // programmed.
  const bool read = *m_flash_api_p->CurrentOpGet() == kCurrentOpRead;
  return RangeEnd(win, read ? m_bb_mgr_p->NumBlocksReadGet() : m_bb_mgr_p->NumBlocksProgGet());
}

int StdNand::Verify(ImagePageInfo& win) {
  RequireInitialized(__LINE__);
  SwitchToDie(0, nullptr);
  return ProgramVerifyRun(win, AlgorithmTypes::VERIFY);
}

int StdNand::Verify_Std(ImagePageInfo& win) {
  const u32 first = win.first_sector;
  const u32 end = VerifyRangeEnd(win);
  fc_printf("StdNand::Verify() blk %d to %d\n", static_cast<int>(first), static_cast<int>(end) - 1);
  CeLow();
  // The on-chip ECC state is set for each block before its dies are compared. Only pass or fail
  // leaves VerifyBlock_Std here: the `!= 0` drops the distinction between an address failure and a
  // miscompare.
  int r = ForEachEnabledBlock(1, first, end, [&](u32 l, u32*, u32* device, u32* dies) {
    SetChipECC(QueryExpOnChipECCState(static_cast<int>(l)));
    return ForEachDie(dies, [&] { return FailureCode(VerifyBlock_Std(win, l, device) != 0, OP_VERIFY_FAIL); });
  });
  // The closing reset runs whatever the blocks returned, and its failure replaces an earlier
  // result code.
  if (ResetDevice()) r = OP_VERIFY_FAIL;
  return r;
}

int StdNand::Verify_SM(ImagePageInfo& win) {
  const u32 first = win.first_sector;
  const u32 end = VerifyRangeEnd(win);
  fc_printf("StdNand::Verify_SM() blk %d to %d\n", static_cast<int>(first), static_cast<int>(end) - 1);
  // m_VerifyStep must not be zero. With 64 pages per block and a step of 4, count is 16 and
  // VerifyBlock_SM compares pages 0 to 15, not every fourth page.
  const u32 count = m_BlkPages / m_VerifyStep;
  if (count != m_BlkPages)
    fc_printf("StdNand::Verify_SM() - Verifying %d device pages per device block\n", static_cast<int>(count));
  if (end <= first) return 0;
  // Only blocks the engine compared while programming them since this
  // power-up are left out; devices programmed elsewhere are always compared.
  if (m_bVerifyAfterProg && *m_flash_api_p->CurrentOpGet() == kCurrentOpVerify && EngineVerifiedAll(first, end)) {
    fc_printf("%s - Skip separate Verify\n", Settings::kVerifyAfterProg);
    return 0;
  }
  // Both early exits come before EngineTakeOver and the switch mask, so neither has engine state
  // to undo.
  if (ResetDevice()) return OP_VERIFY_FAIL;
  if (m_flash_api_p->SysEvtChk()) return OP_STOPPED;
  NANDHardwareAPI* hw = m_nand_api_p;
  EngineTakeOver(true);
  hw->SM_SetSwitchMask(2, 1);
  int r = ForEachEnabledBlock(1, first, end, [&](u32 l, u32*, u32* device, u32* dies) {
    // The switch mask is lifted while the ECC state is set and put back before the block's engine
    // compares. The reset after the loop undoes the last of these settings.
    hw->SM_ResetSwitchMask();
    SetChipECC(QueryExpOnChipECCState(static_cast<int>(l)));
    hw->SM_SetSwitchMask(2, 1);
    return ForEachDie(dies, [&] { return FailureCode(VerifyBlock_SM(win, l, device) != 0, OP_VERIFY_FAIL); });
  });
  hw->SM_ResetSwitchMask();
  if (ResetDevice()) r = OP_VERIFY_FAIL;
  return r;
}

// ---- budgets ---------------------------------------------------------------------------

bool StdNand::VerifyBudgetsLoad(u32 logical, bool engine) {
  // The stricter of the two page limits wins: 4 from the bad-block manager and 2 from the
  // configuration give 2.
  const u32 perSector = static_cast<u32>(m_bb_mgr_p->ErrorBitsAllowedPerSector(static_cast<int>(logical)));
  m_ErrBitsAllowed = perSector <= m_ErrBitsAllowedCfg ? perSector : m_ErrBitsAllowedCfg;
  const u32 perBlock = static_cast<u32>(m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(logical)));
  // Every socket starts with the full block budget. The block verifiers call this on entry, so the
  // budget starts afresh for each die of a block as well.
  for (u32& left : m_BlockErrBitsLeft) left = perBlock;
  // Without the engine, only a block budget of 0x0FFFFFFF or more is accepted, which in practice
  // means no block limit.
  if (!engine && perBlock < 0x0FFFFFFF) {
    fc_printf("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n");
    Fail(ALG_ERR_SETUP, __LINE__, "TotallyErrorBitsAllowedInBlock not supported on ZQI");
  }
  // True when on-chip ECC is expected for the block; the callers pass it to VerifyWords as
  // spareExcluded.
  return QueryExpOnChipECCState(static_cast<int>(logical)) != 0;
}

u32 StdNand::VerifyWords(u32 words, bool spareExcluded) const {
  // The device corrects its spare area itself: only the main area compares.
  return spareExcluded && words > m_MainWords ? m_MainWords : words;
}

// Works in two modes. Without counts, mask holds the engine's failing sockets and the bit errors
// come from the engine; sockets within budget are cleared from it. With counts, the incoming mask
// is ignored and rebuilt from the counts, and sockets with a count of zero are skipped. Bits 0 to
// 3 of the result are the sockets that fail.
u16 StdNand::ProcessVerifyBitFail(u32 block, u32 page, u16 mask, int* counts) {
  u32 bitErrors = 0;
  if (counts) {
    mask = 0;
  } else {
    bitErrors = m_nand_api_p->SM_BitErrors();
    // With no bit errors to weigh, the engine's mask stands and nothing is forgiven or charged.
    if (bitErrors == 0) return mask;
  }
  for (int i = 0; i < kSockets; ++i) {
    u32 f = 0;
    if (counts) {
      if (counts[i] <= 0) continue;
      f = static_cast<u32>(counts[i]);
    } else {
      // A socket whose bit i + 4 is also set is not weighed against the budget: its fail bit stays
      // and nothing is charged.
      if (!(mask & (1u << i)) || (mask & (1u << (i + 4)))) continue;
      // The engine packs one count of 0 to 15 per socket, four bits each: 0x0302 means 2 for bit
      // 0, 0 for bit 1 and 3 for bit 2.
      f = (bitErrors >> (4 * i)) & 0xF;
    }
    // Messages number the sockets in reverse: mask bit 0 is Skt4 and bit 3 is Skt1.
    const int socket = 4 - i;
    if (f <= m_ErrBitsAllowed && f <= m_BlockErrBitsLeft[i]) {
      mask = static_cast<u16>(mask & ~(1u << i));
      fc_printf("Verify blk %d page %d - pass Skt%d (%d bit-errors)", static_cast<int>(block), static_cast<int>(page),
                socket, static_cast<int>(f));
    } else {
      mask = static_cast<u16>(mask | (1u << i));
      PostFormat("Verify blk %d page %d - fail Skt%d (%d bit-errors)", static_cast<int>(block), static_cast<int>(page),
                 socket, static_cast<int>(f));
    }
    // Errors are charged whether the page passed or failed. With 5 left, a page with 3 leaves 2;
    // another with 3 fails and sets the rest to 0 instead of letting the unsigned value wrap, so
    // any later bit error in the block fails too.
    if (m_BlockErrBitsLeft[i] >= f) {
      m_BlockErrBitsLeft[i] -= f;
    } else {
      PostFormat("Verify blk %d page %d - fail Skt%d (%d bit-errors, only %d bit-errors left allowed in this block)",
                 static_cast<int>(block), static_cast<int>(page), socket, static_cast<int>(f),
                 static_cast<int>(m_BlockErrBitsLeft[i]));
      m_BlockErrBitsLeft[i] = 0;
    }
  }
  return mask;
}

// ---- block verifiers ---------------------------------------------------------------------

bool StdNand::VerifyPageGet(ImagePageInfo& win, u32 logical, u32 page, const u32* device, PageData& pg) {
  pg.words = m_bb_mgr_p->NumWordsProgPerPageGet(logical, page);
  // Mode and pointers get defined values before PageDataGet, because PageSockets reads both
  // afterwards. A false return means that no socket takes part in this page and the caller skips
  // it.
  pg.mode = BadBlockMgr::DATA_GANG;
  for (u8*& d : pg.data) d = nullptr;
  m_bb_mgr_p->PageDataGet(logical, page, pg.mode, pg.data, win);
  pg.sockets = PageSockets(pg.mode, pg.data, device);
  return pg.sockets != 0;
}

int StdNand::VerifyBlock_Std(ImagePageInfo& win, u32 logical, u32* device) {
  const bool spareExcluded = VerifyBudgetsLoad(logical, false);
  int r = 0;
  for (u32 p = 0; p < m_BlkPages && r == 0; ++p) {
    PageData pg;
    if (!VerifyPageGet(win, logical, p, device, pg)) continue;
    // RestoreSockets pairs only with a RestrictSockets that succeeded; this path leaves without
    // it.
    if (!RestrictSockets(pg.sockets)) continue;
    const u32 words = VerifyWords(pg.words, spareExcluded);
    if (PageReadStart(logical, device, p, ReadForm::kVerify)) {
      r = OP_ADDRESS_FAIL;
    } else if (pg.mode == BadBlockMgr::DATA_GANG) {
      r = PageVerifyGang(logical, p, pg.data[0], words);
    } else if (pg.mode == BadBlockMgr::DATA_PER_SOCKET) {
      r = PageVerifySet(logical, p, pg.data, words);
    }
    RestoreSockets(pg.sockets);
  }
  // The flag is tested first and r last, so the die reset also runs after a failed page, but its
  // own failure never replaces the earlier code.
  if ((m_devparms_p->flags2 & Flags::k2VerifyResetDie) && ResetDie() && r == 0) r = OP_VERIFY_FAIL;
  return r;
}

// Overlaps two pages. While the engine compares page 0 from one buffer, page 1's address and data
// go into the other; then page 0's result is collected and page 1 is started. A result is
// therefore collected at a later page that has data, or after the loop, and pendingPage keeps the
// page it belongs to.
int StdNand::VerifyBlock_SM(ImagePageInfo& win, u32 logical, u32* device) {
  NANDHardwareAPI* hw = m_nand_api_p;
  const bool spareExcluded = VerifyBudgetsLoad(logical, true);
  const u32 count = m_BlkPages / m_VerifyStep;
  int r = 0;
  bool second = false;
  bool pending = false;
  u32 pendingPage = 0;
  for (u32 p = 0; p < count && r == 0; ++p) {
    PageData pg;
    if (!VerifyPageGet(win, logical, p, device, pg)) continue;
    const u32 words = VerifyWords(pg.words, spareExcluded);
    unsigned long address[5];
    GenerateDevAddr(device, p, address);
    hw->SM_SetNandAddr(address, second);
    // The whole page is copied even when the spare area is left out; only the word count given to
    // the compare is shortened.
    if (pg.mode == BadBlockMgr::DATA_GANG) hw->CopyData2BRAM(pg.data[0], second, pg.words * BusWordBytes());
    // Only a page the engine compared has a result; it is collected before
    // this page changes the socket set.
    if (pending) {
      pending = false;
      r = EngineVerifyCollect(logical, pendingPage);
      if (r) break;
    }
    // The buffer is not switched here. Nothing was started from it and no compare is pending any
    // more, so the next page can overwrite it.
    if (!RestrictSockets(pg.sockets)) continue;
    if (pg.mode == BadBlockMgr::DATA_GANG) {
      hw->SM_DataCompareBuff8(words, second, true);
      pending = true;
      pendingPage = p;
    } else if (pg.mode == BadBlockMgr::DATA_PER_SOCKET) {
      // Pages with different data per socket are read and compared over the bus instead of by the
      // engine. The switch mask is lifted for that and set again afterwards, together with the
      // compare mask, for the next engine page.
      hw->SM_ResetSwitchMask();
      if (PageReadStart(logical, device, p, ReadForm::kVerifyUnmasked))
        r = OP_ADDRESS_FAIL;
      else
        r = PageVerifySet(logical, p, pg.data, words);
      CompareMaskSet(m_BusCompMask);
      hw->SM_SetSwitchMask(2, 1);
    }
    second = !second;
    RestoreSockets(pg.sockets);
  }
  // The last compare started has no later page to collect it.
  if (pending) {
    const int last = EngineVerifyCollect(logical, pendingPage);
    if (r == 0) r = last;
  }
  return r;
}

int StdNand::EngineVerifyCollect(u32 logical, u32 page) {
  u16 fail = m_nand_api_p->SM_VerData_GetResult();
  if (fail) fail = ProcessVerifyBitFail(logical, page, fail, nullptr);
  if (!fail) return 0;
  fc_printf("Verify fail, blk %d, page %d\n", static_cast<int>(logical), static_cast<int>(page));
  // A true return from MisCompare lets the verify go on past the failure; false ends the block.
  if (!MisCompare(AlgorithmTypes::VERIFY, static_cast<u8>(fail), DeviceAddrCompute(logical, page), ExpectedGet()))
    return OP_VERIFY_FAIL;
  return 0;
}

// ---- page compares -------------------------------------------------------------------------

int StdNand::PageVerifyGang(u32 block, u32 page, u8* data, u32 words) {
  CompareMaskSet(m_BusCompMask);
  NANDHardwareAPI* hw = m_nand_api_p;
  const int budget = static_cast<int>(m_ErrBitsAllowed);
  // Each entry packs two values: the top 8 bits count bit errors and the low 24 bits give the byte
  // position. 0x03000210 is 3 errors up to byte 528.
  unsigned long over[kSockets] = {};
  u16 mask = 0;
  HostBuffer wide(m_flash_api_p, 0);
  u16* busWords = nullptr;
  // A 16-bit bus needs the page bytes assembled into bus words first, two bytes per word; an 8-bit
  // bus compares the caller's buffer directly.
  if (m_DataWidth == 16) {
    wide.allocate(words * 2);
    if (!wide) Fail(ALG_ERR_ALGORITHM, __LINE__, "No Enough Memory!");
    busWords = reinterpret_cast<u16*>(wide.get());
    BusWordsFill(busWords, data, words);
  }
  if (budget) {
    mask = busWords ? hw->DataCompareBuff16(busWords, words, budget, over)
                    : hw->DataCompareBuff8(data, words, budget, over);
    int counts[kSockets];
    for (int i = 0; i < kSockets; ++i) counts[i] = static_cast<int>(over[i] >> 24);
    // The returned mask is dropped: this call logs and charges the block budget, while pass or
    // fail comes from the mask of the compare itself.
    ProcessVerifyBitFail(block, page, 0, counts);
  } else {
    mask = busWords ? hw->DataCompareBuff16(busWords, words) : hw->DataCompareBuff8(data, words);
  }
  mask &= 0xF;
  if (!mask) return 0;
  if (budget) {
    for (int i = 0; i < kSockets; ++i) {
      if (!(mask & (1u << i))) continue;
      PostFormat("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n", i,
                 static_cast<int>(over[i] >> 24), static_cast<int>(over[i] & 0xFFFFFF), static_cast<int>(block),
                 static_cast<int>(page));
    }
  }
  if (!MisCompare(AlgorithmTypes::VERIFY, static_cast<u8>(mask), DeviceAddrCompute(block, page), ExpectedGet()))
    return OP_VERIFY_FAIL;
  return 0;
}

// Compares word by word, because each socket expects its own data. The expected words go into the
// per-socket registers, one gang read yields the mismatch mask, and only on a mismatch are the
// registers read back to count the differing bits.
int StdNand::PageVerifySet(u32 block, u32 page, u8** data, u32 words) {
  CompareMaskSet(m_BusCompMask);
  const uintptr_t source = m_nand_api_p->CompareSourceRegAddr();
  const u16 width = m_DataWidth == 16 ? 0xFFFF : 0xFF;
  int counts[kSockets] = {};
  u8 reported = 0;
  for (u32 j = 0; j < words; ++j) {
    u16 expected[kSockets];
    for (int i = 0; i < kSockets; ++i) {
      expected[i] = data[i] ? BusWord(data[i], j) : 0;
      bus::write16(m_DutDataReg[i], expected[i]);
    }
    const u16 saved = bus::read16(source);
    // Bit 0x8 is set just for this one read; the saved value returns before the data registers are
    // read or cleared.
    bus::write16(source, static_cast<u16>(saved | 0x8));
    const u16 mask = GangRead() & 0xF;
    bus::write16(source, saved);
    u16 got[kSockets] = {};
    if (mask)
      for (int i = 0; i < kSockets; ++i) got[i] = bus::read16(m_DutDataReg[i]);
    for (int i = 0; i < kSockets; ++i) bus::write16(m_DutDataReg[i], 0);
    if (!mask) continue;
    u8 over = 0;
    for (int i = 0; i < kSockets; ++i) {
      // Once over the page budget a socket is no longer counted. With a budget of 2, one error at
      // word 10 and two at word 40 give 3, so the failure is reported at word 40 and the count
      // stays 3.
      if (!(mask & (1u << i)) || counts[i] > static_cast<int>(m_ErrBitsAllowed)) continue;
      counts[i] += __builtin_popcount(static_cast<unsigned>((expected[i] ^ got[i]) & width));
      const u32 f = static_cast<u32>(counts[i]);
      if (f > m_ErrBitsAllowed || f > m_BlockErrBitsLeft[i]) over |= static_cast<u8>(1u << i);
    }
    // A socket over only its block budget keeps counting, so the sockets already reported are
    // masked out here.
    over &= static_cast<u8>(~reported);
    if (!over) continue;
    reported |= over;
    if (m_ErrBitsAllowed) {
      for (int i = 0; i < kSockets; ++i) {
        if (!(over & (1u << i))) continue;
        PostFormat("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page =#%d\n", i, counts[i],
                   static_cast<int>(j), static_cast<int>(block), static_cast<int>(page));
      }
    }
    if (!MisCompare(AlgorithmTypes::VERIFY, over, DeviceAddrCompute(block, page) + j, 0)) return OP_VERIFY_FAIL;
  }
  // The page's bit errors, charged to the block budgets once.
  ProcessVerifyBitFail(block, page, 0, counts);
  return 0;
}

// ---- read ------------------------------------------------------------------------------------

int StdNand::Read(ImagePageInfo& win) {
  RequireInitialized(__LINE__);
  const u32 first = win.first_sector;
  const u32 end = RangeEnd(win, m_bb_mgr_p->NumBlocksReadGet());
  fc_printf("StdNand::Read()  blk %d to %d\n", static_cast<int>(first), static_cast<int>(end) - 1);
  m_bReadJob = true;
  SwitchToDie(0, nullptr);
  CeLow();
  // Stays 1 if the call leaves it untouched. DUT 1 to 4 becomes socket bit 0 to 3.
  u16 dut = 1;
  theLM_Phapi.ActiveReadDUTGet(&dut);
  const int reader = (dut - 1) & 3;
  int r = ForEachEnabledBlock(kEveryBlock, first, end, [&](u32 l, u32*, u32* device, u32* dies) {
    // No block of the device holds this block on the socket read.
    if (!(OnDeviceSockets(device) & (1u << reader))) return 0;
    return ForEachDie(dies, [&] {
      for (u32 p = 0; p < m_BlkPages; ++p) {
        const u32 words = m_bb_mgr_p->NumWordsReadPerPageGet(l, p);
        u8* dst = nullptr;
        m_bb_mgr_p->PageDataGetRead(l, p, dst, win);
        // No destination means that the page is not wanted, so the device is not read at all.
        if (!dst) continue;
        if (PageReadStart(l, device, p, ReadForm::kVerifyUnmasked)) return FailureCode(true, OP_READ_FAIL);
        SinglePortRead(dst, words);
      }
      return 0;
    });
  });
  // OTP is read only after all blocks succeeded, and the new image is announced only if the
  // closing reset succeeded too.
  if (r == 0 && m_otp_info_p) r = ReadOTP(win);
  if (ResetDevice()) r = OP_READ_FAIL;
  if (r == 0) {
    m_bb_mgr_p->NewImageDataNotify();
    FreePageScanReset();
  }
  return r;
}

// dst needs two bytes per word on a 16-bit bus and one on an 8-bit bus. Wide words are stored high
// byte first: 0x1234 becomes 0x12, 0x34.
void StdNand::SinglePortRead(u8* dst, u32 words) {
  const uintptr_t port = m_nand_api_p->SinglePortAddr();
  const bool wide = m_DataWidth == 16;
  u16 got[kPortBurstWords];
  for (u32 j = 0; j < words; j += kPortBurstWords) {
    // The last burst is cut to what remains: 1056 words are read as 512, 512 and 32.
    const u32 n = words - j < kPortBurstWords ? words - j : kPortBurstWords;
    bus::readRep16(port, got, n);
    for (u32 k = 0; k < n; ++k) {
      if (wide) {
        *dst++ = static_cast<u8>(got[k] >> 8);
        *dst++ = static_cast<u8>(got[k]);
      } else {
        *dst++ = static_cast<u8>(got[k]);
      }
    }
  }
}

// ---- read set-up -----------------------------------------------------------------------------

int StdNand::PageReadStart(u32 block, u32* device, u32 page, ReadForm form) {
  // Small-page devices need no confirm command, so the setup ends with the address.
  if (!LargePage())
    return BlkAddSet(Cmd::kRead, true, block, device, page, m_read_timeout, false) ? kReadSetupAddressFailed : 0;
  // The confirm must follow the address without delay on some devices.
  const bool masked = form == ReadForm::kVerify && (m_devparms_p->flags3 & Flags::k3ReadIrqMasked);
  const u32 state = masked ? bus::irqMask() : 0;
  const int setup = BlkAddSet(Cmd::kRead, false, block, device, page, m_read_timeout, false);
  if (setup == 0) Command(Cmd::kReadConfirm);
  // Interrupts come back before the failure return and before the busy wait, so they are off only
  // for the address and confirm cycles.
  if (masked) bus::irqRestore(state);
  if (setup) return kReadSetupAddressFailed;
  if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::READ, DeviceAddrCompute(block, page), true))
    return kReadSetupBusyFailed;
  // A NAND polled through its status register keeps putting out status until a read command
  // returns it to data output.
  Command(Cmd::kRead);
  if (form != ReadForm::kBlankCheck && (m_devparms_p->flags1 & Flags::k1ReadConfirmAgain)) Command(Cmd::kReadConfirm);
  Spin(10);
  return 0;
}
