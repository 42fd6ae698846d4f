// Register IDs of the programmer FPGA, as the host's FPGARegAddrGet takes
// them. The data-source select and compare-source registers are this
// stand-in's own choice of free IDs.
#pragma once

#include <cstdint>

enum FPGA_REG_ID_E : uint32_t {
  FPGA_REG_DUT_ADDR0 = 0,  // 0-3: per-socket address byte, socket index 0-3
  FPGA_REG_NAND_CTRL = 4,
  FPGA_REG_MODE = 5,
  FPGA_REG_DUT_CTRL = 6,
  FPGA_REG_ADDR_ENABLE = 7,
  FPGA_REG_SETUP = 8,
  FPGA_REG_9 = 9,
  FPGA_REG_VERSION = 12,
  FPGA_REG_DUT_DATA0 = 13,  // 13-16: per-socket data, socket index 0-3
  FPGA_REG_ROUTING = 21,
  FPGA_REG_NAND_MODE = 26,
  FPGA_REG_DATA_SOURCE = 27,     // 0xFFFF: a gang data write takes each socket's own data register
  FPGA_REG_COMPARE_SOURCE = 28,  // bit 0x8: each socket compares with its own data register
};
