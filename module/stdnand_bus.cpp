// StdNand: block translation, die selection, socket switching, address
// set-up, status polling, resets, per-socket failure reports and the ID
// checks. Everything runs in gang mode: one command or data cycle reaches all
// active sockets; address cycles carry each socket's own byte; a gang-port
// read returns the mask of the sockets whose word differs from the expected
// value under the compare mask.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "board/bus.h"
#include "stdnand.h"

// ---- bus cycles ------------------------------------------------------------------

void StdNand::Command(u8 command) {
  // The byte counts as a command only while CLE is high, so CLE drops again before any address or
  // data cycle follows.
  m_nand_api_p->SetCLE(true);
  bus::write16(m_gang_addr1, command);
  m_nand_api_p->SetCLE(false);
}

void StdNand::AddressByte(u8 value) {
  m_nand_api_p->SetALE(true);
  bus::write16(m_gang_addr1, value);
  m_nand_api_p->SetALE(false);
}

// Zero means every active socket matched. The answer depends on what the expected and compare-mask
// registers hold, and BusyWait overwrites both.
u16 StdNand::GangRead() { return bus::read16(m_gang_addr1); }
void StdNand::ExpectedSet(u16 expected) { bus::write16(m_cmp_data_reg, expected); }
void StdNand::CompareMaskSet(u16 mask) { bus::write16(m_cmp_mask_reg, mask); }
u16 StdNand::CompareMaskGet() { return bus::read16(m_cmp_mask_reg); }

void StdNand::CompareSet(u16 expected, u16 mask) {
  ExpectedSet(expected);
  CompareMaskSet(mask);
}

// Both CE helpers act on m_pinCE, which SwitchToDie changes, so they reach only the die selected
// last.
void StdNand::CeLow() { m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_LOW); }
void StdNand::CeHigh() { m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), PIN_HIGH); }

void StdNand::Spin(u32 passes) {
  // The volatile counter keeps the compiler from dropping the empty loop. Passes are not a unit of
  // time.
  for (volatile u32 i = 0; i < passes; i = i + 1) {
  }
}

void StdNand::AddressCycles(const u32* device, u32 page, u32 column, bool rowOnly) {
  // Per socket: column bytes, then the row from bit 0 up.
  u8 bytes[kSockets][6] = {};
  const u32 columns = ColumnCyclesOfStyle();
  for (int k = 0; k < kSockets; ++k) {
    // With 64 pages per block, device block 3 and page 5 give row 197, sent low byte first.
    const u32 row = device[k] * m_BlkPages + (page & 0xFFFF);
    bytes[k][0] = static_cast<u8>(column);
    if (columns == 2) bytes[k][1] = static_cast<u8>(column >> 8);
    // Four row bytes are prepared whatever the device takes, and the cycle count below decides how
    // many go out. Two column bytes and five cycles send row bytes 0 to 2.
    for (u32 i = 0; i < 4; ++i) bytes[k][columns + i] = static_cast<u8>(row >> (8 * i));
  }
  const u32 cycles = AddressCyclesOfStyle();
  const bool masked = (m_devparms_p->flags1 & Flags::k1AddrIrqMasked) != 0;
  // A row-only address, as erase uses, skips the column bytes by starting at the first row byte.
  for (u32 c = rowOnly ? columns : 0; c < cycles; ++c) {
    unsigned short lanes[kSockets];
    for (int k = 0; k < kSockets; ++k) lanes[k] = bytes[k][c];
    if (masked) {
      // Interrupts are masked for one address cycle at a time and put back to their earlier state,
      // so they can still run between cycles.
      const u32 state = bus::irqMask();
      m_nand_api_p->AddrWriteSet(lanes);
      bus::irqRestore(state);
    } else {
      m_nand_api_p->AddrWriteSet(lanes);
    }
  }
}

// ---- translation and die selection ------------------------------------------------

