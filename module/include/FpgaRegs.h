// The programmer FPGA as the module addresses it: register IDs for
// FlashProgAPI::FPGARegAddrGet, offsets from the 64 KiB page of register 4
// (the page base B), and the few fixed addresses of the controller board.
// Registers are 16 bits wide unless marked 32.
#pragma once

#include <cstdint>

#include "types.h"

enum FPGA_REG_ID_E : u32 {
  FPGA_REG_DUT_ADDR0 = 0,  // 0-3: per-socket address byte, socket index 0-3
  FPGA_REG_DUT_ADDR1 = 1,
  FPGA_REG_DUT_ADDR2 = 2,
  FPGA_REG_DUT_ADDR3 = 3,
  FPGA_REG_NAND_CTRL = 4,    // 32: CLE/ALE strobes, legacy chip enables (bits 0-3), data drive 0x40
  FPGA_REG_MODE = 5,         // single-socket mode (bit 9), GNG wait state (7), oscillator (12), pin groups
  FPGA_REG_DUT_CTRL = 6,     // active DUT mask (bits 12-15), selected DUT (8-9), byte swap (11)
  FPGA_REG_ADDR_ENABLE = 7,  // 0xFFFF during a per-socket address cycle
  FPGA_REG_SETUP = 8,        // 32: legacy set-up bits; bit 31 = oscillator off
  FPGA_REG_9 = 9,            // bits 0-1 cleared in legacy set-up
  FPGA_REG_VERSION = 12,     // 32: version (bits 0-15), revision (bits 24-31)
  FPGA_REG_DUT_DATA0 = 13,   // 13-16: per-socket data of the last read cycle, socket index 0-3
  FPGA_REG_DUT_DATA1 = 14,
  FPGA_REG_DUT_DATA2 = 15,
  FPGA_REG_DUT_DATA3 = 16,
  FPGA_REG_ROUTING = 21,     // 32: OE/WE routing; oscillator frequency code in bits 16-23
  FPGA_REG_NAND_MODE = 26,   // legacy mode (bit 4), address shifts (bits 1, 10), 0x100 legacy set-up
  // The two registers below have no ID of their own on the programmer's
  // documentation; these IDs are unused by every other register.
  FPGA_REG_DATA_SOURCE = 27,     // 0xFFFF: a gang data write gives each socket its own data register
  FPGA_REG_COMPARE_SOURCE = 28,  // bit 0x8: each socket is compared with its own data register
};

namespace fpgareg {

// The 16-bit register at this offset of register 6's 64 KiB page drives the
// scope pin (bit 7).
constexpr uintptr_t kScopeOffset = 0x000C;
constexpr uintptr_t kPageMask = ~static_cast<uintptr_t>(0xFFFF);

// Offsets from B (32-bit registers).
constexpr uintptr_t kSmCtrl = 0x80;
constexpr uintptr_t kSmConfig = 0x84;
constexpr uintptr_t kSmStartAddr = 0x88;
constexpr uintptr_t kSmCompQ = 0x8C;
constexpr uintptr_t kSmSwitchMask0 = 0x90;
constexpr uintptr_t kSmSwitchMask1 = 0x94;
constexpr uintptr_t kSmSwitchMask2 = 0x98;
constexpr uintptr_t kSmPinConfig = 0xA0;
constexpr uintptr_t kSmBitErrors = 0xA4;
constexpr uintptr_t kSmExtPins = 0xA8;
constexpr uintptr_t kSmBusyWait = 0xAC;  // 48 MHz clocks
constexpr uintptr_t kMsColumn = 0xB0;
constexpr uintptr_t kMsRamAddr = 0x250;
constexpr uintptr_t kBramData = 0x10000;
constexpr uintptr_t kBramAddr = 0x12000;
constexpr uintptr_t kBramData2 = 0x14000;

// Fixed addresses of the mass-storage (Hyper-Flow) engine.
constexpr uintptr_t kMsCtrlStatus = 0xFA800218;
constexpr uintptr_t kMsReserved224 = 0xFA800224;
constexpr uintptr_t kMsByteCount = 0xFA800228;
constexpr uintptr_t kMsReserved230 = 0xFA800230;
constexpr uintptr_t kMsReserved234 = 0xFA800234;
constexpr uintptr_t kMsReserved23C = 0xFA80023C;
constexpr uintptr_t kMsByteCount2 = 0xFA800240;
constexpr uintptr_t kMsReserved248 = 0xFA800248;
constexpr uintptr_t kMsReserved24C = 0xFA80024C;
constexpr uintptr_t kMsPageRam = 0xFA824000;
constexpr uint32_t kMsPageRamBytes = 0x4800;

}  // namespace fpgareg

// The controller board's processor: the internal register block is found
// through this special-purpose register (base = value with the low 16 bits
// cleared); the memory controller's chip-select base and option registers
// lie in it.
namespace board {

constexpr unsigned kSprImmr = 638;
// Processor version register: its upper half tells the processor core (and
// with it the data-cache line size).
constexpr unsigned kSprPvr = 287;
constexpr uintptr_t kImmrMask = ~static_cast<uintptr_t>(0xFFFF);
constexpr uintptr_t brOffset(unsigned n) { return 0x100 + 8 * n; }
constexpr uintptr_t orOffset(unsigned n) { return 0x104 + 8 * n; }
// Chip-select base value of the FPGA bank.
constexpr uint32_t kBankMask = 0xFFF00000;
constexpr uint32_t kFpgaBank = 0xFA400000;
// Option register: wait states in bits 4-7; bit 15 is cleared by the wait-state patch.
constexpr uint32_t kOrWaitShift = 4;
constexpr uint32_t kOrWaitMask = 0xF0;
constexpr uint32_t kOrPatchBit = 0x8000;
// The processor's free-running 16-bit timer-1 counter.
constexpr uintptr_t kTimer1Counter = 0xFA20099C;

}  // namespace board
