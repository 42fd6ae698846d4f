// Register IDs of the programmer FPGA, as the host's FPGARegAddrGet takes
// them: the module's own list, so that module and stand-in share one.
#pragma once

#include "FpgaRegs.h"
