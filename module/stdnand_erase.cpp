// StdNand: erase (the whole device, or along the scheme's block map) and
// blank check (word by word through the gang port, or page by page against
// an all-0xFF page in the engine's block RAM).
//
// Every command and address cycle reaches all active sockets; a socket that
// fails is reported and the operation goes on with the others. Erase and
// blank check leave the first die selected and every socket they switched
// off for a block switched on again.
#include <cstring>

#include "LM_Phapi.h"
#include "stdnand.h"
#include "stdnand_ops.h"

// ---- erase -------------------------------------------------------------------------

int StdNand::Erase() {
  RequireInitialized(__LINE__);
  SwitchToDie(0, nullptr);
  // Whatever the engine compared while programming no longer describes the devices.
  m_FirstOpFlags |= kEngineVerifiedStale;
  if ((m_devparms_p->flags3 & Flags::k3EraseAlongMap) || m_bb_mgr_p->NeedBBMStyleErase()) return EraseUsingBBM();
  return EraseFullDevice();
}

int StdNand::EraseFullDevice() {
  const u32 n = m_bb_mgr_p->NumBlocksProgGet();
  CeHigh();
  int r = 0;
  for (u32 d = 0; d < Dies() && r == 0; ++d) {
    SwitchToDie(d, nullptr);
    for (u32 b = DieFirst(d); b <= DieLast(d) && r == 0; ++b) {
      // Blocks past the scheme's range carry no image: always erased.
      if (b < n && !m_flash_api_p->SectorEnableGet(0, HostSector(b))) continue;
      if (m_flash_api_p->SysEvtChk()) {
        r = OP_STOPPED;
        break;
      }
      bool switched[kSockets] = {};
      bool anySwitched = false;
      if (m_BBHandlingType != 0) {
        for (int i = 0; i < kSockets; ++i) {
          const u32 socket = static_cast<u32>(4 - i);
          if (IsBlockBad(static_cast<u32>(i), b) && m_flash_api_p->SocketStateGet(static_cast<u16>(socket)) == 1) {
            m_flash_api_p->SocketStateSet(4, socket);
            switched[i] = anySwitched = true;
          }
        }
      }
      u32 device[kSockets];
      BlockNumTranslate(b, nullptr, device, nullptr);
      if (EraseBlock(b, device, nullptr) != 0 && !anySwitched) r = OP_ERASE_FAIL;
      for (int i = 0; i < kSockets; ++i)
        if (switched[i]) m_flash_api_p->SocketStateSet(1, static_cast<u32>(4 - i));
    }
  }
  if ((m_devparms_p->flags2 & Flags::k2ResetOnceAfterErase) && ResetDevice()) r = OP_ERASE_FAIL;
  SwitchToDie(0, nullptr);
  return r;
}

int StdNand::EraseUsingBBM() {
  const u32 n = m_bb_mgr_p->NumBlocksProgGet();
  CeLow();
  int r = ForEachEnabledBlock(0, 0, n, [&](u32 l, u32* physical, u32* device, u32* dies) {
    const u8 on = OnDeviceSockets(device);
    if (!RestrictSockets(on)) return 0;
    const int rb = ForEachDie(dies, [&] { return FailureCode(EraseBlock(l, device, physical) != 0, OP_ERASE_FAIL); });
    RestoreSockets(on);
    return rb;
  });
  if ((m_devparms_p->flags2 & Flags::k2ResetOnceAfterErase) && ResetDevice()) r = OP_ERASE_FAIL;
  // Die selection switched sockets off; the first die with all of them is
  // what the next operation expects.
  SwitchToDie(0, nullptr);
  return r;
}

int StdNand::EraseBlock(u32 logical, u32* device, u32*) {
  CeHigh();
  CeLow();
  if (BlkAddSet(Cmd::kEraseSetup, false, logical, device, 0, m_read_timeout, true)) return OP_ERASE_FAIL;
  Command(Cmd::kEraseConfirm);
  Spin(10);
  Command(Cmd::kStatus);
  const u16 expected = StatusExpected();
  CompareSet(expected, StatusCompareMask());
  // A busy socket and a failed one look alike until the polls are used up.
  const u16 m = StatusPoll(static_cast<int>(m_devparms_p->erase_timeout), 100, false);
  if (m && !MisCompare(AlgorithmTypes::ERASE, static_cast<u8>(m), DeviceAddrCompute(logical, 0), expected))
    return OP_ERASE_FAIL;
  if (!(m_devparms_p->flags2 & Flags::k2ResetOnceAfterErase) && ResetDie()) return OP_ERASE_FAIL;
  return 0;
}

// ---- blank check ---------------------------------------------------------------------

u8 StdNand::CheckDutlife(BadBlockMgr::DATA_MODE_E mode, u8** data) {
  if (mode == BadBlockMgr::DATA_GANG) return data[0] ? 0xFF : 0;
  if (mode != BadBlockMgr::DATA_PER_SOCKET) return 0xFF;
  u8 missing = 0;
  for (int i = 0; i < kSockets; ++i)
    if (!data[i]) missing |= static_cast<u8>(1u << i);
  if (missing == 0) return 0xFF;
  if (missing == 0xF) return 0;
  const u8 active = static_cast<u8>(ActiveDUTMaskGet() & 0xF);
  const u8 m = static_cast<u8>(active & ~missing);
  return m == active ? 0xFF : m;
}

