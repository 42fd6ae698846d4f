// Register IDs of the programmer FPGA, as the host's FPGARegAddrGet takes
// them. The data-source select and compare-source registers are this
// stand-in's own choice of free IDs.
#pragma once

#include <cstdint>

namespace fpga {

enum RegId : uint32_t {
  kRegAddr0 = 0,  // 0-3: per-socket address byte, socket index 0-3
  kRegControl = 4,
  kRegMode = 5,
  kRegDutCtl = 6,
  kRegAddrEnable = 7,
  kRegLegacy = 8,
  kRegMisc9 = 9,
  kRegDataSource = 10,     // 0xFFFF: a gang data write takes each socket's own data register
  kRegCompareSource = 11,  // bit 0x8: each socket compares with its own data register
  kRegVersion = 12,
  kRegData0 = 13,  // 13-16: per-socket data, socket index 0-3
  kRegOscFreq = 21,
  kRegNandMode = 26,
};
constexpr uint32_t kRegIdCount = 32;

}  // namespace fpga
