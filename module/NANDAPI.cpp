/*
 * Drives NAND flash in up to four sockets through an FPGA, either cycle by cycle over the gang
 * port or by a page engine that works from FPGA block RAM and can be fed by a mass-storage engine.
 * Initialize has to come first: it collects the register addresses, and the version register
 * decides whether the engines are used. InitPins then works out the latch bits and switch masks,
 * and SM_InitNandParameters the bus width and second-buffer offsets. A page operation copies data
 * and address to block RAM, sets the switch mask, starts the engine and collects a socket mask
 * from a GetResult method. Errors are raised through ExceptionThrow, which does not return.
 */
#include "NANDAPI.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FpgaRegs.h"
#include "LM_Phapi.h"
#include "bus.h"

namespace {

const char kFile[] = "NANDAPI";

// Bits of the page engine's control register. Its low byte reads 0 once the engine has finished:
// bit 0 is busy and bits 4-7 flag sockets that timed out.
constexpr u32 kCtlBusy = 0x1;
constexpr u32 kCtlProgram = 0x100;
constexpr u32 kCtlCompareNew = 0x200;
constexpr u32 kCtlCompareNext = 0x400;
constexpr u32 kCtlReset = 0x10000;
constexpr u32 kCtlInputSelect = 0x20000;
// Shares the start address register with a 16-bit length or word address in the low half, so it
// must stay clear of those bits.
constexpr u32 kStartSecond = 1u << 29;

constexpr u32 kMsBusy = 0x400;
constexpr u32 kMsErrorBits[] = {0x800, 0x1000, 0x2000};
constexpr u32 kMsHalf = 0x4000;
constexpr u32 kMsLoad = 0x20000;
constexpr u32 kMsWrap = 0x800000;
// The field stores the count minus one in bits 24-29, which is how 64 units fit in six bits.
constexpr u32 kMsCountShift = 24;
constexpr u32 kMsCountMask = 0x3Fu << kMsCountShift;
constexpr int kMsMaxUnits = 64;
constexpr u32 kMsMuxMask = 0xC0000000;
constexpr u32 kMsMuxEngine = 0x80000000;
constexpr u32 kMsRamBytes = fpgareg::kMsPageRamBytes;

// These limits count register reads, not time, so the real timeout follows the speed of the bus.
constexpr u32 kProgPolls = 1000001;
constexpr u32 kVerPolls = 100001;
constexpr u32 kMsWaitPolls = 750000;
constexpr u32 kBramAddrRam2 = 0x20;
constexpr u32 kBram2Rev3Offset = 0x1000;
// Byte distance between the two Hyper-Flow page buffers. Two of them make 0x4800 bytes, which is
// the 4608 words the block RAM test covers on that FPGA.
constexpr u32 kHfSecondBuffer = 0x2400;

constexpr u32 kRegTestRounds = 1000;
constexpr u32 kBramRampRounds = 1000;
constexpr u32 kBramPatternRounds = 100;
constexpr u32 kBramWords = 2048;
constexpr u32 kHfBramWords = 4608;
// Holds 4096 words: the first 2048 supply the first buffer's pattern and the last 2048 the second
// buffer's.
constexpr u32 kBramTestBufBytes = 16384;
constexpr u32 kAddrRamWords = 16;
// Also sizes the stack arrays of the compare methods; CompareCounting keeps five of them, 5120
// bytes, so raising this costs stack.
constexpr unsigned long kRepWords = 512;  // gang-port words per repeated bus call

// Module-wide: each register test goes on from the words the last one left.
u16 g_regTestPattern[11] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA, 0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF};

const u32 kBramPattern[8] = {0x12345678, 0, 0xFFFFFFFF, 0x55555555, 0xAAAAAAAA, 0x55AA55AA, 0x00FF00FF, 0xFF00FF00};

// 32-bit words as the bus puts them in block RAM: high byte first.
void WordsToBytes(const u32* words, u32 count, u8* out) {
  // Shifts, not a memory copy, keep the order the same on any processor: 0x12345678 becomes 12 34
  // 56 78.
  for (u32 j = 0; j < count; ++j) {
    out[4 * j] = u8(words[j] >> 24);
    out[4 * j + 1] = u8(words[j] >> 16);
    out[4 * j + 2] = u8(words[j] >> 8);
    out[4 * j + 3] = u8(words[j]);
  }
}

// Each pass clears the lowest set bit, so the loop runs once per set bit: 0xB0, 0xA0, 0x80, 0
// counts 3.
unsigned BitCount(u32 v) {
  unsigned n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

}  // namespace

// The object lives in the shared object pool, which releases last in first out, so objects must be
// deleted in the reverse order of their creation. The result is null when the pool gives no
// memory, as happens before a host is registered.
NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
  void* place = theLM_Phapi.AlignedBufGet(sizeof(NANDHardwareAPI));
  return place ? new (place) NANDHardwareAPI() : nullptr;
}

// Valid just for objects from CreateObj. The destructor has to run before the memory goes back, as
// it still uses the fields to restore the hardware; the pointer is dead afterwards.
void NANDHardwareAPI::DeleteObj() {
  this->~NANDHardwareAPI();
  theLM_Phapi.AlignedBufFree(this);
}

NANDHardwareAPI::NANDHardwareAPI()
    : m_pin_ce(PIN_NAME_E(0)), m_pin_we(PIN_NAME_E(0)), m_pin_oe(PIN_NAME_E(0)), m_pin_ale(PIN_NAME_E(0)),
      m_pin_cle(PIN_NAME_E(0)) {}

// Never initialised: there is no hardware to restore.
NANDHardwareAPI::~NANDHardwareAPI() {
  if (m_api) RestoreHWDefaults();
}

// Tries the host's handler first, then the services layer, and ends the program if both come back.
// Callers rely on this not returning: the code after a failed check goes on as if the check had
// passed.
void NANDHardwareAPI::ExceptionThrow(u32 code, u16 line, const char* file, const char* text) {
  if (m_api) m_api->ExceptionThrow(code, line, file, text);
  ExcErrorMsg(code, line, file, text);
  std::abort();
}

void NANDHardwareAPI::Raise(u32 code, u16 line, const char* text) { ExceptionThrow(code, line, kFile, text); }

