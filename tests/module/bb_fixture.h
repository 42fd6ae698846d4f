// Fixture of the bad-block framework tests: a programmer with its host
// registered, construction records, and an error catcher.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "common/programmer_fixture.h"

namespace bbtest {

// A device record: 4096 blocks of 64 pages of 2048 + 64 bytes on an 8-bit bus.
inline BadBlockMgr::BB_SCHEME_PARAMS Params(FlashProgAPI* api) {
  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = 4096;
  p.img_blocks = 4096;
  p.pages_per_blk = 64;
  p.blk_bad_max = 80;
  p.main_words = 2048;
  p.spare_words = 64;
  p.api_p = api;
  p.data_width = 8;
  return p;
}

// Per-socket bad-block lists by socket index, each in report order.
using Lists = std::array<std::vector<u32>, 4>;

// A new device set with these lists, as the power-up scan reports them;
// answers BadBlocksReadNotify.
inline bool PowerUp(BadBlockMgr* scheme, const Lists& lists) {
  scheme->NewDevicesNotify();
  for (int i = 0; i < 4; ++i) {
    for (u32 b : lists[i]) scheme->ReportBadBlock(static_cast<u16>(1u << i), b);
  }
  return scheme->BadBlocksReadNotify();
}

inline std::array<u32, 4> Translate(BadBlockMgr* scheme, u32 log) {
  std::array<u32, 4> p{};
  scheme->BlockNumTranslate(log, p.data());
  return p;
}

// The base class with the three slots it leaves open; counts are set by tests.
class BaseScheme : public BadBlockMgr {
 public:
  explicit BaseScheme(const BB_SCHEME_PARAMS& p)
      : BadBlockMgr(p.dev_blocks, p.img_blocks, p.pages_per_blk, p.blk_bad_max, p.main_words,
                    p.spare_words, p.api_p, p.data_width, p.die_start, p.die_img_start, p.die_end,
                    p.die_img_end, p.dev_max_bytes, 0) {}
  void BlockNumTranslate(u32 log, u32 phys[4]) override {
    for (int i = 0; i < 4; ++i) phys[i] = log;
  }
  u32 NumBlocksProgGet() override { return prog; }
  u32 NumBlocksReadGet() override { return read; }
  u32 prog = 0;
  u32 read = 0;
};

// The report of the error that fn raises; a failure when it raises none.
inline host::ErrorReport ReportOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const host::HostError& e) {
    return e.report;
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

struct Fixture : testing_support::ProgrammerFixture {
  Fixture() { registerHost(); }

  host::ErrorReport ErrorOf(const std::function<void()>& fn) { return ReportOf(fn); }

  u32 PoolLive() const { return LM_Phapi::pPSCurPtrNum; }
};

}  // namespace bbtest
