// Fixture of the relocation scheme tests: a scheme of any of the six classes
// on a host with settings, built from a device record of the test's
// geometry, powered up with per-socket bad-block lists (in report order),
// and its pages read through the slots.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "AlgImagePaging.h"
#include "module/bb_fixture.h"
#include "schemes/controller_ecc/BBMgr_BootRom.h"
#include "schemes/controller_ecc/BBMgr_Monahans.h"
#include "schemes/controller_ecc/BBMgr_Monahans_AtmelECC.h"
#include "schemes/controller_ecc/BBMgr_Monahans_InternalECC.h"
#include "schemes/controller_ecc/BBMgr_Monahans_InternalECC_V2.h"
#include "schemes/controller_ecc/BBMgr_Monahans_with_BCH_ECC.h"

namespace reltest {

using Bytes = std::vector<u8>;
using Phys = std::array<u32, 4>;
using bbtest::Lists;

constexpr const char* kReserved = "MON: Number of Reserved blocks";
constexpr const char* kNext = "MON: Next Block of Reserved Area";
constexpr const char* kForceFf = "MON: Force filling FF to reserved bad block tables";
constexpr const char* kRbaCount = "RBA area: Number of blocks";
constexpr const char* kRbaStart = "RBA area: Start block";
constexpr const char* kDirection = "Reserved block direction";

struct Geometry {
  u32 dev = 1024;
  u32 img = 1024;
  u32 ppb = 64;
  u32 mainWords = 2048;
  u32 spareWords = 64;
  u8 width = 8;
  u32 MainBytes() const { return mainWords * (width / 8u); }
  u32 PageBytes() const { return (mainWords + spareWords) * (width / 8u); }
};

// One page a socket as PageDataGet answered it (empty = no data).
struct Page {
  BadBlockMgr::DATA_MODE_E mode;
  std::array<Bytes, 4> data;
};

// The six classes by ID.
inline BadBlockMgr* MakeScheme(u32 id, BadBlockMgr::BB_SCHEME_PARAMS* p) {
  switch (id) {
    case 0x6C: return BadBlockMgr::ConstructInPool<BBMgr_Monahans>(p);
    case 0xC9: return BadBlockMgr::ConstructInPool<BBMgr_Monahans_AtmelECC>(p);
    case 0xE6: return BadBlockMgr::ConstructInPool<BBMgr_Monahans_InternalECC>(p);
    case 0xE9: return BadBlockMgr::ConstructInPool<BBMgr_Monahans_InternalECC_V2>(p);
    case 0xF8: return BadBlockMgr::ConstructInPool<BBMgr_Monahans_with_BCH_ECC>(p);
    case 0xE1: return BadBlockMgr::ConstructInPool<BBMgr_BootRom>(p);
  }
  ADD_FAILURE() << "no relocation scheme " << id;
  return nullptr;
}

inline const char* UnitOf(u32 id) {
  switch (id) {
    case 0x6C: return "BBMgr_Monahans";
    case 0xC9: return "BBMgr_Monahans_AtmelECC";
    case 0xE6: return "BBMgr_Monahans_InternalECC";
    case 0xE9: return "BBMgr_Monahans_InternalECC_V2";
    case 0xF8: return "BBMgr_Monahans_with_BCH_ECC";
    case 0xE1: return "BBMgr_BootRom";
  }
  return "";
}

struct Fixture : bbtest::Fixture {
  ~Fixture() override {
    if (obj != nullptr) obj->DeleteObj();
  }

  RelocationScheme* Make(u32 id, const Geometry& g = {}) {
    geo = g;
    auto p = bbtest::Params(&api);
    p.dev_blocks = g.dev;
    p.img_blocks = g.img;
    p.pages_per_blk = g.ppb;
    p.main_words = g.mainWords;
    p.spare_words = g.spareWords;
    p.data_width = g.width;
    if (obj != nullptr) obj->DeleteObj();
    obj = MakeScheme(id, &p);
    scheme = static_cast<RelocationScheme*>(obj);
    return scheme;
  }

  // Made and initialised.
  RelocationScheme* Init(u32 id, const Geometry& g = {}) {
    Make(id, g)->Initialize();
    return scheme;
  }

  bool PowerUp(const Lists& lists) { return bbtest::PowerUp(scheme, lists); }
  Phys Translate(u32 log) { return bbtest::Translate(scheme, log); }

  // A window over blocks 0 .. blocks - 1 whose byte i of row pg (block x
  // pages + page) is (i + 7 pg) & 0xFF.
  ImagePageInfo Window(u32 blocks = 1) {
    const size_t pageBytes = geo.PageBytes();
    window.assign(pageBytes * geo.ppb * blocks, 0);
    for (u32 pg = 0; pg < geo.ppb * blocks; ++pg)
      for (size_t i = 0; i < pageBytes; ++i) window[pg * pageBytes + i] = static_cast<u8>(i + 7 * pg);
    ImagePageInfo w{};
    w.beg_data_p = window.data();
    w.end_data_p = window.data() + window.size() - 1;
    w.win_offset_lo = 0;
    return w;
  }
  Bytes ImagePage(u32 pg) const {
    const size_t pageBytes = geo.PageBytes();
    return Bytes(window.begin() + pg * pageBytes, window.begin() + (pg + 1) * pageBytes);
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
  // The NR page of socket index i with a fresh window.
  Bytes NrPage(int i) {
    ImagePageInfo w = Window();
    return Get(0, geo.ppb - 1, w).data[i];
  }

  Geometry geo;
  BadBlockMgr* obj = nullptr;
  RelocationScheme* scheme = nullptr;
  Bytes window;
};

inline Bytes Slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

// u16 little-endian at byte `at`.
inline u32 Le16(const Bytes& b, size_t at) { return b[at] | static_cast<u32>(b[at + 1]) << 8; }

}  // namespace reltest