// Returns 1 without touching hardware when there is no host API, and 0 on success. Other failures
// are raised, not returned. With a null api m_api stays null, which tells the destructor there is
// nothing to restore.
int NANDHardwareAPI::Initialize(FlashProgAPI* api, bool legacy) {
  m_legacy = legacy;
  m_api = api;
  if (!api) return 1;

  m_single_port = api->SingleSktBaseAddrGet();
  m_gang_port = api->GangSktBaseAddrGet();
  m_cmp_data_reg = api->CompareDataAddrGet();
  m_ctrl_reg = api->FPGARegAddrGet(FPGA_REG_NAND_CTRL);
  for (u32 i = 0; i < 4; ++i) m_addr_reg[i] = api->FPGARegAddrGet(FPGA_REG_DUT_ADDR0 + i);
  for (u32 i = 0; i < 4; ++i) m_data_reg[i] = api->FPGARegAddrGet(FPGA_REG_DUT_DATA0 + i);
  m_reg7 = api->FPGARegAddrGet(FPGA_REG_ADDR_ENABLE);
  m_reg26 = api->FPGARegAddrGet(FPGA_REG_NAND_MODE);
  m_reg21 = api->FPGARegAddrGet(FPGA_REG_ROUTING);
  m_reg8 = api->FPGARegAddrGet(FPGA_REG_SETUP);
  m_reg9 = api->FPGARegAddrGet(FPGA_REG_9);
  m_reg5 = api->FPGARegAddrGet(FPGA_REG_MODE);
  m_data_source_reg = api->FPGARegAddrGet(FPGA_REG_DATA_SOURCE);
  m_compare_source_reg = api->FPGARegAddrGet(FPGA_REG_COMPARE_SOURCE);

  // The page engine's registers and block RAM sit in the same page as the NAND control register,
  // so its address without the offset is their common base. The mass-storage control, count and
  // RAM addresses below are fixed and do not use it.
  const uintptr_t b = m_ctrl_reg & fpgareg::kPageMask;
  m_ext_pin_reg = b + fpgareg::kSmExtPins;
  m_FPGA_BRAM_p = b + fpgareg::kBramData;
  m_addr_ram = b + fpgareg::kBramAddr;
  m_FPGA_BRAM3_p = b + fpgareg::kBramData2;
  m_sm_ctrl_reg = b + fpgareg::kSmCtrl;
  m_sm_count_reg = b + fpgareg::kSmConfig;
  m_sm_start_addr_reg = b + fpgareg::kSmStartAddr;
  m_sm_switch_reg[0] = b + fpgareg::kSmSwitchMask0;
  m_sm_switch_reg[1] = b + fpgareg::kSmSwitchMask1;
  m_sm_switch_reg[2] = b + fpgareg::kSmSwitchMask2;
  m_sm_pin_cfg_reg = b + fpgareg::kSmPinConfig;
  m_sm_comp_q_reg = b + fpgareg::kSmCompQ;
  m_sm_biterr_reg = b + fpgareg::kSmBitErrors;
  m_sm_busywait_reg = b + fpgareg::kSmBusyWait;
  m_ms_column_reg = b + fpgareg::kMsColumn;
  m_ms_ram_addr_reg = b + fpgareg::kMsRamAddr;
  m_ms_ctrl_reg = fpgareg::kMsCtrlStatus;
  m_ms_count_reg = fpgareg::kMsByteCount;
  m_ms_count2_reg = fpgareg::kMsByteCount2;
  m_ms_ram = fpgareg::kMsPageRam;

  // The low half is the version and the top byte the revision: 0x0500F019 gives version 0xF019,
  // revision 5. Bits 16-23 are dropped.
  const u32 reg12 = bus::read32(api->FPGARegAddrGet(FPGA_REG_VERSION));
  m_version = u16(reg12);
  m_revision = u8(reg12 >> 24);
  char text[128];
  std::snprintf(text, sizeof text, "FPGA version (0x%X; revision %d)\n", m_version, m_revision);
  fc_printf("%s", text);
  Post2EvtLog(text);

  // A zero top digit marks a standard FPGA. Of those, 0 to 7 are refused and 8 upwards fall to the
  // next branch.
  if ((m_version & 0xF000) == 0 && m_version < 8) {
    std::snprintf(text, sizeof text, "I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n",
                  m_version);
    Post2EvtLog(text);
    api->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "wrong FPGA version");
  } else if ((m_version & 0xF000) == 0) {
    std::snprintf(text, sizeof text, "Using standard FPGA (0x%X)\n", m_version);
    Post2EvtLog(text);
  } else if (m_version == 0xF019) {
    std::snprintf(text, sizeof text, "Using Nandx16 TSOP FPGA (0x%X)\n", m_version);
    Post2EvtLog(text);
  } else if (IsAccelerated()) {
    std::snprintf(text, sizeof text, "Using Nand accelerated FPGA (0x%X; revision %d)\n", m_version, m_revision);
    Post2EvtLog(text);
    m_speedup = true;
    if (m_revision < 3) {
      // Cleared before the error is raised, so that RestoreHWDefaults leaves the engine registers
      // of an unsupported revision alone.
      m_speedup = false;
      std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X", m_revision);
      fc_printf("%s", text);
      Raise(ALG_ERR_ASSERT, __LINE__, text);
    }
  } else if (IsHyperFlowFpga()) {
    m_hf_revision = m_revision;
    // Hyper-Flow numbers its revisions separately. Zero here makes each later test such as
    // m_revision >= 4 false, so features tied to accelerated revisions stay off, and code that
    // needs them for Hyper-Flow has to ask IsHyperFlowFpga as well.
    m_revision = 0;
    std::snprintf(text, sizeof text, "Using Nand-HF FPGA (0x%X; revision %d)\n", m_version, m_hf_revision);
    Post2EvtLog(text);
    m_speedup = true;
    if (m_hf_revision < 2) {
      std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X", m_hf_revision);
      Raise(ALG_ERR_ASSERT, __LINE__, text);
    }
    // Replaces the addresses set above, and must happen before the self tests below, which write
    // to the buffers through these two fields.
    m_FPGA_BRAM_p = b + fpgareg::kBramData + 0x8000;
    m_FPGA_BRAM3_p = m_FPGA_BRAM_p + kHfSecondBuffer;
  }

  theLM_Phapi.SetFPGAAccessWS(-1);
  // The tests overwrite the block RAM and raise on a mismatch, so with an engine present a return
  // of 0 means that both passed.
  if (m_speedup) FPGARegisterTest();
  return 0;
}

// Pin A0 + n maps to bit n, so A0 + 5 gives 0x20. A result of 0 means the pin is not an address
// pin, and InitPins treats that as unsupported.
u32 NANDHardwareAPI::GetAdxRegValue(PIN_NAME_E pin) {
  return pin >= PIN_A0 && pin <= PIN_A0 + 31 ? 1u << (pin - PIN_A0) : 0;
}

