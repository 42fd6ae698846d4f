// Parametrised table-driven CRC of width 1-32 bits: generator polynomial
// (without its top bit), initial register, input and output reflection and
// final XOR, in the usual model of those six values. Eight tables of 256
// words per parameter set, built at construction; Update takes eight bytes a
// step (slicing by 8) and the rest a byte at a time. Narrow widths keep the
// register top-aligned (or, reflected, low-aligned) in 32 bits, so one path
// serves every width.
//
// Users: the "Skip CelmoOne" list page (CRC-32/MPEG-2); also meant for the
// HVRS partition scheme's list pages, the FlashFX 3.3 header block, the
// Fendrick reserved-area header (a CRC-16) and the HCC EFFS list page, so
// that none of them keeps its own table.
#pragma once

#include <cstddef>

#include "types.h"

class Crc {
 public:
  struct Params {
    u32 width;  // 1-32
    u32 poly;
    u32 init;
    bool refin;
    bool refout;
    u32 xorout;
  };

  // The common parameter sets.
  static constexpr Params kCrc32 = {32, 0x04C11DB7u, 0xFFFFFFFFu, true, true, 0xFFFFFFFFu};
  static constexpr Params kCrc32Mpeg2 = {32, 0x04C11DB7u, 0xFFFFFFFFu, false, false, 0};
  static constexpr Params kCrc16Ccitt = {16, 0x1021u, 0xFFFFu, false, false, 0};
  static constexpr Params kCrc16Arc = {16, 0x8005u, 0, true, true, 0};

  explicit Crc(const Params& p);

  // The CRC of n bytes.
  u32 Compute(const u8* data, size_t n) const { return Finish(Update(Start(), data, n)); }

  // Piecewise: Finish(Update(Update(Start(), a), b)) = Compute(a then b).
  u32 Start() const;
  u32 Update(u32 reg, const u8* data, size_t n) const;
  u32 Finish(u32 reg) const;

  const Params& params() const { return m_p; }

 private:
  Params m_p;
  u32 m_mask;
  u32 m_table[8][256];
};

// Lowest `bits` bits of v in reverse order.
u32 CrcReflect(u32 v, u32 bits);
