// Fixture of the skip-variant scheme tests: schemes built through the
// registry by ID on a device record of a chosen geometry, bad blocks
// reported as the power-up scan does, image windows over test memory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AlgImagePaging.h"
#include "BadBlockMgr.h"
#include "module/bb_fixture.h"

namespace skipvar {

using Phys = std::array<u32, 4>;
// Per socket index, ascending.
using Bad = std::array<std::vector<u32>, 4>;

struct Geometry {
  u32 dev_blocks = 4096;
  u32 img_blocks = 4096;
  u32 pages = 64;
  u32 bad_max = 80;
  u32 main_words = 2048;
  u32 spare_words = 64;
  u8 width = 8;
};

struct SchemeFixture : bbtest::Fixture {
  SchemeFixture() { api.setJobSockets(0xF); }
  ~SchemeFixture() override { Drop(); }

  // The scheme of the ID, built by the registry; nullptr after an error.
  BadBlockMgr* Build(u32 id, const Geometry& g = {}) {
    Drop();
    api.setSetting("Bad block handling type", id);
    BadBlockMgr::BB_SCHEME_PARAMS p{};
    p.dev_blocks = g.dev_blocks;
    p.img_blocks = g.img_blocks;
    p.pages_per_blk = g.pages;
    p.blk_bad_max = g.bad_max;
    p.main_words = g.main_words;
    p.spare_words = g.spare_words;
    p.api_p = &api;
    p.data_width = g.width;
    obj = BadBlockMgr::Construct(&p, nullptr);
    return obj;
  }
  // Built and initialised, with a new device set whose bad blocks are given
  // per socket index (ascending, as the scan reports them), and the checks.
  BadBlockMgr* Ready(u32 id, const Bad& bad = {},
                     const Geometry& g = {}) {
    Build(id, g);
    obj->Initialize();
    Report(bad);
    return obj;
  }
  bool Report(const Bad& bad) {
    obj->NewDevicesNotify();
    std::vector<std::pair<u32, u16>> all;
    for (int i = 0; i < 4; ++i)
      for (u32 b : bad[i]) all.push_back({b, static_cast<u16>(1u << i)});
    std::sort(all.begin(), all.end());
    for (const auto& [b, mask] : all) obj->ReportBadBlock(mask, b);
    return obj->BadBlocksReadNotify();
  }
  Phys Translate(u32 log) {
    Phys p{};
    obj->BlockNumTranslate(log, p.data());
    return p;
  }
  void Drop() {
    if (obj) obj->DeleteObj();
    obj = nullptr;
  }
  std::vector<u16> Codes(u32 n) {
    const u16* list = obj->GetSpecialBBmark();
    if (list == nullptr) return {};
    return std::vector<u16>(list, list + n);
  }
  bool Logged(const std::string& line) const {
    for (const auto& l : api.eventLog())
      if (l == line) return true;
    return false;
  }

  BadBlockMgr* obj = nullptr;
};

// The n-th good block of a socket, counted by walking the device.
inline u32 NthGood(const std::vector<u32>& bad, u32 n) {
  for (u32 b = 0;; ++b) {
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    if (n-- == 0) return b;
  }
}

inline std::vector<u32> Blocks(u32 from, u32 n) {
  std::vector<u32> v;
  for (u32 k = 0; k < n; ++k) v.push_back(from + k);
  return v;
}

// A window over image bytes starting at image offset 0, whose bytes give
// each page's first bytes its (block, page).
struct Window {
  Window(u32 blocks, u32 pages, u32 page_bytes)
      : bytes(static_cast<size_t>(blocks) * pages * page_bytes, 0x5A), page_bytes_(page_bytes), pages_(pages) {
    for (u32 b = 0; b < blocks; ++b)
      for (u32 p = 0; p < pages; ++p) {
        u8* at = Page(b, p);
        at[0] = static_cast<u8>(b);
        at[1] = static_cast<u8>(p);
      }
    info.beg_data_p = bytes.data();
    info.end_data_p = bytes.data() + bytes.size() - 1;
    info.win_offset_lo = 0;
  }
  u8* Page(u32 b, u32 p) { return bytes.data() + (static_cast<size_t>(b) * pages_ + p) * page_bytes_; }

  std::vector<u8> bytes;
  ImagePageInfo info{};
  u32 page_bytes_;
  u32 pages_;
};

}  // namespace skipvar