// Needs Initialize first. Sets the latch bits that SetCLE and SetALE use, and gathers the switch
// mask and routing, which reach the hardware later in SM_SetSwitchMask.
void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
  m_pin_ce = ce;
  m_pin_we = we;
  m_pin_oe = oe;
  m_pin_ale = ale;
  m_pin_cle = cle;
  // The branches below add bits with OR, so a second call must start from zero or it would keep
  // the bits of the earlier pins.
  m_pin_switch_mask = 0;
  m_pin_routing = 0;
  bus::write32(m_sm_pin_cfg_reg, 0);
  m_api->CtrlPinsSet(16, we, oe, ale, cle);

  if (m_legacy) {
    theLM_Phapi.SetNandLegacyMode(true);
    // Leaves bit 6 low between cycles; SetDataPins raises it around each single cycle.
    bus::write32(m_reg8, (bus::read32(m_reg8) | 0x3F) & ~0xC0u);
    bus::write16(m_reg9, u16(bus::read16(m_reg9) & ~3u));
    m_cle_bit = 0x10;
    m_ale_bit = 0x20;
    bus::write16(m_reg26, u16(bus::read16(m_reg26) | 0x100));
    // One bit for each of pins 164 to 167, at pin number minus 160: CLE on 164 is bit 4 (0x10) and
    // ALE on 165 is bit 5 (0x20).
    m_pin_switch_mask = 0xF0;
    // The latch bits and mask above are constants that fit these four pins alone, so any other
    // wiring is refused.
    if (we != 166 || oe != 167 || ale != 165 || cle != 164) Raise(ALG_ERR_ASSERT, __LINE__, nullptr);
  } else {
    u32 pinCfg = 0;
    // Pins 5 and 9 need a routing bit and nothing more, while 187 is also set up in the routing
    // register, the switch mask and the pin configuration.
    if (oe == 5 || oe == 9) {
      m_pin_routing |= 1;
    } else if (oe == 187) {
      bus::write32(m_reg21, (bus::read32(m_reg21) & ~0xFFFu) | 0x800);
      m_pin_switch_mask |= 0x08000000;
      pinCfg |= 0x400000;
    } else {
      Raise(ALG_ERR_NOT_IMPLEMENTED, __LINE__, "unsupported setting for OE pin");
    }
    if (we == 6 || we == 10) {
      m_pin_routing |= 2;
    } else if (we == 186) {
      // Clears ten bits where the OE case clears twelve, so the 0x800 that OE pin 187 may just
      // have set survives. In the other order the OE step would wipe out this 0x100.
      bus::write32(m_reg21, (bus::read32(m_reg21) & ~0x3FFu) | 0x100);
      m_pin_switch_mask |= 0x04000000;
    } else {
      Raise(ALG_ERR_NOT_IMPLEMENTED, __LINE__, "unsupported setting for WE pin");
    }
    if (m_speedup) {
      // With an engine, a latch pin's control bit is also its switch mask bit, at pin number minus
      // 160: pin 178 is bit 18 and pin 188 is bit 28. Just the pins listed here and below are
      // accepted.
      if (ale == 178) {
        m_ale_bit = 0x40000;
      } else if (ale == 188) {
        m_ale_bit = 0x10000000;
        pinCfg |= 0x2000000;
      } else if (ale == 190) {
        m_ale_bit = 0x40000000;
        pinCfg |= 0x20000000;
      } else {
        Raise(ALG_ERR_NOT_IMPLEMENTED, __LINE__, "unsupported setting for ALE pin");
      }
      m_pin_switch_mask |= m_ale_bit;
      if (cle == 177) {
        m_cle_bit = 0x20000;
      } else if (cle == 189) {
        m_cle_bit = 0x20000000;
        pinCfg |= 0xC000000;
      } else {
        Raise(ALG_ERR_NOT_IMPLEMENTED, __LINE__, "unsupported setting for CLE pin");
      }
      m_pin_switch_mask |= m_cle_bit;
    } else {
      // Without an engine any address pin will do, and no switch mask is needed because no engine
      // takes over the lines.
      m_ale_bit = GetAdxRegValue(ale);
      if (m_ale_bit == 0) Raise(ALG_ERR_NOT_IMPLEMENTED, __LINE__, "unsupported setting for ALE pin");
      m_cle_bit = GetAdxRegValue(cle);
      if (m_cle_bit == 0) Raise(ALG_ERR_NOT_IMPLEMENTED, __LINE__, "unsupported setting for CLE pin");
    }
    if (pinCfg) bus::write32(m_sm_pin_cfg_reg, bus::read32(m_sm_pin_cfg_reg) | pinCfg);
    m_api->PinModeSet(ale, 1, 0);
    m_api->PinModeSet(cle, 1, 0);
    m_api->PinModeSet(ce, 1, 1);
    m_api->PinModeSet(we, 4, 1);
    m_api->PinModeSet(oe, 4, 1);
  }
  // Both latch lines start low, so the first bus cycle is not taken as a command or address. This
  // has to follow the branches that choose the two bits.
  bus::write32(m_ctrl_reg, bus::read32(m_ctrl_reg) & ~(m_cle_bit | m_ale_bit));
}

void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
  // In legacy mode chip enable is four bits of the control register. Low clears the bits of the
  // active sockets alone, so mask 0x5 pulls down sockets 0 and 2; high sets all four, whichever
  // sockets are active.
  if (m_legacy && pin == PIN_CE) {
    if (level == PIN_LOW)
      bus::write32(m_ctrl_reg, bus::read32(m_ctrl_reg) & ~u32(ActiveDUTMaskGet() & 0xF));
    else if (level == PIN_HIGH)
      bus::write32(m_ctrl_reg, bus::read32(m_ctrl_reg) | 0xF);
    else
      ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, nullptr);
    return;
  }
  m_api->PinSet(pin, level, 0, 0);
}

// Changes the one latch bit and writes the rest back as read, since the register also carries ALE
// and, in legacy mode, chip enable. The bit comes from InitPins.
void NANDHardwareAPI::SetCLE(bool on) {
  u32 v = bus::read32(m_ctrl_reg);
  bus::write32(m_ctrl_reg, on ? v | m_cle_bit : v & ~m_cle_bit);
}

void NANDHardwareAPI::SetALE(bool on) {
  u32 v = bus::read32(m_ctrl_reg);
  bus::write32(m_ctrl_reg, on ? v | m_ale_bit : v & ~m_ale_bit);
}

// Gives each socket its own address byte in a single cycle: the four bytes wait in per-socket
// registers, and one gang write with ALE high clocks them out together. Register 7 is opened fully
// for that cycle and then put back.
void NANDHardwareAPI::AddrWriteSet(unsigned short bytes[4]) {
  for (int i = 0; i < 4; ++i) bus::write16(m_addr_reg[i], bytes[i]);
  const u16 saved = bus::read16(m_reg7);
  bus::write16(m_reg7, 0xFFFF);
  SetALE(true);
  // Needed for its write cycle, not its value; it has to fall between the two SetALE calls.
  bus::write16(m_gang_port, 0);
  SetALE(false);
  bus::write16(m_reg7, saved);
  for (int i = 0; i < 4; ++i) bus::write16(m_addr_reg[i], 0);
}

