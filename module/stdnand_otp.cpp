// StdNand: the OTP area. A device whose description carries an OTP table
// has sectors that are reached by the table's entry command bytes and then
// read or programmed like pages; each OTP sector is one host sector, so the
// host enables, supplies and receives OTP data like any other sector.
//
// Sequence per sector and die: reset, entry bytes, 0x00 or 0x80, the address
// with the sector's column, data (program) or the read confirm, then a fixed
// 5 ms wait in place of a busy poll; after it the data phase (a program's
// status is read, so that a failed OTP program is reported). The caller
// resets the device afterwards, which leaves OTP mode.
#include <cstdio>

#include "LM_Phapi.h"
#include "stdnand.h"
#include "stdnand_ops.h"

namespace {

constexpr u32 kFirstReadWait = 50000;
constexpr u32 kOtpWaitMs = 5;
constexpr u8 kOtpSendReadConfirm = 0x1;
constexpr u8 kOtpSendProgConfirm = 0x2;

}  // namespace

bool StdNand::HostSectorWords(u32 sector, u64& first, u64& words) const {
  first = 0;
  words = 0;
  if (m_devsectors_p) {
    if (sector >= m_devparms_p->num_sectors) return false;
    first = m_devsectors_p[sector].start_w;
    words = static_cast<u64>(m_devsectors_p[sector].end_w) - m_devsectors_p[sector].start_w + 1;
    return true;
  }
  u64 index = 0;
  for (const DEVSECTORGROUPS* g = m_devsectorgroups_p; g && g->sector_count && g->sector_size_w; ++g) {
    if (sector < index + g->sector_count) {
      first = g->start_w + (sector - index) * g->sector_size_w;
      words = g->sector_size_w;
      return true;
    }
    index += g->sector_count;
  }
  return false;
}

bool StdNand::OtpSelected(const NAND_OTP_Info::Sector& s, const ImagePageInfo* win) {
  const bool enabled = m_flash_api_p->SectorEnableGet(1, s.host_sector);
  if (!win) return enabled || m_bForceOTPBlankCheck;
  const u64 end = static_cast<u64>(win->first_sector) + win->num_sectors;
  return enabled && win->first_sector <= s.host_sector && s.host_sector < end;
}

// The sector's bytes in the window; the whole sector must lie inside it.
u8* StdNand::OtpImage(const NAND_OTP_Info::Sector& s, ImagePageInfo& win, u32 words) {
  u64 first = 0, winFirst = 0, unused = 0;
  HostSectorWords(s.host_sector, first, unused);
  HostSectorWords(win.first_sector, winFirst, unused);
  const u64 bytes = static_cast<u64>(words) * (m_DataWidth / 8);
  const uintptr_t beg = reinterpret_cast<uintptr_t>(win.beg_data_p);
  const uintptr_t end = reinterpret_cast<uintptr_t>(win.end_data_p);
  if (!win.beg_data_p || end < beg || first < winFirst) Fail(ALG_ERR_DEVICE, __LINE__, nullptr);
  const u64 at = (first - winFirst) * m_DataWidth / 8;
  const u64 windowBytes = static_cast<u64>(end - beg) + 1;
  if (at > windowBytes || bytes > windowBytes - at) Fail(ALG_ERR_DEVICE, __LINE__, nullptr);
  return win.beg_data_p + at;
}

// One sector's access on the selected die, up to its data phase: 0 = done,
// 1 = the reset before it failed.
int StdNand::OtpAccess(const NAND_OTP_Info::Sector& s, const u32* device, bool program, const u8* data,
                       u32 words, bool firstRead) {
  const NAND_OTP_Info* otp = m_otp_info_p;
  CeLow();
  if (ResetDie()) return 1;
  if (firstRead) m_flash_api_p->DelayUs(kFirstReadWait);
  CeLow();
  for (u32 k = 0; k < otp->entry_len && k < sizeof otp->entry_cmds; ++k) Command(otp->entry_cmds[k]);
  Command(program ? Cmd::kProgram : Cmd::kRead);
  if (m_devparms_p->flags1 & Flags::k1CePulseAfterCmd) {
    CeHigh();
    CeLow();
  }
  AddressCycles(device, s.page, s.column, false);
  if (program) {
    PageProgramGang(const_cast<u8*>(data), words);
    if (otp->flags & kOtpSendProgConfirm) Command(otp->prog_confirm);
  } else if (otp->flags & kOtpSendReadConfirm) {
    Command(otp->read_confirm);
  }
  CeLow();
  m_flash_api_p->DelayMs(kOtpWaitMs);
  return 0;
}

int StdNand::OtpRun(OtpOp op, ImagePageInfo* win) {
  const NAND_OTP_Info* otp = m_otp_info_p;
  if (!otp || !otp->sectors) return 0;
  const bool program = op == OtpOp::kProgram;
  const int resetFail = program ? OP_PROGRAM_FAIL : OP_READ_FAIL;
  int r = 0;
  for (s32 i = 0; i < otp->sector_count && r == 0; ++i) {
    const NAND_OTP_Info::Sector& s = otp->sectors[i];
    if (!OtpSelected(s, op == OtpOp::kBlankCheck ? nullptr : win)) continue;
    if (op == OtpOp::kProgram) fc_printf("StdNand::ProgramOTP() sector #%d\n", static_cast<int>(i));
    if (op == OtpOp::kRead) fc_printf("StdNand::ReadOTP() sector #%d\n", static_cast<int>(i));
    u64 first = 0, sectorWords = 0;
    HostSectorWords(s.host_sector, first, sectorWords);
    const u32 words = static_cast<u32>(sectorWords);
    u8* image = win && op != OtpOp::kBlankCheck ? OtpImage(s, *win, words) : nullptr;

    u32 device[kSockets], dies[kSockets];
    BlockNumTranslate(s.logical_block, nullptr, device, dies);
    const u32 address = DeviceAddrCompute(device[0], s.page) + s.column;
    r = ForEachDie(dies, [&]() -> int {
      if (OtpAccess(s, device, program, image, words, op == OtpOp::kRead && i == 0)) return resetFail;
      switch (op) {
        case OtpOp::kBlankCheck:
          return FailureCode(!GangWordsCompare(AlgorithmTypes::BLANKCHECK, nullptr, words, address), OP_BLANK_FAIL);
        case OtpOp::kVerify:
          return FailureCode(!GangWordsCompare(AlgorithmTypes::VERIFY, image, words, address), OP_VERIFY_FAIL);
        case OtpOp::kRead:
          SinglePortRead(image, words);
          return 0;
        case OtpOp::kProgram:
          // The fixed wait has let the program finish; its status tells
          // whether it did.
          return ProgStatusReport(address);
      }
      return 0;
    });
  }
  return r;
}

int StdNand::BlankCheckOTP() {
  const int r = OtpRun(OtpOp::kBlankCheck, nullptr);
  fc_printf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
  return r;
}

int StdNand::ProgramOTP(ImagePageInfo& win) { return OtpRun(OtpOp::kProgram, &win); }
int StdNand::VerifyOTP(ImagePageInfo& win) { return OtpRun(OtpOp::kVerify, &win); }
int StdNand::ReadOTP(ImagePageInfo& win) { return OtpRun(OtpOp::kRead, &win); }
