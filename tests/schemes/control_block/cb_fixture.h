// Fixture of the control-block scheme tests: a scheme of any of the six
// classes on a host with settings, built from a device record of the test's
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
#include "schemes/control_block/BBMgr_ADI_XSR.h"
#include "schemes/control_block/BBMgr_GBBM22_VLKImageFormat.h"
#include "schemes/control_block/BBMgr_GBBM22_VORN.h"
#include "schemes/control_block/BBMgr_GBBM2.h"
#include "schemes/control_block/BBMgr_GBBM2_PIA_RFS121.h"
#include "schemes/control_block/BBMgr_GBBM2_UPCB.h"

namespace cbtest {

using Bytes = std::vector<u8>;
using Phys = std::array<u32, 4>;
using Lists = std::array<std::vector<u32>, 4>;

struct Geometry {
  u32 dev = 1024;
  u32 img = 1024;
  u32 ppb = 64;
  u32 mainWords = 2048;
  u32 spareWords = 64;
  u8 width = 8;
  u32 PageBytes() const { return (mainWords + spareWords) * (width / 8u); }
};

// One page a socket as PageDataGet answered it.
struct Page {
  BadBlockMgr::DATA_MODE_E mode;
  std::array<Bytes, 4> data;
};

struct Fixture : bbtest::Fixture {
  Fixture() { api.setWorkSpaceSize(1u << 20); }
  ~Fixture() override {
    if (obj != nullptr) obj->DeleteObj();
  }

  // The settings of the derived example: U 4, L 500, R 1004, C 20, no
  // partitions, no EPIA.
  void ExampleSettings(u32 rbaStart = 1004, u32 rbaCount = 20) {
    api.setSetting("Unlocked area: Start block", 500);
    api.setSetting("RBA area: Start block", rbaStart);
    api.setSetting("RBA area: Number of blocks", rbaCount);
    api.setSetting("UBA area: Start block", 4);
    api.setSetting("EPIAID", 0);
    api.setSetting("EPIASize", 0);
    api.setSetting("NumOfPartEntry", 0);
    api.setSetting("OS: Start block", 0);
    api.setSetting("OS: Number of blocks", 0);
    api.setSetting("LPCB location in image file", 0);
    api.setSetting("BootCode SizeBlock", 3);
  }

  template <class Scheme>
  Scheme* Make(const Geometry& g = {}) {
    geo = g;
    auto p = bbtest::Params(&api);
    p.dev_blocks = g.dev;
    p.img_blocks = g.img;
    p.pages_per_blk = g.ppb;
    p.main_words = g.mainWords;
    p.spare_words = g.spareWords;
    p.data_width = g.width;
    if (obj != nullptr) obj->DeleteObj();
    obj = BadBlockMgr::ConstructInPool<Scheme>(&p);
    scheme = static_cast<ControlBlockScheme*>(obj);
    return static_cast<Scheme*>(obj);
  }

  // A new device set with these lists; answers BadBlocksReadNotify.
  bool PowerUp(const Lists& lists) {
    scheme->NewDevicesNotify();
    for (int i = 0; i < 4; ++i) {
      for (u32 b : lists[i]) scheme->ReportBadBlock(static_cast<u16>(1u << i), b);
    }
    return scheme->BadBlocksReadNotify();
  }

  Phys Translate(u32 log) {
    Phys p{};
    scheme->BlockNumTranslate(log, p.data());
    return p;
  }

  // A window of the image bytes from block first on, block b filled with
  // the byte b + 1 (pages keep it; the window covers count blocks).
  ImagePageInfo Window(u32 first, u32 count) {
    const size_t blockBytes = static_cast<size_t>(geo.ppb) * geo.PageBytes();
    window.assign(blockBytes * count, 0);
    for (u32 k = 0; k < count; ++k)
      std::fill(window.begin() + k * blockBytes, window.begin() + (k + 1) * blockBytes,
                static_cast<u8>(first + k + 1));
    ImagePageInfo w{};
    w.beg_data_p = window.data();
    w.end_data_p = window.data() + window.size() - 1;
    w.win_offset_lo = static_cast<u32>(first * blockBytes);
    return w;
  }

  Page Get(u32 blk, u32 pg, ImagePageInfo* w = nullptr) {
    ImagePageInfo none{};
    Page r{};
    u8* data[4] = {};
    scheme->PageDataGet(blk, pg, r.mode, data, w != nullptr ? *w : none);
    const size_t n = geo.PageBytes();
    for (int i = 0; i < 4; ++i) {
      const u8* src = r.mode == BadBlockMgr::DATA_GANG ? data[0] : data[i];
      if (src != nullptr) r.data[i].assign(src, src + n);
    }
    return r;
  }

  u32 K() const { return scheme->m_data_blocks; }

  Geometry geo;
  BadBlockMgr* obj = nullptr;
  ControlBlockScheme* scheme = nullptr;
  Bytes window;
};

inline Bytes Slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

}  // namespace cbtest