// Does nothing outside legacy mode. Bit 6 of the setup register is high just around the one
// gang-port cycle, while bit 6 of the control register stays set. On a read the data is thrown
// away, as the cycle itself is the purpose.
void NANDHardwareAPI::SetDataPins(unsigned short value, bool write) {
  if (!m_legacy) return;
  bus::write32(m_ctrl_reg, bus::read32(m_ctrl_reg) | 0x40);
  bus::write32(m_reg8, bus::read32(m_reg8) | 0x40);
  if (write)
    bus::write16(m_gang_port, value);
  else
    bus::read16(m_gang_port);
  bus::write32(m_reg8, bus::read32(m_reg8) & ~0x40u);
}

// Byte k of the buffer is bus cycle k, on any processor byte order.
void NANDHardwareAPI::DataWriteBuff8(unsigned char* buf, unsigned long bytes) {
  bus::writeRep16(m_gang_port, buf, bytes);
}

void NANDHardwareAPI::DataWriteBuff16(unsigned short* buf, unsigned long words) {
  bus::writeRep16(m_gang_port, buf, words);
}

// Each word is one round: expected-value register = the word, then a gang
// read giving that word's mismatch mask.
template <typename T>
u16 NANDHardwareAPI::CompareWords(const T* buf, unsigned long n) {
  u16 masks[kRepWords];
  u16 mask = 0;
  for (unsigned long i = 0; i < n; i += kRepWords) {
    // The last piece may be short: 1300 words go as 512, 512 and 276. The masks of all pieces are
    // combined, so a socket that differs in one word is reported, and a count of 0 gives 0.
    const unsigned long m = n - i < kRepWords ? n - i : kRepWords;
    const bus::RepAccess round[2] = {bus::RepAccess::write(m_cmp_data_reg, buf + i),
                                     bus::RepAccess::read(m_gang_port, masks)};
    bus::rep16(round, 2, m);
    for (unsigned long k = 0; k < m; ++k) mask = u16(mask | masks[k]);
  }
  return mask;
}

// Bits are counted over the bus width: on an 8-bit bus the upper byte of a
// data register is not the device's. Reading the data registers has no side
// effect, so each round reads all four and the count takes those it needs.
template <typename T>
u16 NANDHardwareAPI::CompareCounting(const T* buf, unsigned long n, u16 busBits, int allowed,
                                     unsigned long* first_over) {
  // The counts run on across the pieces, because the limit applies to the whole buffer and not to
  // each 512 words.
  int count[4] = {0, 0, 0, 0};
  u16 masks[kRepWords];
  u16 latched[4][kRepWords];
  for (unsigned long i = 0; i < n; i += kRepWords) {
    const unsigned long m = n - i < kRepWords ? n - i : kRepWords;
    const bus::RepAccess round[6] = {
        bus::RepAccess::write(m_cmp_data_reg, buf + i), bus::RepAccess::read(m_gang_port, masks),
        bus::RepAccess::read(m_data_reg[0], latched[0]), bus::RepAccess::read(m_data_reg[1], latched[1]),
        bus::RepAccess::read(m_data_reg[2], latched[2]), bus::RepAccess::read(m_data_reg[3], latched[3])};
    bus::rep16(round, 6, m);
    for (unsigned long k = 0; k < m; ++k) {
      const u16 mk = masks[k];
      if (mk == 0) continue;
      for (int d = 0; d < 4; ++d) {
        // A socket already over its limit is counted no further, so its entry in first_over keeps
        // the place where the limit was passed.
        if (!(mk >> d & 1) || count[d] > allowed) continue;
        // Latched 0xA5 against expected 0xA1 differs in 0x04 and adds one bit to the count.
        count[d] += int(BitCount((latched[d][k] ^ buf[i + k]) & busBits));
        // Packs the word index below bit 24 and the count from bit 24 up: index 0x210 with 5 bits
        // gives 0x05000210. The index must stay under 0x1000000 to keep clear of the count.
        // Entries of sockets within the limit are not written, so the caller has to preset them; a
        // null pointer skips this.
        if (count[d] > allowed && first_over) first_over[d] = (i + k) | (unsigned long)count[d] << 24;
      }
    }
  }
  u16 result = 0;
  // Exactly the allowed number still passes: with 4 allowed, 4 wrong bits are accepted and 5 set
  // the socket's result bit.
  for (int d = 0; d < 4; ++d)
    if (count[d] > allowed) result |= u16(1u << d);
  return result;
}

u16 NANDHardwareAPI::DataCompareBuff8(unsigned char* buf, unsigned long bytes) { return CompareWords(buf, bytes); }

u16 NANDHardwareAPI::DataCompareBuff16(unsigned short* buf, unsigned long words) { return CompareWords(buf, words); }

u16 NANDHardwareAPI::DataCompareBuff8(unsigned char* buf, unsigned long bytes, int allowed,
                                      unsigned long* first_over) {
  return CompareCounting(buf, bytes, 0x00FF, allowed, first_over);
}

u16 NANDHardwareAPI::DataCompareBuff16(unsigned short* buf, unsigned long words, int allowed,
                                       unsigned long* first_over) {
  return CompareCounting(buf, words, 0xFFFF, allowed, first_over);
}

void NANDHardwareAPI::ExtPinEnable(bool on) {
  if (!IsDUTSpecificCESupported()) Raise(ALG_ERR_ASSERT, __LINE__, "assert failed: IsDUTSpecificCESupported()==true");
  const u16 mode = bus::read16(m_reg5);
  // Each mode bit of register 5 that is set makes the matching group of four pin bits start high:
  // mode 0x0018 gives 0xFF.
  if (on) {
    u32 v = 0;
    if (mode & 0x0004) v |= 0xF0000;
    if (mode & 0x0008) v |= 0xF;
    if (mode & 0x0010) v |= 0xF0;
    if (mode & 0x0020) v |= 0xF00;
    if (mode & 0x0040) v |= 0xF000;
    if (mode & 0x8000) v |= 0xF00000;
    bus::write32(m_ext_pin_reg, v);
    // The levels are written before this bit turns the pins on, so that they come up at the levels
    // chosen above and not at whatever the register held.
    bus::write16(m_reg5, u16(mode | 0x4000));
  } else {
    bus::write16(m_reg5, u16(mode & ~0x4000u));
  }
}

// Each pin owns four bits of the register, one per socket: pin 227 with mask 0x2 changes bit
// 0x200. The mask must fit in four bits, or it would reach into the next pin's group. Pins 4 and 8
// share one group.
void NANDHardwareAPI::ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, unsigned char mask) {
  if (!IsDUTSpecificCESupported()) Raise(ALG_ERR_ASSERT, __LINE__, "assert failed: IsDUTSpecificCESupported()==true");
  u32 shift;
  switch (u32(pin)) {
    case 225: shift = 0; break;
    case 226: shift = 4; break;
    case 227: shift = 8; break;
    case 228: shift = 12; break;
    case 4:
    case 8: shift = 16; break;
    case 26: shift = 20; break;
    default: Raise(ALG_ERR_RANGE, __LINE__, nullptr);
  }
  const u32 v = bus::read32(m_ext_pin_reg);
  if (level == PIN_LOW)
    bus::write32(m_ext_pin_reg, v & ~(u32(mask) << shift));
  else if (level == PIN_HIGH)
    bus::write32(m_ext_pin_reg, v | u32(mask) << shift);
  else
    Raise(ALG_ERR_RANGE, __LINE__, nullptr);
}

