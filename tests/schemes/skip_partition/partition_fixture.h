// The skip-with-partition schemes built through the registry on the host
// stand-in, with per-socket bad-block lists reported as the power-up scan
// reports them, and readers of the translation and the host's program map.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "module/bb_fixture.h"
#include "common/programmer_fixture.h"

namespace partition_test {

// Socket index i is socket 4 - i.
using BadLists = std::array<std::vector<u32>, 4>;
using Settings = std::map<std::string, u32>;

struct Geometry {
  u32 blocks = 64;
  u32 pages = 64;
  u32 bad_max = 80;
  u32 image_blocks = 64;
  u32 main_words = 2048;
  u32 spare_words = 64;
  u8 width = 8;
};

// The paired table scheme's device: 4096 blocks of 4096 + 128-byte pages.
inline Geometry Large(u32 pages = 128) {
  Geometry g;
  g.blocks = 4096;
  g.image_blocks = 4096;
  g.pages = pages;
  g.main_words = 4096;
  g.spare_words = 128;
  return g;
}

inline std::vector<u32> Range(u32 first, u32 last) {
  std::vector<u32> out;
  for (u32 b = first; b <= last; ++b) out.push_back(b);
  return out;
}
inline std::vector<u32> Join(std::vector<u32> a, const std::vector<u32>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One fresh programmer per case of a table: board and host, the kernel and
// the services layer cleared, the host registered.
struct PartitionFixture {
  PartitionFixture() {
    ose::reset();
    host::Loader::resetModuleServices();
    theLM_Phapi.LMRegisterAPI(&api);
  }
  ~PartitionFixture() {
    if (scheme != nullptr) scheme->DeleteObj();
    host::Loader::resetModuleServices();
    ose::reset();
  }
  PartitionFixture(const PartitionFixture&) = delete;
  PartitionFixture& operator=(const PartitionFixture&) = delete;

  host::ErrorReport ErrorOf(const std::function<void()>& fn) { return bbtest::ReportOf(fn); }

  // The scheme of the ID, constructed through the registry.
  BadBlockMgr* Make(u32 id, const Settings& settings = {}, const Geometry& g = Geometry()) {
    geometry = g;
    for (const auto& [name, value] : settings) api.setSetting(name, value);
    api.setSetting("Bad block handling type", id);
    auto p = bbtest::Params(&api);
    p.dev_blocks = g.blocks;
    p.img_blocks = g.image_blocks;
    p.pages_per_blk = g.pages;
    p.blk_bad_max = g.bad_max;
    p.main_words = g.main_words;
    p.spare_words = g.spare_words;
    p.data_width = g.width;
    scheme = BadBlockMgr::Construct(&p, nullptr);
    return scheme;
  }

  // A new device set with these lists, then the scheme's checks and maps;
  // returns slot 12's answer.
  bool Scan(const BadLists& bad) {
    scheme->NewDevicesNotify();
    std::map<u32, u16> masks;
    for (int d = 0; d < 4; ++d)
      for (u32 b : bad[d]) masks[b] = static_cast<u16>(masks[b] | 1u << d);
    for (const auto& [block, mask] : masks) scheme->ReportBadBlock(mask, block);
    return scheme->BadBlocksReadNotify();
  }

  bool Logged(const std::string& line) const {
    for (const auto& l : api.eventLog())
      if (l == line) return true;
    return false;
  }

  // The shortage lines of the event log, in order.
  std::vector<std::string> ShortageLines() const {
    std::vector<std::string> lines;
    for (const auto& l : api.eventLog())
      if (l.rfind("Not enough", 0) == 0) lines.push_back(l);
    return lines;
  }
  // The sockets the host was told of (or-ed masks); each report must be a
  // read failure at address 0 with data 1.
  u8 FailedMask() const {
    u8 failed = 0;
    for (const auto& r : api.misCompares()) {
      EXPECT_EQ(r.op, AlgorithmTypes::READ);
      EXPECT_EQ(r.address, 0u);
      EXPECT_EQ(r.data, 1u);
      failed |= r.mask;
    }
    return failed;
  }

  // Physical blocks of logical first..last on the socket index.
  std::vector<u32> Placed(int dut, u32 first, u32 last) {
    std::vector<u32> out;
    for (u32 b = first; b <= last; ++b) {
      u32 phys[4];
      scheme->BlockNumTranslate(b, phys);
      out.push_back(phys[dut]);
    }
    return out;
  }

  // Blocks of the device the host's applied program map leaves out.
  std::vector<u32> Disabled() const {
    std::vector<u32> out;
    for (u32 b = 0; b < geometry.blocks + 2; ++b)
      if (!api.sectorEnabled(1, b)) out.push_back(b);
    return out;
  }

  // A partition slot's settings (numbered from 1), in pages.
  static void Partition(Settings& s, int n, u32 start, u32 end, u32 length) {
    const std::string p = "SMP Partition " + std::to_string(n);
    s[p + " Start"] = start;
    s[p + " End"] = end;
    s[p + " Length"] = length;
  }

  board::Board board;
  host::Host api;
  Geometry geometry;
  BadBlockMgr* scheme = nullptr;
};

}  // namespace partition_test
