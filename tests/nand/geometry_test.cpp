// Devices of other geometries than this build's: address cycles, 16-bit
// words, small-page pointer reads, factory marks at chosen bytes, and the
// stored, saved and dumped page layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nand/nand_device.h"

namespace {

using nand::Device;
using nand::Geometry;

Geometry Make(uint32_t main, uint32_t spare, uint32_t ppb, uint32_t blocks, uint32_t width, uint32_t rowCycles = 3) {
  Geometry g;
  g.mainBytes = main;
  g.spareBytes = spare;
  g.pagesPerBlock = ppb;
  g.blocks = blocks;
  g.busWidth = width;
  g.rowCycles = rowCycles;
  return g;
}

// Drives a device of any geometry cycle by cycle; columns in bus words.
struct Bus {
  Device& d;
  const Geometry& g;
  explicit Bus(Device& dev) : d(dev), g(dev.geometry()) { d.powerOn(); }

  void address(uint32_t column, uint32_t row) {
    for (uint32_t k = 0; k < g.columnCycles(); ++k) d.address(uint8_t(column >> (8 * k)));
    for (uint32_t k = 0; k < g.rowCycles; ++k) d.address(uint8_t(row >> (8 * k)));
  }
  void poll() {
    d.command(0x70);
    for (int n = 0; n < 100000 && !(d.dataOut() & 0x40); ++n) {
    }
  }
  // Bus words of a page read from the column (the pointer command on a
  // small-page device: 0x00, 0x01 or 0x50).
  std::vector<uint16_t> read(uint32_t row, uint32_t column, size_t words, uint8_t pointer = 0x00) {
    d.command(pointer);
    address(column, row);
    if (!g.smallPage()) d.command(0x30);
    poll();
    d.command(pointer);
    std::vector<uint16_t> out(words);
    for (auto& w : out) w = d.dataOut();
    return out;
  }
  void program(uint32_t row, uint32_t column, const std::vector<uint16_t>& words) {
    d.command(0x80);
    address(column, row);
    for (uint16_t w : words) d.dataIn(w);
    d.command(0x10);
    poll();
  }
  void erase(uint32_t block) {
    d.command(0x60);
    const uint32_t row = g.pageRow(block, 0);
    for (uint32_t k = 0; k < g.rowCycles; ++k) d.address(uint8_t(row >> (8 * k)));
    d.command(0xD0);
    poll();
  }
};

std::vector<uint16_t> Words(size_t n, uint32_t seed, bool wide) {
  std::vector<uint16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint16_t((seed + i * 0x9E37) & (wide ? 0xFFFF : 0xFF));
  return v;
}

struct GeometryCase {
  const char* name;
  Geometry g;
};
const GeometryCase kGeometries[] = {
    {"512+16 x8", Make(512, 16, 32, 64, 8)},
    {"512+16 x16", Make(512, 16, 32, 64, 16)},
    {"512+16 x16, 2 row cycles", Make(512, 16, 32, 64, 16, 2)},
    {"2048+64 x16 128 pages", Make(2048, 64, 128, 16, 16)},
    {"4096+128 x8", Make(4096, 128, 64, 32, 8)},
    {"4096+224 x8 128 pages", Make(4096, 224, 128, 8, 8)},
};

// A whole page programmed word by word at the last page of the last block
// reads back through the bus, is stored main then spare with each 16-bit
// word high byte first, dumps and saves in that layout, and erases.
TEST(NandGeometry, PagesRoundTripInTheGeometrysLayout) {
  for (const GeometryCase& c : kGeometries) {
    SCOPED_TRACE(c.name);
    nand::Config cfg;
    cfg.geometry = c.g;
    Device dev(cfg);
    Bus bus(dev);
    const bool wide = c.g.busWidth == 16;
    const uint32_t words = c.g.pageBytes() / c.g.busBytes();
    const uint32_t last = c.g.pageRow(c.g.blocks - 1, c.g.pagesPerBlock - 1);
    const std::vector<uint16_t> data = Words(words, 5, wide);
    bus.program(last, 0, data);
    EXPECT_EQ(bus.read(last, 0, words), data);
    const uint8_t* stored = dev.pageData(last);
    ASSERT_NE(stored, nullptr);
    for (uint32_t k = 0; k < words; ++k) {
      if (wide) {
        ASSERT_EQ(stored[2 * k], data[k] >> 8) << k;
        ASSERT_EQ(stored[2 * k + 1], data[k] & 0xFF) << k;
      } else {
        ASSERT_EQ(stored[k], data[k]) << k;
      }
    }
    // A column counts bus words.
    EXPECT_EQ(bus.read(last, 3, 2), (std::vector<uint16_t>{data[3], data[4]}));

    std::stringstream dump;
    dev.dump(dump);
    const std::string raw = dump.str();
    ASSERT_EQ(raw.size(), size_t(c.g.deviceBytes()));
    EXPECT_EQ(raw.compare(size_t(last) * c.g.pageBytes(), c.g.pageBytes(),
                          std::string(reinterpret_cast<const char*>(stored), c.g.pageBytes())),
              0);
    EXPECT_EQ(uint8_t(raw[0]), 0xFF);

    std::stringstream saved;
    dev.save(saved);
    Device same(cfg);
    ASSERT_TRUE(same.load(saved));
    ASSERT_NE(same.pageData(last), nullptr);
    EXPECT_EQ(std::memcmp(same.pageData(last), stored, c.g.pageBytes()), 0);
    saved.clear();
    saved.seekg(0);
    Device other;  // this build's geometry: not the saved device's
    EXPECT_FALSE(other.load(saved));
    // Of as many rows and page bytes, other blocks or another bus: not it.
    Geometry longer = c.g, otherBus = c.g;
    longer.pagesPerBlock = c.g.pagesPerBlock == 128 ? 64 : c.g.pagesPerBlock * 2;
    longer.blocks = c.g.rows() / longer.pagesPerBlock;
    otherBus.busWidth = c.g.busWidth == 8 ? 16 : 8;
    for (const Geometry& g : {longer, otherBus}) {
      nand::Config gc = cfg;
      gc.geometry = g;
      ASSERT_EQ(g.check(), "");
      Device unlike(gc);
      saved.clear();
      saved.seekg(0);
      EXPECT_FALSE(unlike.load(saved)) << g.pagesPerBlock << " pages a block, " << g.busWidth << "-bit bus";
    }

    bus.erase(c.g.blocks - 1);
    EXPECT_EQ(dev.pageData(last), nullptr);
    EXPECT_TRUE(dev.violations().empty()) << dev.violations().front();
  }
}

// Small pages: the read starts with the last address cycle; 0x50 points the
// column at the spare area and 0x01 at the second half (8-bit only); after
// 0x70 the pointer command resumes output where it was.
TEST(NandGeometry, SmallPagePointerReads) {
  struct Case {
    const char* name;
    uint32_t width;
    uint8_t pointer;
    uint32_t column;
    uint32_t firstWord;  // word of the page the read starts at
    bool violation;
  } cases[] = {
      {"0x00 x8", 8, 0x00, 7, 7, false},         {"0x01 x8", 8, 0x01, 7, 256 + 7, false},
      {"0x50 x8", 8, 0x50, 2, 512 + 2, false},   {"0x00 x16", 16, 0x00, 5, 5, false},
      {"0x50 x16", 16, 0x50, 1, 256 + 1, false}, {"0x01 x16", 16, 0x01, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nand::Config cfg;
    cfg.geometry = Make(512, 16, 32, 64, c.width);
    Device dev(cfg);
    Bus bus(dev);
    const uint32_t words = cfg.geometry.pageBytes() / cfg.geometry.busBytes();
    const std::vector<uint16_t> data = Words(words, 9, c.width == 16);
    bus.program(40, 0, data);
    const std::vector<uint16_t> got = bus.read(40, c.column, 3, c.pointer);
    if (c.violation) {
      EXPECT_FALSE(dev.violations().empty());
      continue;
    }
    EXPECT_EQ(got, (std::vector<uint16_t>(data.begin() + c.firstWord, data.begin() + c.firstWord + 3)));
    EXPECT_TRUE(dev.violations().empty()) << dev.violations().front();
  }
  nand::Config cfg;
  cfg.geometry = Make(512, 16, 32, 64, 8);
  Device dev(cfg);
  Bus bus(dev);
  dev.command(0x00);
  bus.address(0, 3);
  EXPECT_TRUE(dev.busy());
  dev.command(0x30);  // no confirm on small pages
  EXPECT_FALSE(dev.violations().empty());
}

// Addresses past the geometry's page or rows are refused and logged.
TEST(NandGeometry, AddressesPastTheGeometryAreViolations) {
  nand::Config cfg;
  cfg.geometry = Make(4096, 224, 64, 8, 16);
  Device dev(cfg);
  Bus bus(dev);
  const uint32_t words = cfg.geometry.pageBytes() / 2;
  bus.program(cfg.geometry.rows(), 0, {0x1234});
  EXPECT_EQ(dev.programmedPages(), 0u);
  ASSERT_EQ(dev.violations().size(), 1u);
  EXPECT_EQ(dev.violations()[0], "row 0x200 beyond the device");
  dev.clearViolations();
  bus.program(0, words, {0x1234});
  EXPECT_EQ(dev.programmedPages(), 0u);
  ASSERT_FALSE(dev.violations().empty());
  EXPECT_EQ(dev.violations()[0], "column 2160 beyond the page");
}

TEST(NandGeometry, OnlyKnownGeometriesAreBuilt) {
  struct Case {
    Geometry g;
    const char* why;
  } cases[] = {
      {Make(2048, 64, 64, 4096, 8), ""},
      {Make(512, 16, 32, 2048, 16, 2), ""},
      {Make(4096, 224, 128, 131072, 8), ""},
      {Make(2048, 128, 64, 64, 8), "pages of 2048+128 bytes"},
      {Make(1024, 32, 32, 64, 16), ""},
      {Make(1024, 32, 64, 64, 8), "pages of 1024+32 bytes"},
      {Make(2048, 64, 16, 64, 8), "16 pages per block"},
      {Make(2048, 64, 64, 64, 32), "a 32-bit bus"},
      {Make(2048, 64, 64, 0, 8), "0 blocks"},
      {Make(512, 16, 32, 2049, 8, 2), "2049 blocks"},
      {Make(2048, 64, 64, 64, 8, 4), "4 row cycles"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.g.check(), c.why);
    nand::Config cfg;
    cfg.geometry = c.g;
    if (*c.why) {
      EXPECT_THROW(Device{cfg}, std::invalid_argument) << c.why;
    }
  }
}

// Factory marks at the bytes and pages the instance names.
TEST(NandGeometry, FactoryMarksAtChosenBytesAndPages) {
  struct Case {
    const char* name;
    Geometry g;
    std::vector<uint32_t> bytes;
    uint32_t pages;
    std::vector<uint32_t> marked;  // byte positions read 0x00 on each mark page
  } cases[] = {
      {"default x8", Make(2048, 64, 64, 16, 8), {}, 0x1, {2048}},
      {"default x16", Make(512, 16, 32, 16, 16), {}, 0x1, {512, 513}},
      {"spare 0 and 5", Make(2048, 64, 64, 16, 8), {2048, 2053}, 0x3, {2048, 2053}},
      {"spare 0 and 53", Make(4096, 224, 64, 16, 8), {4096, 4149}, 0x1, {4096, 4149}},
      {"spare 0, 52, 53", Make(4096, 128, 64, 16, 8), {4096, 4148, 4149}, 0x1, {4096, 4148, 4149}},
      {"main byte 512, last page", Make(2048, 64, 32, 16, 8), {512}, 1u << 31, {512}},
      {"past the page: ignored", Make(2048, 64, 64, 16, 8), {2048, 9999}, 0x1, {2048}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nand::Config cfg;
    cfg.geometry = c.g;
    cfg.badMarkBytes = c.bytes;
    cfg.badMarkPages = c.pages;
    cfg.faults.factoryBad = {6};
    Device dev(cfg);
    for (uint32_t pg = 0; pg < c.g.pagesPerBlock; ++pg) {
      const bool markPage = pg < 32 && (c.pages >> pg & 1);
      const uint8_t* p = dev.pageData(c.g.pageRow(6, pg));
      ASSERT_EQ(p != nullptr, markPage) << pg;
      if (!p) continue;
      for (uint32_t at = 0; at < c.g.pageBytes(); ++at) {
        const bool marked = std::find(c.marked.begin(), c.marked.end(), at) != c.marked.end();
        ASSERT_EQ(p[at], marked ? 0x00 : 0xFF) << "page " << pg << " byte " << at;
      }
    }
    EXPECT_EQ(dev.programmedPages(), uint32_t(__builtin_popcount(c.pages)));
  }
}

}  // namespace