// Uses m_api without a check, so Initialize must have been given a host; the destructor tests for
// that. The engine registers are touched just when the engine is in use.
void NANDHardwareAPI::RestoreHWDefaults() {
  theLM_Phapi.SetNandLegacyMode(false);
  theLM_Phapi.SetFPGAAccessWS(-1);
  m_api->BusTimingSet(0);
  bus::write16(m_reg26, u16(bus::read16(m_reg26) & ~0x100u));
  if (m_speedup) {
    SM_ResetSwitchMask();
    SM_Clear();
  }
}

// ---- page engine ----

void NANDHardwareAPI::SM_InitNandParameters(NAND_API_PARMS* p) {
  m_data_mask = 0;
  u32 c = (p->addr_cycles & 7) | (p->two_byte_read ? 0x10 : 0);
  m_data_width = u8(p->data_width);
  if (p->data_width == 8) {
    c |= 0x300;
    m_data_mask = 0xFF;
    m_second_offset = m_revision < 4 ? 0x1000 : 0x4000;
    m_second_column = 0x2400;
  } else if (p->data_width == 16) {
    c |= 0x400;
    m_data_mask = 0xFFFF;
    // Offsets count bus units, so the 16-bit values are smaller: before revision 4, 0x800 words
    // are the 0x1000 bytes of kBram2Rev3Offset, and 0x1200 words are the 0x2400 bytes of
    // kHfSecondBuffer.
    m_second_offset = m_revision < 4 ? 0x800 : 0x1000;
    m_second_column = 0x1200;
  } else {
    Raise(ALG_ERR_ASSERT, __LINE__, "unsupported data width");
  }
  // Three bits are kept, so a value above 7 wraps: 9 would become 1.
  c |= (p->wait_states << 12) & 0x7000;
  bus::write32(m_sm_count_reg, c);
  // Puts a different value on the bus before the read-back, so that a bus merely holding its last
  // value cannot pass the check. It overwrites the first word of the first buffer, so page data
  // has to be copied in after this method.
  bus::write32(m_FPGA_BRAM_p, 0);
  if (bus::read32(m_sm_count_reg) != c) Raise(ALG_ERR_ASSERT, __LINE__, "SM_COUNT_REG verify fail");
  const u32 len = p->page_words & 0xFFFF;
  bus::write32(m_sm_start_addr_reg, len);
  bus::write32(m_FPGA_BRAM_p, 0);
  if (bus::read32(m_sm_start_addr_reg) != len) Raise(ALG_ERR_ASSERT, __LINE__, "m_SM_START_ADDR_REG verify fail");
  const u32 cfg = bus::read32(m_sm_count_reg);
  fc_printf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n",
            int(bus::read32(m_sm_start_addr_reg)), int(cfg & 7), int(cfg >> 4 & 1), int(cfg >> 12 & 7));
  if (IsAccelerated() && m_revision >= 6) {
    // The register counts 48 MHz clocks, so 10 microseconds are written as 480. On other FPGAs a
    // delay is reported in the debug output and otherwise ignored.
    bus::write32(m_sm_busywait_reg, p->busy_delay_us * 48);
    fc_printf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", int(bus::read32(m_sm_busywait_reg)));
  } else if (p->busy_delay_us != 0) {
    fc_printf("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
              int(p->busy_delay_us));
  }
}

void NANDHardwareAPI::SetFPGADefaults() {
  bus::write32(m_sm_count_reg, 0);
  bus::write32(m_sm_start_addr_reg, 0);
  for (uintptr_t r : m_sm_switch_reg) bus::write32(r, 0);
  bus::write32(m_sm_start_addr_reg, 0);
  bus::write32(m_sm_pin_cfg_reg, 0);
  SM_Clear();
  // Kept behind the revision test because ExtPinEnable raises an error where socket-specific chip
  // enable is not supported.
  if (m_revision >= 5) ExtPinEnable(false);
  // Reads everything back and demands zero. The engine then has no setup left, so
  // SM_InitNandParameters and SM_SetSwitchMask are needed again before the next page operation.
  bool clean = bus::read32(m_sm_count_reg) == 0 && bus::read32(m_sm_start_addr_reg) == 0 &&
               bus::read32(m_sm_pin_cfg_reg) == 0;
  for (uintptr_t r : m_sm_switch_reg) clean = clean && bus::read32(r) == 0;
  if (!clean) Raise(ALG_ERR_ASSERT, __LINE__, "SetFPGADefaults: Register reset fail");
}

void NANDHardwareAPI::SM_Clear() {
  bus::write32(m_sm_ctrl_reg, bus::read32(m_sm_ctrl_reg) | kCtlReset);
  // Holds the reset until the timer value changes, which lasts at most one tick. Timer 1 must be
  // running, because its change is what ends the loop.
  const u16 start = bus::read16(board::kTimer1Counter);
  while (bus::read16(board::kTimer1Counter) == start) {
  }
  // Releases the reset and also drops the start bits and the input selection, so HF_DataInputSel
  // has to be called again if input 1 was in use.
  bus::write32(m_sm_ctrl_reg, 0);
  bus::write32(m_sm_start_addr_reg, 0);
  const u32 ctl = bus::read32(m_sm_ctrl_reg);
  if (ctl & kCtlBusy) Raise(ALG_ERR_ASSERT, __LINE__, "Clear: SM busy fail");
  if (ctl != 0) Raise(ALG_ERR_ASSERT, __LINE__, "Clear: SM reset failed");
  // The reset also clears the compare and bit error results, so they must be fetched before
  // SM_Clear is called.
  if (bus::read32(m_sm_comp_q_reg) != 0) Raise(ALG_ERR_ASSERT, __LINE__, "Clear: Compare result reset failed");
  if (bus::read32(m_sm_biterr_reg) != 0) Raise(ALG_ERR_ASSERT, __LINE__, "Clear: BitError result reset failed");
}

// Reads five entries from the array, however many address cycles are in use, so the array must
// have that many. The second buffer's address starts 0x20 bytes, eight words, further on.
void NANDHardwareAPI::SM_SetNandAddr(unsigned long* words, bool second) {
  const uintptr_t base = m_addr_ram + (second ? kBramAddrRam2 : 0);
  for (int k = 0; k < 5; ++k) bus::write32(base + 4 * uintptr_t(k), u32(words[k]));
}

