// Command and address cycles on the gang port as the driver makes them on
// the legacy adapter: CLE and ALE in register 4, per-socket address bytes
// through registers 0-3 with register 7 set.
#pragma once

#include <array>
#include <cstdint>

#include "fpga/fpga.h"

namespace testing_support {

constexpr uint32_t kCleBit = 0x10, kAleBit = 0x20;

// Powers the programmer up as the engine does: legacy adapter, all chip
// enables low, WP# high, every socket active.
inline void legacyPowerUp(fpga::Fpga& f) {
  f.setSupply(1, 330);
  f.setSupply(2, 800);
  f.setSupply(3, 300);
  f.setPin(PIN_WP, PIN_HIGH);
  f.setOutputsEnabled(true);
  bus::write16(f.regAddress(FPGA_REG_NAND_MODE), 0x10);
  bus::write32(f.regAddress(FPGA_REG_NAND_CTRL), 0);
  bus::write16(f.regAddress(FPGA_REG_DUT_CTRL), 0xF000);
}

inline void ctlBits(fpga::Fpga& f, uint32_t bits, bool on) {
  const uintptr_t r = f.regAddress(FPGA_REG_NAND_CTRL);
  const uint32_t v = bus::read32(r);
  bus::write32(r, on ? v | bits : v & ~bits);
}

inline void gangCommand(fpga::Fpga& f, uint8_t c) {
  ctlBits(f, kCleBit, true);
  bus::write16(f.gangPortAddress(), c);
  ctlBits(f, kCleBit, false);
}

// bytes[i] goes to socket index i.
inline void gangAddress(fpga::Fpga& f, const std::array<uint8_t, 4>& bytes) {
  for (uint32_t i = 0; i < 4; ++i) bus::write16(f.regAddress(FPGA_REG_DUT_ADDR0 + i), bytes[i]);
  bus::write16(f.regAddress(FPGA_REG_ADDR_ENABLE), 0xFFFF);
  ctlBits(f, kAleBit, true);
  bus::write16(f.gangPortAddress(), 0);
  ctlBits(f, kAleBit, false);
  bus::write16(f.regAddress(FPGA_REG_ADDR_ENABLE), 0);
}

// The five cycles of a page address: column, then each socket's row.
inline void gangAddress5(fpga::Fpga& f, const std::array<uint32_t, 4>& rows, uint32_t column) {
  gangAddress(f, {uint8_t(column), uint8_t(column), uint8_t(column), uint8_t(column)});
  gangAddress(f, {uint8_t(column >> 8), uint8_t(column >> 8), uint8_t(column >> 8), uint8_t(column >> 8)});
  for (int shift : {0, 8, 16})
    gangAddress(f, {uint8_t(rows[0] >> shift), uint8_t(rows[1] >> shift), uint8_t(rows[2] >> shift),
                    uint8_t(rows[3] >> shift)});
}

}  // namespace testing_support
