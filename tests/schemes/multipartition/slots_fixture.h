// Fixture of the partition-slot scheme tests: a 1024-block device of this
// build's page geometry, slot settings, a power-up with per-socket bad-block
// lists, and the test's own reading of where a slot's data must land.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "module/bb_fixture.h"

namespace slotstest {

constexpr u32 kUnused = 0xFFFFFFFF;

struct Slot {
  u32 start, end, length;
};

using BadLists = std::array<std::vector<u32>, 4>;  // per socket index

// The n-th good block from start on (0 = the first), passing over bad.
inline u32 NthGood(const std::vector<u32>& bad, u32 start, u32 n) {
  const std::set<u32> b(bad.begin(), bad.end());
  u32 p = start;
  for (;; ++p) {
    if (b.count(p)) continue;
    if (n-- == 0) return p;
  }
}

// Blocks outside every used slot's data [Start + O, Start + O + Length).
inline std::set<u32> OutsideData(const std::vector<Slot>& slots, u32 blocks, u32 offset = 0) {
  std::set<u32> out;
  for (u32 b = 0; b < blocks; ++b) {
    bool data = false;
    for (const Slot& s : slots) {
      if (s.start != kUnused && b >= u64{s.start} + offset && b < u64{s.start} + offset + s.length) data = true;
    }
    if (!data) out.insert(b);
  }
  return out;
}

struct Fixture : bbtest::Fixture {
  Fixture() {
    params = bbtest::Params(&api);
    params.dev_blocks = 1024;
    params.img_blocks = 1024;
    params.blk_bad_max = 24;
  }
  ~Fixture() override { Drop(); }

  // Slots from the first number on; the rest of count unused.
  void SetSlots(const std::vector<Slot>& slots, const char* prefix = "QMP Partition ", u32 first = 1,
                u32 count = 16) {
    for (u32 j = 0; j < count; ++j) {
      const Slot s = j < slots.size() ? slots[j] : Slot{kUnused, kUnused, 0};
      const std::string n = prefix + std::to_string(first + j);
      api.setSetting(n + " Start", s.start);
      api.setSetting(n + " End", s.end);
      api.setSetting(n + " Length", s.length);
    }
  }

  // The scheme of the ID through the registry, as the engine builds it.
  BadBlockMgr* Make(u32 id) {
    Drop();
    api.setSetting("Bad block handling type", id);
    scheme = BadBlockMgr::Construct(&params, nullptr);
    return scheme;
  }
  BadBlockMgr* MakeInitialized(u32 id) {
    Make(id)->Initialize();
    return scheme;
  }
  void Drop() {
    if (scheme != nullptr) scheme->DeleteObj();
    scheme = nullptr;
  }

  // A new device set with the sockets' bad blocks (ascending, as the scan
  // reports them); the base checks and maps. True = no socket left.
  bool PowerUp(const BadLists& bad) {
    scheme->NewDevicesNotify();
    for (int d = 0; d < 4; ++d)
      for (u32 b : bad[d]) scheme->ReportBadBlock(static_cast<u16>(1u << d), b);
    return scheme->BadBlocksReadNotify();
  }

  std::array<u32, 4> Translate(u32 log) {
    std::array<u32, 4> phys{};
    scheme->BlockNumTranslate(log, phys.data());
    return phys;
  }

  // Program-map blocks off as the module sees them, and as applied.
  std::set<u32> Disabled() {
    std::set<u32> out;
    for (u32 b = 0; b < params.dev_blocks; ++b)
      if (!api.SectorEnableGet(1, b)) out.insert(b);
    return out;
  }
  std::set<u32> AppliedDisabled() const {
    std::set<u32> out;
    for (u32 b = 0; b < params.dev_blocks; ++b)
      if (!api.sectorEnabled(1, b)) out.insert(b);
    return out;
  }

  BadBlockMgr::BB_SCHEME_PARAMS params{};
  BadBlockMgr* scheme = nullptr;
};

}  // namespace slotstest
