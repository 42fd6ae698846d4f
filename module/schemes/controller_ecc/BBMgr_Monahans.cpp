// Monahans BBM: the NR page (last page of block 0) may carry, in spare bytes
// 40 + 6k to 45 + 6k, the 6-byte Monahans ECC of its main-area sector k
// (512 bytes each); this unit holds that code.
#include "BBMgr_Monahans.h"

#include "LineParity.h"

void ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* out, unsigned char type) {
  const line_parity::LaneParities s = line_parity::OfLanes(sector, 512, type == 2);
  constexpr u32 k22Bits = 0x3FFFFF;
  const u64 q = line_parity::Interleave(s.even.q, s.odd.q) & k22Bits;
  const u64 p = line_parity::Interleave(s.even.p, s.odd.p) & k22Bits;
  const u64 stream = q | p << 22;
  for (int b = 0; b < 6; ++b) out[b] = static_cast<unsigned char>(stream >> (8 * b));
}
