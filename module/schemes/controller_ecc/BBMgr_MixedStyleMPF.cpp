// Mixed style Multiple Partition map chunks: 528 bytes, the 2-bit block codes
// in bytes 0-511, the table's signature in spare bytes 0-5 (outside the code
// word) and the Reed-Solomon parity over GF(2^10) (x^10 + x^3 + 1, roots
// alpha^1 .. alpha^8, 4 symbols corrected) of bytes 0-511 at bytes 518-527.
// A chunk read back is accepted only when its parity recomputes exactly.
#include "BBMgr_MixedStyleMPF.h"

#include "ReedSolomon.h"

namespace {

const ReedSolomonEncoder& ChunkCode() {
  static const ReedSolomonEncoder code(BBMgr_MixedStyleMPF::ChunkField(), 1, 2 * BBMgr_MixedStyleMPF::kRsT);
  return code;
}

}  // namespace

void BBMgr_MixedStyleMPF::ChunkParity(const unsigned char* data, unsigned char* parity) {
  const ReedSolomonEncoder& code = ChunkCode();
  ReedSolomonEncoder::Register r;
  for (unsigned i = 0; i < kRsK; ++i) code.Feed(r, data[i]);
  u64 lo = 0;
  u32 hi = 0;
  for (u32 j = 0; j < 8; ++j) {
    const u64 p = code.Parity(r, j);
    const u32 at = 10 * j;
    if (at < 64) lo |= p << at;
    if (at + 10 > 64) hi |= static_cast<u32>(p >> (at < 64 ? 64 - at : 0)) << (at > 64 ? at - 64 : 0);
  }
  for (u32 b = 0; b < 8; ++b) parity[b] = static_cast<u8>(lo >> (8 * b));
  parity[8] = static_cast<u8>(hi);
  parity[9] = static_cast<u8>(hi >> 8);
}