void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) {
  const u32 v = bus::read32(m_sm_count_reg);
  bus::write32(m_sm_count_reg, on ? v | 0x20 : v & ~0x20u);
}

// Takes the data mask from SM_InitNandParameters and the pin mask and routing from InitPins, so
// both must have run before this.
void NANDHardwareAPI::SM_SetSwitchMask(int mux, int input) {
  bus::write32(m_sm_switch_reg[0], m_data_mask);
  bus::write32(m_sm_switch_reg[1], m_pin_switch_mask);
  bus::write32(m_sm_switch_reg[2], m_pin_routing);
  HF_DataInputSel(input);
  HF_SetBRAM_Mux(mux);
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
  for (uintptr_t r : m_sm_switch_reg) bus::write32(r, 0);
  HF_DataInputSel(0);
  HF_SetBRAM_Mux(0);
}

uintptr_t NANDHardwareAPI::SecondBuffer() const {
  // Hyper-Flow carries revision 0 here and needs its own test to get its separate second buffer.
  return m_revision >= 4 || IsHyperFlowFpga() ? m_FPGA_BRAM3_p : m_FPGA_BRAM_p + kBram2Rev3Offset;
}

// The engine moves whole 32-bit words; a tail shorter than a word is padded
// with the erased value rather than read past the caller's buffer.
uintptr_t NANDHardwareAPI::CopyData2BRAM(unsigned char* src, bool second, unsigned long bytes) {
  // Six bytes go out as one whole word plus a tail of two bytes and two 0xFF, and the result is
  // the start plus 8, where a following piece can be placed. The length is not checked against the
  // buffer, so the caller must keep within it.
  const uintptr_t dst = second ? SecondBuffer() : m_FPGA_BRAM_p;
  const unsigned long whole = bytes & ~3ul;
  bus::writeBlock(dst, src, whole);
  if (whole != bytes) {
    u8 tail[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(tail, src + whole, bytes - whole);
    bus::writeBlock(dst + whole, tail, 4);
  }
  return dst + ((bytes + 3) & ~3ul);
}

void NANDHardwareAPI::SetStartAddress(unsigned long word_address, bool second) {
  u32 v = u32(word_address & 0xFFFF);
  // The offset lands above the word address and clear of bit 29: word address 0x840 with offset
  // 0x1000 gives 0x30000840. Hyper-Flow also takes the position from its column register.
  if (second) v |= kStartSecond | m_second_offset << 16;
  bus::write32(m_sm_start_addr_reg, v);
  if (IsHyperFlowFpga()) bus::write32(m_ms_column_reg, second ? m_second_column : 0);
}

// Starts the program and returns at once; SM_ProgData_GetResult waits for the end. The address
// must be in place before the start bit is set.
void NANDHardwareAPI::SM_DataWriteBuff8(unsigned long word_address, bool second) {
  SetStartAddress(word_address, second);
  bus::write32(m_sm_ctrl_reg, bus::read32(m_sm_ctrl_reg) | kCtlProgram);
}

// The 0 returned says nothing about the comparison; the outcome comes from SM_VerData_GetResult.
int NANDHardwareAPI::SM_DataCompareBuff8(unsigned long word_address, bool second, bool new_page) {
  SetStartAddress(word_address, second);
  bus::write32(m_sm_ctrl_reg, bus::read32(m_sm_ctrl_reg) | (new_page ? kCtlCompareNew : kCtlCompareNext));
  return 0;
}

// An engine that did not finish: 0xFF, or the timed-out sockets in both
// nibbles; the engine is reset afterwards.
u32 NANDHardwareAPI::EngineFailure(u32 ctl, const char* who) {
  u32 result;
  if (ctl & kCtlBusy) {
    fc_printf("%s: SM timeout\n", who);
    result = 0xFF;
  } else if (ctl & 0xF0) {
    // A control value of 0x30 means sockets 0 and 1 timed out and gives 0x33.
    const u32 t = ctl >> 4 & 0xF;
    fc_printf("%s: DUT timeout, mask 0x%X\n", who, t);
    result = t | t << 4;
  } else {
    fc_printf("%s: unexpected failure \n", who);
    result = 0xFF;
  }
  return result;
}

// Takes back just the reset bit, so the input selection survives, unlike in SM_Clear, which writes
// the whole register to 0.
void NANDHardwareAPI::PulseEngineReset() {
  bus::write32(m_sm_ctrl_reg, bus::read32(m_sm_ctrl_reg) | kCtlReset);
  bus::write32(m_sm_ctrl_reg, bus::read32(m_sm_ctrl_reg) & ~kCtlReset);
}

// Polls until the low byte of the control register is 0; false when it
// never is within polls reads (ctl then holds the last value).
bool NANDHardwareAPI::WaitEngine(u32 polls, u32& ctl) {
  // The low byte includes the socket timeout bits, so a socket that keeps its timeout flag set
  // uses up the full number of reads before this gives false.
  for (u32 n = 0; n < polls; ++n)
    if (((ctl = bus::read32(m_sm_ctrl_reg)) & 0xFF) == 0) return true;
  return false;
}

// The compare result holds the sockets whose program status failed or whose
// interleaved verify differed: it is part of the program result, and it is
// read before a timeout's reset clears it.
u8 NANDHardwareAPI::SM_ProgData_GetResult() {
  u32 ctl = 0;
  if (WaitEngine(kProgPolls, ctl)) return u8(bus::read32(m_sm_comp_q_reg));
  const u32 result = EngineFailure(ctl, "ProgData_GetResult") | (bus::read32(m_sm_comp_q_reg) & 0xFF);
  PulseEngineReset();
  return u8(result);
}

u8 NANDHardwareAPI::SM_VerData_GetResult() {
  u32 ctl = 0;
  u32 result = 0;
  const bool done = WaitEngine(kVerPolls, ctl);
  // Both results are read before the reset below can clear them. The bit error value stays in
  // m_bit_errors for later use.
  const u32 compare = bus::read32(m_sm_comp_q_reg);
  m_bit_errors = bus::read32(m_sm_biterr_reg);
  if (!done) {
    result = EngineFailure(ctl, "VerData_GetResult");
    PulseEngineReset();
  }
  result |= compare;
  // EngineFailure gives at most 0xFF, so a larger value can come just from the compare register
  // holding bits above the low byte, and those match no socket.
  if (result > 0xFF) {
    fc_printf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", compare);
    Raise(ALG_ERR_ASSERT, __LINE__, "VerData_GetResult: invalid SM_COMP_Q_REG");
  }
  return u8(result);
}

// ---- mass-storage engine ----

void NANDHardwareAPI::HF_StartOp(AlgorithmTypes::DEV_OP_E op, unsigned long count, unsigned long offset,
                                 bool new_page, bool set_count, bool second) {
  if (bus::read32(m_sm_ctrl_reg) & kCtlBusy) Raise(ALG_ERR_ASSERT, __LINE__, "HF_StartOp: SM is busy!");
  const bool wide = m_data_width == 16;
  if (set_count) {
    // The count is in bus units and these registers take bytes: 1056 words on a 16-bit bus are
    // written as 2112.
    const u32 bytes = u32(wide ? 2 * count : count);
    bus::write32(m_ms_count_reg, bytes);
    bus::write32(m_ms_count2_reg, bytes);
  }
  bus::write32(m_sm_start_addr_reg, u32(count & 0xFFFF) | (second ? kStartSecond : 0));
  // The offset is in bytes and wraps at the end of the page RAM, while the column register takes
  // bus units, hence the halving on a 16-bit bus.
  const u32 column = u32(offset % kMsRamBytes);
  bus::write32(m_ms_column_reg, wide ? column / 2 : column);
  // For other operations no start bit is set: the count and address registers are prepared and the
  // engine stays idle.
  u32 start = 0;
  if (op == AlgorithmTypes::PROGRAM)
    start = kCtlProgram;
  else if (op == AlgorithmTypes::VERIFY || op == AlgorithmTypes::BLANKCHECK)
    start = new_page ? kCtlCompareNew : kCtlCompareNext;
  if (start) bus::write32(m_sm_ctrl_reg, bus::read32(m_sm_ctrl_reg) | start);
}

void NANDHardwareAPI::SD_MassStorageWaitDone() {
  u32 n = 0;
  u32 v;
  while ((v = bus::read32(m_ms_ctrl_reg)) & kMsBusy)
    if (++n >= kMsWaitPolls) ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, nullptr);
  // The error bits are tested in the last status read, the one that showed the engine no longer
  // busy.
  for (u32 bit : kMsErrorBits)
    if (v & bit) ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, nullptr);
}

