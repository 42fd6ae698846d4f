// Device definition of this build: an 8-bit large-page NAND (maker 0xEC,
// device 0xDC; 4096 blocks of 64 pages of 2048 + 64 bytes, one die) in a
// TSOP48 socket on adapter 733. The records are read by the host too (through
// GetDevParms, GetDevPins and GetDevSectors), so their layouts are fixed.
#pragma once

#include "DeviceRecords.h"
#include "stdnand.h"

constexpr u32 kDevicePins = 48;
constexpr u32 kDeviceSectors = 4096;
// Bus words of one sector (one block): 64 pages of 2112 bytes.
constexpr u32 kSectorWords = 0x21000;

extern DEVPARMS _parms;
extern DEVPINS _pins[kDevicePins];
extern DEVSECTORS _sects[kDeviceSectors];
extern StdNandParamsPins alg_params;