int StdNand::BlockNumTranslate(u32 logical, u32* physical, u32* device, u32* die) {
  const bool inRange = logical < m_bb_mgr_p->NumBlocksProgGet() || logical < m_bb_mgr_p->NumBlocksReadGet();
  for (int k = 0; k < kSockets; ++k) {
    // For a logical block outside both ranges the physical array is an input: the caller must have
    // filled it.
    if (physical && !inRange) {
      device[k] = physical[k];
    } else {
      if (physical) physical[k] = logical;
      device[k] = logical;
    }
    // This default also stays for a socket that ends up with kNoDeviceBlock, so die 0 alone does
    // not show that the block exists.
    if (die) die[k] = 0;
  }
  if (physical && inRange) m_bb_mgr_p->BlockNumTranslate(logical, physical);
  const bool relative = (m_devparms_p->flags3 & Flags::k3DieRelativeBlocks) != 0;
  const u32 dies = Dies();
  for (int k = 0; k < kSockets; ++k) {
    // Without a physical array the scheme's translation is skipped and the number is taken
    // literally, as the bad-block writers need.
    const u32 block = physical ? physical[k] : logical;
    // A block past the device's end (a scheme's "none" included) has no
    // device block: the operations leave that socket out.
    if (block >= m_DevBlocks) {
      device[k] = kNoDeviceBlock;
      continue;
    }
    for (u32 d = 0; d < dies; ++d) {
      if (DieFirst(d) <= block && block <= DieLast(d)) {
        if (die) die[k] = d;
        // If die 1 covers blocks 1024 to 2047, block 1030 becomes device block 6 with relative
        // numbering and stays 1030 without it.
        device[k] = relative ? block - DieFirst(d) : block;
        break;
      }
    }
  }
  return 1;
}

// Selects a die on all sockets, or only on those whose dieIndexes entry names it. False means no
// socket is left on; m_pinCE and dev_id then keep their old values. With a single die nothing is
// touched, not even CE.
bool StdNand::SwitchToDie(u32 die, const u32* dieIndexes) {
  if (Dies() == 1) return true;
  // The old die's CE must go high before m_pinCE changes, or two dies would stay selected
  // together.
  CeHigh();
  u32 mask = 0xFF;
  if (dieIndexes) {
    // Indexes {0, 1, 1, 0} with die 1 give mask 0x6.
    mask = 0;
    for (int k = 0; k < kSockets; ++k)
      if (dieIndexes[k] == die) mask |= 1u << k;
  }
  if (!SetDutsState(mask)) return false;
  m_pinCE = m_DieInfo_p[die].pin_ce;
  CeLow();
  // The ID checks compare with dev_id, so it has to follow the selected die.
  m_devparms_p->dev_id = static_cast<u16>(m_DieInfo_p[die].dev_id);
  return true;
}

bool StdNand::CheckDieExist(u32 die, const u32* dieIndexes) {
  if (Dies() == 1 || !dieIndexes) return true;
  for (int k = 0; k < kSockets; ++k)
    if (dieIndexes[k] == die) return true;
  return false;
}

bool StdNand::SetDutsState(u32 mask) {
  if (m_devparms_p->flags2 & Flags::k2DriveFFBeforeSocketChange) bus::write16(m_gang_addr1, 0xFF);
  const u32 active = ActiveDUTMaskGet() & 0xFF;
  int count = 0;
  for (int i = 0; i < kSockets; ++i)
    if (active & (1u << i)) ++count;
  for (int i = 0; i < kSockets; ++i) {
    const u32 bit = 1u << i;
    // Socket numbers run against the bit order: bit 0 is socket 4 and bit 3 is socket 1.
    const u32 socket = static_cast<u32>(4 - i);
    // Only sockets recorded in m_DisabledDuts are switched back on. One that is inactive for
    // another reason stays off even if the mask names it.
    if ((mask & bit) && !(active & bit) && (m_DisabledDuts & bit)) {
      m_flash_api_p->SocketStateSet(1, socket);
      m_DisabledDuts &= ~bit;
      ++count;
      if (m_bLegacyAdapter) CeLow();
    } else if (!(mask & bit) && (active & bit)) {
      m_flash_api_p->SocketStateSet(4, socket);
      m_DisabledDuts |= bit;
      --count;
      if (m_bLegacyAdapter) {
        CeHigh();
        CeLow();
      }
    }
  }
  // From active 0xF, mask 0x6 switches off bits 0 and 3 and leaves a count of 2.
  return count > 0;
}

