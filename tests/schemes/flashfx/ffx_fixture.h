// Fixture of the FlashFX slot tests: a scheme built through the registry by
// its ID on a host with settings, from a device record of the test's
// geometry, powered up with per-socket bad-block lists, its pages read
// through the slots.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "AlgImagePaging.h"
#include "module/bb_fixture.h"

namespace ffxtest {

using Bytes = std::vector<u8>;
using Phys = std::array<u32, 4>;
using bbtest::Lists;

struct Geometry {
  u32 dev = 4096;
  u32 img = 4096;
  u32 ppb = 64;
  u32 mainWords = 2048;
  u32 spareWords = 64;
  u8 width = 8;
  u32 blkBadMax = 80;
  u32 MainBytes() const { return mainWords * (width / 8u); }
  u32 SpareBytes() const { return spareWords * (width / 8u); }
  u32 PageBytes() const { return MainBytes() + SpareBytes(); }
};

inline Geometry Dev(u32 dev, u32 img = 0) {
  Geometry g;
  g.dev = dev;
  g.img = img ? img : dev;
  return g;
}

// The 2048 + 64-byte pages of this build on a 16-bit bus.
inline Geometry Bus16() {
  Geometry g;
  g.mainWords = 1024;
  g.spareWords = 32;
  g.width = 16;
  return g;
}

struct Page {
  BadBlockMgr::DATA_MODE_E mode;
  std::array<Bytes, 4> data;
};

struct Fixture : bbtest::Fixture {
  ~Fixture() override {
    if (scheme != nullptr) scheme->DeleteObj();
  }

  BadBlockMgr* Make(u32 id, const Geometry& g = {}) {
    geo = g;
    auto p = bbtest::Params(&api);
    p.dev_blocks = g.dev;
    p.img_blocks = g.img;
    p.pages_per_blk = g.ppb;
    p.main_words = g.mainWords;
    p.spare_words = g.spareWords;
    p.data_width = g.width;
    p.blk_bad_max = g.blkBadMax;
    if (scheme != nullptr) scheme->DeleteObj();
    scheme = nullptr;
    BadBlockMgr::BBSchemeQuery q = nullptr;
    if (!BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(id), &q)) {
      ADD_FAILURE() << "no scheme " << id;
      return nullptr;
    }
    BadBlockMgr::BBSchemeContruct(q, &p, &scheme);
    return scheme;
  }
  BadBlockMgr* Init(u32 id, const Geometry& g = {}) {
    Make(id, g)->Initialize();
    return scheme;
  }
  bool PowerUp(const Lists& lists) { return bbtest::PowerUp(scheme, lists); }
  Phys Translate(u32 log) { return bbtest::Translate(scheme, log); }

  // A window over blocks first .. first + blocks - 1 whose byte i of row r
  // (counted in the window) is (i + 7 r) & 0xFF.
  ImagePageInfo Window(u32 first, u32 blocks = 1) {
    const size_t pageBytes = geo.PageBytes();
    window.assign(pageBytes * geo.ppb * blocks, 0);
    for (u32 pg = 0; pg < geo.ppb * blocks; ++pg)
      for (size_t i = 0; i < pageBytes; ++i) window[pg * pageBytes + i] = static_cast<u8>(i + 7 * pg);
    ImagePageInfo w{};
    w.beg_data_p = window.data();
    w.end_data_p = window.data() + window.size() - 1;
    w.win_offset_lo = static_cast<u32>(u64(first) * geo.ppb * pageBytes);
    w.first_sector = first;
    w.num_sectors = blocks;
    return w;
  }
  // Row pg of the window.
  Bytes WindowPage(u32 pg) const {
    const size_t pageBytes = geo.PageBytes();
    return Bytes(window.begin() + long(pg * pageBytes), window.begin() + long((pg + 1) * pageBytes));
  }

  Page Get(u32 blk, u32 pg) {
    ImagePageInfo w = Window(blk);
    return Get(blk, pg, w);
  }
  Page Get(u32 blk, u32 pg, ImagePageInfo& w) {
    Page r{};
    u8* data[4] = {};
    scheme->PageDataGet(blk, pg, r.mode, data, w);
    const size_t n = geo.PageBytes();
    for (int i = 0; i < 4; ++i) {
      const u8* src = r.mode == BadBlockMgr::DATA_GANG ? data[0] : data[i];
      if (src != nullptr) r.data[i].assign(src, src + n);
    }
    return r;
  }

  // Lines posted since the last Fresh().
  bool Logged(const std::string& line) const {
    const auto& log = api.eventLog();
    for (size_t i = logFrom; i < log.size(); ++i)
      if (log[i] == line) return true;
    return false;
  }
  // Without these settings, and the log read from here on.
  void Fresh(std::initializer_list<const char*> settings) {
    for (const char* name : settings) api.removeSetting(name);
    logFrom = api.eventLog().size();
  }

  Geometry geo;
  BadBlockMgr* scheme = nullptr;
  Bytes window;
  size_t logFrom = 0;
};

inline Bytes Slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + long(at), b.begin() + long(at + n)); }
inline u32 Le32(const Bytes& b, size_t at) {
  return b[at] | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}

}  // namespace ffxtest
