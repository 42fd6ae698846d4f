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

// Page 0 of logical block `block` (64 pages of 2112 bytes a block) as the
// scheme hands it to socket index s; the image's pages read 0x5A.
inline Bytes SchemePageZero(BadBlockMgr* scheme, u32 block, int s) {
  std::vector<u8> window(size_t(64) * 2112, 0x5A);
  ImagePageInfo win{};
  win.beg_data_p = window.data();
  win.end_data_p = window.data() + window.size() - 1;
  win.win_offset_lo = block * 64 * 2112;
  win.first_sector = block;
  win.num_sectors = 1;
  win.src_kind = ImagePageInfo::kSrcMemory;
  win.stream_offset = ImagePageInfo::kStreamOffsetFromWindow;
  BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_GANG;
  u8* data[4] = {};
  scheme->PageDataGet(block, 0, mode, data, win);
  EXPECT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
  return Bytes(data[s], data[s] + 2112);
}

// Every operation ran without an error report and returned 0, but power-up,
// which returns the count of blocks programmed first (a moved main table).
inline bool RanWithPreProgram(const scheme_job::Result& r) {
  if (!r.errors.empty()) return false;
  for (const scheme_job::OpResult& o : r.operations) {
    if (!o.ran || o.fatal || o.result != (o.op == scheme_job::Op::PowerUp ? 1 : 0)) return false;
  }
  return true;
}

// Every good block of socket n not marked written is erased.
inline void ExpectRestErased(const scheme_job::Result& r, int n, const std::vector<u32>& bad,
                             const std::vector<bool>& written) {
  for (u32 b = 0; b < written.size(); ++b) {
    if (!written[b] && !Has(bad, b)) {
      EXPECT_TRUE(r.blockErased(n, b)) << b;
    }
  }
}

// Page 0 of the socket's highest good block the main table, of the next
// good one below the mirror, their other pages image blocks D - 1 and D - 2;
// both marked written.
inline void ExpectTopTables(const scheme_job::Job& job, const scheme_job::Result& r, int n,
                            const std::vector<u32>& bad, const Bytes& mainPage, const Bytes& mirrorPage,
                            std::vector<bool>& written) {
  const u32 d = job.geometry.blocks;
  const u32 main = NthGoodDown(bad, d - 1, 0), mirror = NthGoodDown(bad, d - 1, 1);
  EXPECT_EQ(r.page(n, main, 0), mainPage);
  EXPECT_EQ(r.page(n, mirror, 0), mirrorPage);
  ExpectImageBlock(job, r, n, d - 1, main, 1);
  ExpectImageBlock(job, r, n, d - 2, mirror, 1);
  written[main] = written[mirror] = true;
}

}  // namespace bbt_model
