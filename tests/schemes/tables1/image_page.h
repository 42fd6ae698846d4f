// The image's page of a job (main then spare bytes), 0xFF past the image:
// what a block that holds the image block carries in that page.
#pragma once

#include <algorithm>
#include <vector>

#include "common/scheme_job.h"

namespace tables1 {

inline std::vector<u8> ImagePage(const scheme_job::Job& job, u32 block, u32 page) {
  const nand::Geometry& g = job.geometry;
  const size_t at = (size_t(block) * g.pagesPerBlock + page) * g.pageBytes();
  std::vector<u8> p(g.pageBytes(), 0xFF);
  if (at < job.image.size())
    std::copy_n(job.image.begin() + long(at), std::min<size_t>(p.size(), job.image.size() - at), p.begin());
  return p;
}

}  // namespace tables1