void StdNand::EnableDutsExcept(int n, bool* flags) {
  // Socket n is skipped even when flagged, and m_DisabledDuts is not updated here.
  for (int i = 0; i < kSockets; ++i)
    if (i != n && flags[i]) m_flash_api_p->SocketStateSet(1, static_cast<u32>(4 - i));
}

void StdNand::GetDutsValue(u16* out) {
  for (int i = 0; i < kSockets; ++i) out[i] = bus::read16(m_DutDataReg[i]);
}

// ---- address set-up, status, resets ----------------------------------------------------

int StdNand::BlkAddSet(u8 command, bool repeat, u32 logical, u32* device, u32 page, u32 timeout, bool rowOnly) {
  const u32 address = DeviceAddrCompute(logical, page);
  // A result of 1 here and below means no socket is left to work on. Sockets that timed out while
  // others remain do not stop the sequence.
  if (BusyWait(static_cast<int>(timeout), AlgorithmTypes::READ, address, true)) return 1;
  if ((m_bResetBeforeProgram && command == Cmd::kProgram) ||
      (m_bResetBeforeRead && (command == Cmd::kRead || command == Cmd::kReadConfirm))) {
    CeHigh();
    CeLow();
    Command(Cmd::kReset);
    if (BusyWait(static_cast<int>(m_busy_timeout), AlgorithmTypes::READ, 0, true)) return 1;
  }
  // Higher styles send neither the command nor the address here, but the waits and the repeat
  // still apply.
  if (m_AleStyle <= 7) {
    Command(command);
    if (m_devparms_p->flags1 & Flags::k1CePulseAfterCmd) {
      CeHigh();
      CeLow();
    }
    AddressCycles(device, page, 0, rowOnly);
  }
  if (repeat) {
    // Polling leaves the chip in status output, so the command is sent once more after the wait.
    if (BusyWait(static_cast<int>(timeout), AlgorithmTypes::READ, address, true)) return 1;
    Command(command);
  }
  return 0;
}

int StdNand::BlkAddSet(u8 command, bool repeat, u32 logical, u32 page, u32 timeout, bool rowOnly) {
  u32 physical[kSockets];
  u32 device[kSockets];
  BlockNumTranslate(logical, physical, device, nullptr);
  return BlkAddSet(command, repeat, logical, device, page, timeout, rowOnly);
}

int StdNand::BusyWait(int count, AlgorithmTypes::DEV_OP_E op, u32 address, bool report) {
  // A ready mask of 0x40 gives expected 0x40 and compare mask 0xFFBF: only the ready bit counts,
  // and a socket differs until it is set.
  CompareSet(m_ReadyBitMask, static_cast<u16>(~m_ReadyBitMask));
  Command(Cmd::kStatus);
  const u16 busy = StatusPoll(count, 10, (m_devparms_p->flags3 & Flags::k3DummyIdStatus) != 0);
  // Without report a timeout also returns 0, so such a caller cannot tell it from ready.
  if (busy && report && !MisCompare(op, static_cast<u8>(busy), address, 0)) return 1;
  return 0;
}

int StdNand::ResetDie() {
  CeHigh();
  CeLow();
  Command(Cmd::kReset);
  if (BusyWait(static_cast<int>(m_busy_timeout), AlgorithmTypes::READ, 0, true)) return 1;
  u32 device[kSockets] = {0, 0, 0, 0};
  // The reset is followed by a read set-up at device block 0, page 0. CE is high on return,
  // whatever the result.
  const int r = BlkAddSet(Cmd::kRead, true, 0, device, 0, m_read_timeout, false) ? 1 : 0;
  CeHigh();
  return r;
}

int StdNand::ResetDevice() {
  int r = 0;
  for (u32 d = 0; d < Dies() && r == 0; ++d) {
    SwitchToDie(d, nullptr);
    r |= ResetDie();
  }
  // Callers get die 0 selected with CE high, and must lower CE before their next cycle.
  SwitchToDie(0, nullptr);
  CeHigh();
  return r;
}

// ---- reports and tables -----------------------------------------------------------------

