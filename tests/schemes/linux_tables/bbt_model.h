// The test's own reading of Linux-style bad-block table pages: the bitmap of
// two bits per block written from the rule (11 good, 00 bad, block b in byte
// b / 4 from bit 2 (b mod 4)), the signatures, the sector codes recomputed
// with the reference encoders, and where each image block must land.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/scheme_job.h"
#include "schemes/codes/code_bytes.h"
#include "schemes/codes/reference_codes.h"

namespace bbt_model {

using Bytes = std::vector<u8>;
using code_bytes::Cat;
using code_bytes::Hex;

// "Bbt0" / "1tbB", version 1, then 0xFF.
inline Bytes MainPattern(size_t n) {
  Bytes p = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF};
  p.resize(n);
  return p;
}
inline Bytes MirrorPattern(size_t n) {
  Bytes p = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xFF};
  p.resize(n);
  return p;
}

// `bytes` bitmap bytes for blocks from `first` on: 0xFF, each bad block's
// two bits cleared.
inline Bytes Bitmap(const std::vector<u32>& bad, size_t bytes, u32 first = 0) {
  Bytes m(bytes, 0xFF);
  for (u32 b : bad) {
    if (b < first || (b - first) / 4 >= bytes) continue;
    const u32 at = b - first;
    m[at / 4] = u8(m[at / 4] & ~(3u << (2 * (at % 4))));
  }
  return m;
}

// Bytes [from, from + n) of v, 0xFF past its end.
inline Bytes Slice(const Bytes& v, size_t from, size_t n) {
  Bytes out(n, 0xFF);
  for (size_t i = 0; i < n && from + i < v.size(); ++i) out[i] = v[from + i];
  return out;
}

// A 528-byte NFC sector: 512 data bytes, spare bytes 0-6, and at 7-15 the
// Reed-Solomon parity of the 519 bytes before.
inline Bytes NfcSector(const Bytes& data512, const Bytes& spare7) {
  Bytes s = Cat({data512, spare7});
  const Bytes parity = reference_codes::NaiveNfcRs(s, false);
  s.insert(s.end(), parity.begin(), parity.end());
  return s;
}

inline bool Has(const std::vector<u32>& v, u32 b) { return std::find(v.begin(), v.end(), b) != v.end(); }

// The n-th good block (from 0) at or above start; 0xFFFFFFFF past `blocks`.
inline u32 NthGoodUp(const std::vector<u32>& bad, u32 start, u32 n, u32 blocks) {
  for (u32 b = start; b < blocks; ++b) {
    if (Has(bad, b)) continue;
    if (n-- == 0) return b;
  }
  return 0xFFFFFFFF;
}

// The n-th good block (from 0) at or below top.
inline u32 NthGoodDown(const std::vector<u32>& bad, u32 top, u32 n) {
  for (u32 b = top + 1; b-- > 0;) {
    if (Has(bad, b)) continue;
    if (n-- == 0) return b;
  }
  return 0xFFFFFFFF;
}

// Page `page` of image block `block`, 0xFF past the image.
inline Bytes ImagePage(const scheme_job::Job& job, u32 block, u32 page) {
  const nand::Geometry& g = job.geometry;
  return Slice(job.image, (size_t(block) * g.pagesPerBlock + page) * g.pageBytes(), g.pageBytes());
}

// Every page of physical block phys holds image block l.
inline void ExpectImageBlock(const scheme_job::Job& job, const scheme_job::Result& r, int n, u32 l, u32 phys,
                             u32 fromPage = 0) {
  for (u32 pg = fromPage; pg < job.geometry.pagesPerBlock; ++pg)
    ASSERT_EQ(r.page(n, phys, pg), ImagePage(job, l, pg)) << "image block " << l << " on " << phys << " page " << pg;
}

}  // namespace bbt_model
