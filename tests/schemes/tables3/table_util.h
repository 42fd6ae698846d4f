// Small helpers of the reserve-table scheme tests: geometries, the image's
// own pages, good-block walks over a socket's factory bad blocks, and
// little-endian fields.
#pragma once

#include <algorithm>
#include <vector>

#include "common/scheme_job.h"

namespace table3 {

using Bytes = std::vector<u8>;

// 512 + 16-byte pages, 32 a block: devices of many blocks stay small.
inline nand::Geometry Page512(u32 blocks) {
  nand::Geometry g;
  g.mainBytes = 512;
  g.spareBytes = 16;
  g.pagesPerBlock = 32;
  g.blocks = blocks;
  return g;
}

// This build's page with 32 pages a block.
inline nand::Geometry Page2048(u32 blocks) {
  nand::Geometry g;
  g.pagesPerBlock = 32;
  g.blocks = blocks;
  return g;
}

inline bool IsBad(const std::vector<u32>& bad, u32 b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); }

// The n-th good block (from 0) at or above start.
inline u32 GoodUp(const std::vector<u32>& bad, u32 n, u32 start) {
  for (u32 b = start;; ++b)
    if (!IsBad(bad, b) && n-- == 0) return b;
}

// The n-th good block (from 0) at or below top.
inline u32 GoodDown(const std::vector<u32>& bad, u32 n, u32 top) {
  for (u32 b = top;; --b)
    if (!IsBad(bad, b) && n-- == 0) return b;
}

// The image's page (0xFF past its end), main and spare bytes.
inline Bytes ImagePage(const scheme_job::Job& job, u32 block, u32 page) {
  const nand::Geometry& g = job.geometry;
  const size_t at = (size_t(block) * g.pagesPerBlock + page) * g.pageBytes();
  Bytes p(g.pageBytes(), 0xFF);
  if (at < job.image.size())
    std::copy_n(job.image.begin() + long(at), std::min<size_t>(p.size(), job.image.size() - at), p.begin());
  return p;
}

// The read-back page of a socket at the image's block and page.
inline Bytes ReadBackPage(const scheme_job::Result& r, int socket, u32 block, u32 page) {
  const nand::Geometry& g = r.geometry;
  const Bytes& back = r.readBack[size_t(socket - 1)];
  const size_t at = (size_t(block) * g.pagesPerBlock + page) * g.pageBytes();
  if (at + g.pageBytes() > back.size()) return {};
  return Bytes(back.begin() + long(at), back.begin() + long(at + g.pageBytes()));
}

inline u32 Le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
inline u32 Le16(const u8* p) { return u32(p[0]) | u32(p[1]) << 8; }
inline void PutLe16(u8* p, u32 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
}
inline void PutLe32(u8* p, u32 v) {
  PutLe16(p, v);
  PutLe16(p + 2, v >> 16);
}

// Bitwise line parities of a block (address a = 8 * byte + bit): bit j of p
// is P_j, bit j of q is Q_j.
struct BitParities {
  u32 p = 0, q = 0;
};
inline BitParities LineParitiesBitwise(const u8* data, u32 bytes, u32 addressBits) {
  BitParities r;
  for (u32 a = 0; a < 8 * bytes; ++a) {
    if (!(data[a / 8] >> (a % 8) & 1)) continue;
    for (u32 j = 0; j < addressBits; ++j) {
      if (a >> j & 1)
        r.p ^= 1u << j;
      else
        r.q ^= 1u << j;
    }
  }
  return r;
}

}  // namespace table3