int StdNand::BlankCheck() {
  RequireInitialized(__LINE__);
  SwitchToDie(0, nullptr);
  const bool standard = (m_devparms_p->flags3 & Flags::k3StandardMode) || !m_nand_api_p->SpeedUpInstalled();
  int r = standard ? BlankCheck_Std() : BlankCheck_SM();
  if (r) return r;
  if (m_otp_info_p) {
    r = BlankCheckOTP();
    if (r) return r;
  }
  if (ResetDevice()) return OP_BLANK_FAIL;
  return 0;
}

// The window through which a scheme that disturbs the blank check names the
// sockets it gives data in a block. Its buffer holds two pages of 0xFF.
class StdNand::BlankCheckWindow {
 public:
  BlankCheckWindow(StdNand& nand) : nand_(nand), buf_(nand.m_flash_api_p, 0) {
    if (!nand.m_bb_mgr_p->BBMDisturbBlankCheck()) return;
    const u32 bytes = 2 * nand.m_PageBytes;
    buf_.allocate(bytes);
    if (!buf_) nand.Fail(ALG_ERR_ALGORITHM, __LINE__, "No Enough Memory!");
    std::memset(buf_.get(), 0xFF, bytes);
    std::memset(&win_, 0, sizeof win_);
    win_.beg_data_p = buf_.get();
    win_.end_data_p = buf_.get() + bytes - 1;
    win_.num_sectors = 1;
    win_.stream_offset = ImagePageInfo::kStreamOffsetFromWindow;
  }

  // The sockets the scheme gives data in block b: 0xF all, 0 none.
  u8 Sockets(u32 b) {
    if (!buf_) return 0xF;
    win_.first_sector = b;
    win_.win_offset_lo = b * nand_.m_BlkPages * nand_.m_PageBytes;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_GANG;
    u8* data[kSockets] = {};
    nand_.m_bb_mgr_p->PageDataGet(b, 0, mode, data, win_);
    return static_cast<u8>(nand_.CheckDutlife(mode, data) & 0xF);
  }

 private:
  StdNand& nand_;
  HostBuffer buf_;
  ImagePageInfo win_ = {};
};

int StdNand::BlankCheck_Std() {
  BlankCheckWindow window(*this);
  const u32 n = m_bb_mgr_p->NumBlocksProgGet();
  SwitchToDie(0, nullptr);
  CeLow();
  const int r = ForEachEnabledBlock(1, 0, n, [&](u32 b, u32*, u32* device, u32* dies) {
    const u8 m = static_cast<u8>(window.Sockets(b) & OnDeviceSockets(device));
    if (!RestrictSockets(m)) return 0;
    const int rb = ForEachDie(dies, [&] {
      for (u32 p = 0; p < m_BlkPages; ++p) {
        if (PageReadStart(b, device, p, ReadForm::kBlankCheck) ||
            !GangWordsCompare(AlgorithmTypes::BLANKCHECK, nullptr, m_PageWords, DeviceAddrCompute(b, p)))
          return FailureCode(true, OP_BLANK_FAIL);
      }
      return 0;
    });
    RestoreSockets(m);
    return rb;
  });
  return r;
}

int StdNand::BlankCheck_SM() {
  const u32 n = m_bb_mgr_p->NumBlocksProgGet();
  BlankCheckWindow window(*this);
  const u32 count = m_BlkPages / m_VerifyStep;
  if (count != m_BlkPages)
    fc_printf("StdNand::BlankCheck_SM() - Checking %d device pages per device block\n", static_cast<int>(count));
  int r = 0;
  if (ResetDevice()) r = OP_BLANK_FAIL;
  if (m_flash_api_p->SysEvtChk()) r = OP_STOPPED;
  if (r) return r;

  NANDHardwareAPI* hw = m_nand_api_p;
  EngineTakeOver(true);
  hw->SM_SetSwitchMask(2, 1);
  {
    HostBuffer blank(m_flash_api_p, m_PageBytes + 10);
    if (!blank) Fail(ALG_ERR_ALGORITHM, __LINE__, "No Enough Memory!");
    std::memset(blank.get(), 0xFF, m_PageBytes + 10);
    hw->CopyData2BRAM(blank.get(), false, m_PageBytes);
  }
  // The set-up once more, without the bus read: the engine owns the bus now.
  EngineTakeOver(false);
  hw->SM_SetSwitchMask(2, 1);

  r = ForEachEnabledBlock(1, 0, n, [&](u32 b, u32*, u32* device, u32* dies) {
    const u8 m = static_cast<u8>(window.Sockets(b) & OnDeviceSockets(device));
    if (!RestrictSockets(m)) return 0;
    const int rb = ForEachDie(dies, [&] {
      for (u32 p = 0; p < count; ++p) {
        unsigned long words[5];
        GenerateDevAddr(device, p, words);
        hw->SM_SetNandAddr(words, false);
        hw->SM_DataCompareBuff8(m_PageWords, false, true);
        const u8 fail = hw->SM_VerData_GetResult();
        if (!fail) continue;
        fc_printf("BlankCheck fail, blk %d, page %d\n", static_cast<int>(b), static_cast<int>(p));
        if (!MisCompare(AlgorithmTypes::BLANKCHECK, fail, DeviceAddrCompute(b, p), 0xFFFF))
          return FailureCode(true, OP_BLANK_FAIL);
      }
      return 0;
    });
    RestoreSockets(m);
    return rb;
  });
  hw->SM_ResetSwitchMask();
  if (ResetDevice()) r = OP_BLANK_FAIL;
  return r;
}
