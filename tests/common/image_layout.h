// What a whole-job test needs to place an image on its own: a socket's bad
// blocks, the n-th good block from a start, and an image page as the device
// should hold it.
#pragma once

#include <algorithm>
#include <vector>

#include "common/scheme_job.h"

namespace image_layout {

inline bool IsBad(const std::vector<u32>& bad, u32 b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); }

// The n-th good block (from 0) at or above start.
inline u32 NthGood(const std::vector<u32>& bad, u32 n, u32 start = 0) {
  for (u32 b = start;; ++b)
    if (!IsBad(bad, b) && n-- == 0) return b;
}

// Page `page` of image block `block` (main then spare bytes), 0xFF past the
// image's end.
inline std::vector<u8> ImagePage(const scheme_job::Job& job, u32 block, u32 page) {
  const nand::Geometry& g = job.geometry;
  const size_t at = (size_t(block) * g.pagesPerBlock + page) * g.pageBytes();
  std::vector<u8> p(g.pageBytes(), 0xFF);
  if (at < job.image.size())
    std::copy_n(job.image.begin() + long(at), std::min<size_t>(p.size(), job.image.size() - at), p.begin());
  return p;
}

}  // namespace image_layout