bool StdNand::MisCompare(AlgorithmTypes::DEV_OP_E op, u8 mask, u32 address, u16 data) {
  // Only bits 0-3 are sockets; engine timeout bits above them are not.
  mask &= 0x0F;
  // A mask of 0x30 becomes 0 here. The result tells whether work can go on: sockets switched off
  // for a die change still count, so true is returned while there are some.
  if (mask == 0) return m_DisabledDuts != 0;
  theLM_Phapi.SocketFailStatusSet(op, mask, address);
  const bool left = m_flash_api_p->MisCompare(op, mask, address, data);
  return m_DisabledDuts != 0 ? true : left;
}

bool StdNand::IsBlockBad(u32 socketIndex, u32 block) {
  if (block >= m_DevBlocks) Fail(ALG_ERR_ASSERT, __LINE__, "assert failed: nBlockNum<m_DevBlocks");
  // Bit n of the table byte belongs to socket index n: 0x5 marks the block bad on indexes 0 and 2.
  return socketIndex < kSockets && ((m_PrimaryBadBlockInfo_p[block] >> socketIndex) & 1) != 0;
}

int StdNand::GetBBMarkPages(int) {
  const u32 f = m_devparms_p->flags3;
  const u32 bits = f & (Flags::k3MarkLastPage | Flags::k3MarkPageBeforeLast | Flags::k3MarkPage0);
  // With no flag set the marks are on two pages, and GetRealBBMarkPage then returns the index
  // itself, giving pages 0 and 1.
  if (!bits) return 2;
  return ((bits & Flags::k3MarkLastPage) ? 1 : 0) + ((bits & Flags::k3MarkPageBeforeLast) ? 1 : 0) +
         ((bits & Flags::k3MarkPage0) ? 1 : 0);
}

int StdNand::GetRealBBMarkPage(int block, int i) {
  const u32 f = m_devparms_p->flags3;
  if (!(f & (Flags::k3MarkLastPage | Flags::k3MarkPageBeforeLast | Flags::k3MarkPage0))) return i;
  if ((f & Flags::k3MarkPage0) && i == 0) return 0;
  // This test must precede the next one, which ignores i. With 64 pages and all three flags,
  // indexes 0, 1 and 2 give pages 0, 62 and 63.
  if ((f & Flags::k3MarkLastPage) && i == GetBBMarkPages(block) - 1) return static_cast<int>(m_BlkPages) - 1;
  if (f & Flags::k3MarkPageBeforeLast) return static_cast<int>(m_BlkPages) - 2;
  return i;
}

u8 StdNand::QueryExpOnChipECCState(int block) {
  u8 state = static_cast<u8>(m_bb_mgr_p->QueryExpOnChipECCState(block));
  // Hardware ECC forces the low four bits on, whatever the manager answered.
  if (m_bHardwareECC) state |= 0xF;
  return state;
}

// ---- ID check ------------------------------------------------------------------------

void StdNand::AppendSocketList(char* text, size_t size, u8 mask) {
  static const char* const kNames[kSockets] = {"1, ", "2, ", "3, ", "4, "};
  for (int s = 0; s < kSockets; ++s) {
    // Bit 3 is socket 1, so mask 0x9 appends "1, 4, ". The text must already be terminated, and
    // the length passed keeps room for the terminator.
    if (mask & (0x8 >> s)) std::strncat(text, kNames[s], size - std::strlen(text) - 1);
  }
}

void StdNand::IDCommand() {
  const DEVPARMS* parms = m_devparms_p;
  // Devices that need it get the command once in advance.
  const int issues = (parms->flags3 & Flags::k3DummyIdStatus) ? 2 : 1;
  for (int i = 0; i < issues; ++i) {
    Command(Cmd::kReadID);
    AddressByte(0x00);
    ExpectedSet(parms->mfr_id);
  }
}

// Must directly follow IDCommand, because each read takes the next ID byte. The device byte is
// read only if the manufacturer byte matched on all sockets; expected returns the value that was
// compared last.
u16 StdNand::IDBytesCompare(u16& expected) {
  const DEVPARMS* parms = m_devparms_p;
  CompareMaskSet(m_BusCompMask);
  expected = parms->mfr_id;
  ExpectedSet(expected);
  u16 m = GangRead();
  if (m == 0) {
    expected = parms->dev_id;
    ExpectedSet(expected);
    m = GangRead();
  }
  return m;
}