void NANDHardwareAPI::HF_MassStorageSetBRAMAddr(unsigned long a) {
  char text[32];
  if (bus::read32(m_ms_ctrl_reg) & kMsBusy) ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "SM_BUSY\n");
  // The argument counts 16-bit words and the register takes bytes: 0x900 becomes 0x1200.
  const u32 value = u32(2 * a);
  bus::write32(m_ms_ram_addr_reg, value);
  for (int i = 0; i < 10; ++i) {
    if (bus::read32(m_ms_ctrl_reg) & kMsBusy) {
      std::snprintf(text, sizeof text, "SM_BUSY: i=%03d\n", i);
      ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, text);
    }
  }
  // Checks that the address holds rather than waiting for it: the first read that differs raises
  // an error. The low three bits are ignored, so the comparison is in steps of 8 bytes.
  for (int i = 0; i < 10000; ++i) {
    if ((bus::read32(m_ms_ram_addr_reg) & ~7u) != (value & ~7u)) {
      std::snprintf(text, sizeof text, "i=%03d\n", i);
      ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, text);
    }
  }
}

// The count field holds 1-64 units; a count outside it would load another
// amount than the caller accounts for.
void NANDHardwareAPI::SetLoadCount(int pages, u32 extra) {
  if (pages < 1 || pages > kMsMaxUnits) Raise(ALG_ERR_RANGE, __LINE__, nullptr);
  const u32 v = bus::read32(m_ms_ctrl_reg) & ~kMsCountMask;
  // Sixteen units are stored as 0x0F000000. Passing the load bit in extra puts count and start
  // into the same write, so the load cannot begin with an old count.
  bus::write32(m_ms_ctrl_reg, v | u32(pages - 1) << kMsCountShift | extra);
}

void NANDHardwareAPI::SD_MassStorageLoad(int pages) {
  if (bus::read32(m_ms_ctrl_reg) & kMsBusy) ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, nullptr);
  SetLoadCount(pages, kMsLoad);
}

// The argument type picks the overload: an int sets a count, while a bool chooses the half and
// keeps the count already stored, which SD_MassStorageSetNumPages must have set.
void NANDHardwareAPI::SD_MassStorageLoad(bool half) {
  const u32 v = bus::read32(m_ms_ctrl_reg) & ~kMsHalf;
  bus::write32(m_ms_ctrl_reg, v | (half ? kMsHalf : 0) | kMsLoad);
}

void NANDHardwareAPI::SD_MassStorageSetNumPages(int pages) { SetLoadCount(pages, 0); }

void NANDHardwareAPI::HF_SetBRAM_Mux(int m) {
  u32 v = bus::read32(m_ms_ctrl_reg) & ~kMsMuxMask;
  // Just 0 and 2 are accepted; any other value raises an error before the register is written.
  if (m == 2)
    v |= kMsMuxEngine;
  else if (m != 0)
    Raise(ALG_ERR_ASSERT, __LINE__, "assert failed: false");
  bus::write32(m_ms_ctrl_reg, v);
}

void NANDHardwareAPI::HF_DataInputSel(int s) {
  const u32 v = bus::read32(m_sm_ctrl_reg);
  if (s == 0)
    bus::write32(m_sm_ctrl_reg, v & ~kCtlInputSelect);
  else if (s == 1)
    bus::write32(m_sm_ctrl_reg, v | kCtlInputSelect);
  else
    Raise(ALG_ERR_ASSERT, __LINE__, "assert failed: false");
}

void NANDHardwareAPI::HF_MassStorageSetAddrWrapMode(bool on) {
  const u32 v = bus::read32(m_ms_ctrl_reg);
  bus::write32(m_ms_ctrl_reg, on ? v | kMsWrap : v & ~kMsWrap);
}

// Reads back the bit that kMsHalf writes, so the result is 0 or 1.
int NANDHardwareAPI::HF_MassStorageGetCurrentBRAMBuffer() { return int(bus::read32(m_ms_ctrl_reg) >> 14 & 1); }

void NANDHardwareAPI::HF_CopyBRAMBuffer(unsigned long* dst, unsigned long bytes, unsigned long byte_address,
                                        bool set_count) {
  if (bytes % 4 != 0) Raise(ALG_ERR_ASSERT, __LINE__, "assert failed: (nBytes%4)==0");
  if (byte_address % 4 != 0) Raise(ALG_ERR_ASSERT, __LINE__, "assert failed: (byte_addr%4)==0");
  if (set_count) {
    bus::write32(m_ms_count_reg, u32(bytes));
    bus::write32(m_ms_count2_reg, u32(bytes));
  }
  u8* out = reinterpret_cast<u8*>(dst);
  u32 at = u32(byte_address % kMsRamBytes);
  while (bytes > 0) {
    // Treats the page RAM as a ring: 12 bytes starting 4 bytes before the end are read as 4, then
    // 8 from the start. Start and length must be multiples of 4, so each piece is too.
    const unsigned long piece = bytes < kMsRamBytes - at ? bytes : kMsRamBytes - at;
    bus::readBlock(m_ms_ram + at, out, piece);
    out += piece;
    bytes -= piece;
    at = 0;
  }
}

