// StdNand: writes to bad blocks at the first program after a power-up, one
// socket at a time and only on the sockets where the block is bad:
//  - new bad blocks of the scheme get the scheme's mark page (m_PageBuf) on
//    pages 0 .. m_MarkPage - 1, unless the power-up scan found them marked;
//  - "Fill bad block with zero" (or the scheme's wish): pages 0 and 1 of
//    every bad block are programmed with 0x00, after an erase when the
//    scheme asks for one;
//  - scheme 0x58 (large-page devices): every page of every bad block gets
//    0xFF with 0x00 at byte 5 of each 16-byte spare segment (spare bytes 5,
//    21, 37 and 53).
#include <cstring>

#include "LM_Phapi.h"
#include "stdnand.h"
#include "stdnand_ops.h"

namespace {

// Byte 5 of each 16-byte segment of the spare area, and the main words the
// mark needs.
constexpr u32 kEveryPageMarkBytes[] = {5, 21, 37, 53};
constexpr u32 kEveryPageMarkMainWords = 2048;

}  // namespace

void StdNand::WriteNewBadBlocks() {
  fc_printf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
  if (ResetDevice()) Fail(ALG_ERR_ALGORITHM, __LINE__, "Unknown error calling ResetDie");
  const u16 active = ActiveDUTMaskGet();
  u32 markPages = m_MarkPage > 0 ? static_cast<u32>(m_MarkPage) : 0;
  if (markPages > m_BlkPages) markPages = m_BlkPages;
  for (int i = 0; i < kSockets; ++i) {
    if (!(active & (1u << i)) || !m_NewBadList[i]) continue;
    for (int n = 0; n < m_NewBadCnt[i]; ++n) {
      const u32 b = m_NewBadList[i][n];
      if (b >= m_DevBlocks) continue;
      if (m_ScanTableCopy && (m_ScanTableCopy[b] & (1u << i))) continue;
      fc_printf("DUT%d-%d, ", i, static_cast<int>(b));
      u32 device[kSockets], dies[kSockets];
      BlockNumTranslate(b, nullptr, device, dies);
      ForEachDie(dies, [&] {
        for (u32 p = 0; p < markPages; ++p) {
          bool switched[kSockets];
          CeHigh();
          DisableAllDutsExcept(i, switched);
          CeLow();
          if (!BlkAddSet(Cmd::kProgram, false, b, device, p, m_devparms_p->prog_timeout, false)) {
            PageProgramGang(m_PageBuf, m_PageWords);
            Command(Cmd::kProgramConfirm);
            Spin(10);
            BusyWait(static_cast<int>(m_devparms_p->prog_timeout), AlgorithmTypes::PROGRAM, DeviceAddrCompute(b, p),
                     true);
          }
          CeHigh();
          EnableDutsExcept(i, switched);
          CeLow();
        }
        return 0;
      });
    }
  }
  if (ResetDevice()) Fail(ALG_ERR_ALGORITHM, __LINE__, "Unknown error calling ResetDie");
}

void StdNand::FillBadBlock() {
  HostBuffer zeros(m_flash_api_p, m_PageBytes);
  if (!zeros) Fail(ALG_ERR_ALGORITHM, __LINE__, "No Enough Memory!");
  std::memset(zeros.get(), 0x00, m_PageBytes);
  const bool erase = m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros() == 1;
  for (u32 d = 0; d < Dies(); ++d) {
    SwitchToDie(d, nullptr);
    for (u32 b = DieFirst(d); b <= DieLast(d); ++b) {
      const u8 bad = static_cast<u8>(m_PrimaryBadBlockInfo_p[b] & 0xF);
      if (!bad) continue;
      u32 device[kSockets];
      BlockNumTranslate(b, nullptr, device, nullptr);
      // The erase goes to the sockets where the block is bad: on the others
      // it holds data. Its status means nothing, but the fill must wait for it.
      if (erase && RestrictSockets(bad)) {
        BlkAddSet(Cmd::kEraseSetup, false, b, device, 0, m_read_timeout, true);
        Command(Cmd::kEraseConfirm);
        Spin(100);
        BusyWait(static_cast<int>(m_devparms_p->erase_timeout), AlgorithmTypes::ERASE, DeviceAddrCompute(b, 0), true);
        RestoreSockets(bad);
      }
      for (int i = 0; i < kSockets; ++i) {
        if (!IsBlockBad(static_cast<u32>(i), b)) continue;
        for (u32 page = 0; page < 2; ++page) {
          PageProgramDut(i, b, device, page, zeros.get(), m_PageWords);
          CeHigh();
          CeLow();
        }
      }
    }
  }
}

void StdNand::MarkBadBlock() {
  if (m_MainWords != kEveryPageMarkMainWords)
    Fail(ALG_ERR_SETUP, __LINE__, "MarkBadBlock() can only run with large page device!");
  HostBuffer mark(m_flash_api_p, m_PageBytes);
  if (!mark) Fail(ALG_ERR_ALGORITHM, __LINE__, "No Enough Memory!");
  std::memset(mark.get(), 0xFF, m_PageBytes);
  // The offsets count from the end of the main area in bytes, whatever the
  // bus width.
  const u32 spare = m_MainWords * BusWordBytes();
  for (u32 at : kEveryPageMarkBytes)
    if (spare + at < m_PageBytes) mark.get()[spare + at] = 0x00;
  for (u32 d = 0; d < Dies(); ++d) {
    SwitchToDie(d, nullptr);
    for (u32 b = DieFirst(d); b <= DieLast(d); ++b) {
      if (!(m_PrimaryBadBlockInfo_p[b] & 0xF)) continue;
      u32 device[kSockets];
      BlockNumTranslate(b, nullptr, device, nullptr);
      for (int i = 0; i < kSockets; ++i) {
        if (!IsBlockBad(static_cast<u32>(i), b)) continue;
        for (u32 p = 0; p < m_BlkPages; ++p) PageProgramDut(i, b, device, p, mark.get(), m_PageWords);
        CeLow();
      }
    }
  }
  ResetDevice();
  CeLow();
}