int StdNand::IDCheck() {
  fc_printf("StdNand::IDCheck()\n");
  RequireInitialized(__LINE__);
  SwitchToDie(0, nullptr);
  bool ok = true;
  const DEVPARMS* parms = m_devparms_p;
  for (u32 d = 0; d < Dies() && ok; ++d) {
    SwitchToDie(d, nullptr);
    CeLow();
    IDCommand();
    CompareMaskSet(m_BusCompMask);
    u16 m = GangRead();
    // A mismatch ends the check only when MisCompare finds no socket to go on with.
    if (m && !MisCompare(AlgorithmTypes::IDCHECK, static_cast<u8>(m), 0, parms->mfr_id)) ok = false;
    if (ok) {
      ExpectedSet(parms->dev_id);
      m = GangRead();
      if (m && !MisCompare(AlgorithmTypes::IDCHECK, static_cast<u8>(m), 0, parms->dev_id)) return 0;
    }
    for (u32 k = 0; k < m_ExtraIDCount && ok; ++k) {
      // The extra bytes continue the same ID read-out, so m_ExtraIDs must be in the order the chip
      // sends them.
      ExpectedSet(m_ExtraIDs[k]);
      m = GangRead();
      if (m && !MisCompare(AlgorithmTypes::IDCHECK, static_cast<u8>(m), kExtraIDAddress + k, m_ExtraIDs[k])) return 0;
    }
  }
  if (ResetDevice()) ok = false;
  return ok ? 1 : 0;
}

int StdNand::IDCheckLoop(int count) {
  PostFormat("StdNand::IDCheckLoop: count = %d", count);
  SwitchToDie(0, nullptr);
  CompareMaskSet(m_BusCompMask);
  bool ok = true;
  for (u32 d = 0; d < Dies() && ok; ++d) {
    SwitchToDie(d, nullptr);
    // A count of zero or less reads no ID, and the result then rests on the final reset alone.
    for (int j = 0; j < count; ++j) {
      CeLow();
      // The ID command is repeated on each pass so that the read-out starts again at the
      // manufacturer byte.
      IDCommand();
      // Drive the data lines to the opposite level on alternate reads, so
      // that a socket whose lines float cannot pass.
      m_nand_api_p->SetDataPins((j & 1) ? 0x0000 : 0xFFFF, true);
      u16 expected = 0;
      const u16 m = IDBytesCompare(expected);
      if (m) {
        if (!MisCompare(AlgorithmTypes::IDCHECK, static_cast<u8>(m), 0, expected)) ok = false;
        char text[100] = "StdNand::IDCheckLoop(): failed on socket(s): ";
        AppendSocketList(text, sizeof text, static_cast<u8>(m));
        Post(text);
      }
      if ((m_devparms_p->flags2 & Flags::k2ResetDieAfterId) && ResetDie()) ok = false;
      if (!ok) break;
      CeHigh();
    }
  }
  CeHigh();
  if (ResetDevice()) ok = false;
  return ok ? 1 : 0;
}

bool StdNand::SafetyIDCheck(u32 block, bool pulse) {
  if (pulse && (m_devparms_p->flags1 & Flags::k1CePulseBeforeIdCheck)) {
    CeHigh();
    CeLow();
  }
  IDCommand();
  u16 expected = 0;
  const u16 m = IDBytesCompare(expected);
  if (!m) return true;
  char text[120];
  std::snprintf(text, sizeof text, "StdNand::BadBlockMemUpdate(): ID read failed at blk=%d on socket(s): ",
                static_cast<int>(block));
  AppendSocketList(text, sizeof text, static_cast<u8>(m));
  Post(text);
  // True can also follow a mismatch: it means that work can go on, not that all sockets matched.
  // The block number appears only in the text, and the failure is reported at address 0.
  return MisCompare(AlgorithmTypes::IDCHECK, static_cast<u8>(m), 0, expected);
}
