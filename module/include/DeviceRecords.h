// The compiled-in device records the host reads through the algorithm's
// accessors. Field offsets are those the host expects.
#pragma once

#include <cstddef>

#include "types.h"

struct DEVPARMS {
  u32 reserved00;
  u32 adapter;  // socket adapter number
  u16 reserved08;
  u16 mfr_id;
  u16 dev_id;
  u8 data_width;  // bus width in bits, 8 or 16
  u8 pad0F;
  u32 dev_size;     // device bytes including spare
  u32 num_sectors;  // DEVSECTORS entries
  u16 num_pins;     // DEVPINS entries
  u16 supply1;      // supply values at power-up
  u16 supply2;
  u16 supply3;
  u32 reserved20;
  u32 erase_timeout;  // status polls per block erase
  u32 prog_timeout;   // status polls per page program
  u32 reserved2C;
  u32 bbmark_cfg;
  u32 flags1;
  u32 flags2;
  u32 flags3;
  u8 reserved40[20];
};
static_assert(sizeof(DEVPARMS) == 84, "DEVPARMS is 84 bytes");
static_assert(offsetof(DEVPARMS, supply1) == 0x1A, "DEVPARMS layout");
static_assert(offsetof(DEVPARMS, flags3) == 0x3C, "DEVPARMS layout");

struct DEVPINS {
  u32 pin;       // PIN_NAME_E resource; 31 = not connected
  u32 pin_mode;  // 0 unused, 1 and 4 signal, 10 supply, 11 ground
};

// Image range of one sector (one NAND block) in bus words, end inclusive.
struct DEVSECTORS {
  u32 start_w;
  u32 end_w;
};

// Runs of equal sectors, ended by an entry with count 0 or size 0.
struct DEVSECTORGROUPS {
  u64 start_w;
  u32 sector_size_w;
  u32 sector_count;
};

// Handed back to the host only; the module never reads it.
struct DEVPARMS_64;