void NANDHardwareAPI::HF_Reset() {
  HF_MassStorageSetAddrWrapMode(false);
  SM_ResetSwitchMask();
  // Stores a count of 16 without starting a load.
  SD_MassStorageSetNumPages(16);
}

// ---- self tests ----

void NANDHardwareAPI::FPGARegisterTest() {
  fc_printf("FPGARegisterTest\n");
  const uintptr_t regs[7] = {m_cmp_data_reg, m_addr_reg[0], m_addr_reg[1], m_addr_reg[2], m_addr_reg[3], m_reg7, m_reg9};
  u16 saved[7];
  for (int r = 0; r < 7; ++r) saved[r] = bus::read16(regs[r]);
  int code = 0;
  for (u32 round = 0; round < kRegTestRounds; ++round) {
    for (int k = 0; k < 4; ++k) {
      // Writes all seven registers before reading any back, so a write that also changes another
      // register shows up. The index k + r runs from 0 to 9, inside the eleven pattern words.
      for (int r = 0; r < 7; ++r) bus::write16(regs[r], g_regTestPattern[k + r]);
      for (int r = 0; r < 7; ++r) {
        const u16 want = g_regTestPattern[k + r];
        const u16 got = bus::read16(regs[r]);
        // Just the low byte of register 9 is compared.
        const bool differs = r == 6 ? (got & 0xFF) != (want & 0xFF) : got != want;
        // Codes 1 to 7 follow the order of regs, and a later mismatch replaces an earlier one, so
        // the code names the last register found wrong.
        if (differs) code = r + 1;
      }
    }
    for (u16& w : g_regTestPattern) ++w;
  }
  // The old contents go back before the error is raised, so a failed test leaves them in place
  // too.
  for (int r = 0; r < 7; ++r) bus::write16(regs[r], saved[r]);
  if (code != 0) {
    char text[48];
    std::snprintf(text, sizeof text, "FPGARegisterTest failed - code %d", code);
    Raise(ALG_ERR_ASSERT, __LINE__, text);
  }
  FPGATest_BRAM();
}

// The host buffer covers the largest page buffer tested (the Hyper-Flow
// page RAM is larger than the 16 KiB the other kinds need).
void NANDHardwareAPI::FPGATest_BRAM() {
  fc_printf("FPGATest_BRAM\n");
  const bool hf = IsHyperFlowFpga();
  // False on Hyper-Flow, whose revision is held as 0 here; there the first test area of 4608 words
  // already spans both buffers.
  const bool second = m_revision >= 4;
  const u32 words1 = hf ? kHfBramWords : kBramWords;
  const u32 bufBytes = hf ? kMsRamBytes : kBramTestBufBytes;
  u32* host = static_cast<u32*>(m_api->Malloc(bufBytes));
  if (!host) ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "FPGATest_BRAM: out of memory");
  const u32 hostWords = bufBytes / 4;
  for (u32 j = 0; j < hostWords; ++j) host[j] = kBramPattern[j % 8];

  std::vector<u32> words(words1);
  std::vector<u8> image(4 * words1), back(4 * words1);
  int code = 0;

  for (u32 i = 0; i < kBramRampRounds && code == 0; ++i) {
    for (u32 j = 0; j < words1; ++j) words[j] = j * i;
    WordsToBytes(words.data(), words1, image.data());
    bus::writeBlock(m_FPGA_BRAM_p, image.data(), 4 * words1);
    std::vector<u8> image2;
    if (second) {
      // A different multiplier from the first buffer lets two buffers that share memory be
      // noticed: in round 3, word 5 is 15 in the first and 20 in the second.
      for (u32 j = 0; j < kBramWords; ++j) words[j] = j * (i + 1);
      image2.resize(4 * kBramWords);
      WordsToBytes(words.data(), kBramWords, image2.data());
      bus::writeBlock(m_FPGA_BRAM3_p, image2.data(), image2.size());
    }
    // Reading starts after both buffers are written, since a second write that disturbed the first
    // buffer would otherwise go unseen.
    bus::readBlock(m_FPGA_BRAM_p, back.data(), 4 * words1);
    if (std::memcmp(back.data(), image.data(), 4 * words1) != 0) code = hf ? 2 : 1;
    if (second) {
      bus::readBlock(m_FPGA_BRAM3_p, back.data(), image2.size());
      if (std::memcmp(back.data(), image2.data(), image2.size()) != 0) code = 2;
    }
  }

  for (u32 round = 0; round < kBramPatternRounds && code == 0; ++round) {
    WordsToBytes(host, words1, image.data());
    bus::writeBlock(m_FPGA_BRAM_p, image.data(), 4 * words1);
    u8 addrImage[4 * kAddrRamWords], addrBack[4 * kAddrRamWords];
    WordsToBytes(host, kAddrRamWords, addrImage);
    bus::writeBlock(m_addr_ram, addrImage, sizeof addrImage);
    std::vector<u8> image2;
    if (second) {
      image2.resize(4 * kBramWords);
      // Starts at word 2048 of 4096, so the 2048 words taken end exactly at the end of the host
      // buffer.
      WordsToBytes(host + hostWords / 2, kBramWords, image2.data());
      bus::writeBlock(m_FPGA_BRAM3_p, image2.data(), image2.size());
    }
    bus::readBlock(m_FPGA_BRAM_p, back.data(), 4 * words1);
    if (std::memcmp(back.data(), image.data(), 4 * words1) != 0) code = hf ? 3 : 50;
    bus::readBlock(m_addr_ram, addrBack, sizeof addrBack);
    if (std::memcmp(addrBack, addrImage, sizeof addrImage) != 0) code = 51;
    if (second) {
      bus::readBlock(m_FPGA_BRAM3_p, back.data(), image2.size());
      if (std::memcmp(back.data(), image2.data(), image2.size()) != 0) code = 52;
    }
    // The first round uses the fixed pattern, and the later ones that pattern with random amounts
    // added to each word.
    for (u32 j = 0; j < hostWords; ++j) host[j] += u32(std::rand());
  }

  // Runs after a failure as well: the loops stop on a nonzero code, and the RAM is zeroed and the
  // host buffer freed before the error is raised, because Raise does not come back.
  std::fill(image.begin(), image.end(), 0);
  bus::writeBlock(m_FPGA_BRAM_p, image.data(), 4 * words1);
  bus::writeBlock(m_addr_ram, image.data(), 4 * kAddrRamWords);
  if (second) bus::writeBlock(m_FPGA_BRAM3_p, image.data(), 4 * kBramWords);
  m_api->Free(host);
  if (code != 0) {
    char text[48];
    std::snprintf(text, sizeof text, "Reset to solve: BRAM failed - code %d", code);
    Raise(ALG_ERR_ASSERT, __LINE__, text);
  }
}
