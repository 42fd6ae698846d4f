#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bus.h"

namespace {

struct Ram : bus::Target {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(64, 0);
  int wordAccesses = 0;
  uint32_t read(uintptr_t off, unsigned width) override {
    ++wordAccesses;
    uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) v = v << 8 | bytes[off + i];
    return v;
  }
  void write(uintptr_t off, uint32_t value, unsigned width) override {
    ++wordAccesses;
    for (unsigned i = 0; i < width; ++i) bytes[off + i] = uint8_t(value >> 8 * (width - 1 - i));
  }
};

struct BusTest : ::testing::Test {
  Ram a, b;
  void SetUp() override {
    bus::map(0x1000, 64, &a);
    bus::map(0x2000, 64, &b);
  }
  void TearDown() override { bus::unmapAll(); }
};

TEST_F(BusTest, DispatchesByAddressWithOffsets) {
  bus::write16(0x1002, 0xABCD);
  bus::write32(0x2004, 0x01020304);
  EXPECT_EQ(a.bytes[2], 0xAB);
  EXPECT_EQ(a.bytes[3], 0xCD);
  EXPECT_EQ(bus::read32(0x2004), 0x01020304u);
  EXPECT_EQ(bus::read8(0x2007), 0x04);
}

TEST_F(BusTest, UnmappedAndStraddlingAccessesFault) {
  EXPECT_THROW(bus::read16(0x3000), bus::Fault);
  EXPECT_THROW(bus::read32(0x103E), bus::Fault);  // runs past the end of the range
  EXPECT_THROW(bus::writeBlock(0x1000, a.bytes.data(), 65), bus::Fault);
  EXPECT_THROW(bus::map(0x1020, 0x100, &b), bus::Fault);
}

TEST_F(BusTest, BlockAccessKeepsMemoryOrder) {
  const uint8_t src[4] = {1, 2, 3, 4};
  bus::writeBlock(0x1010, src, 4);
  EXPECT_EQ(bus::read32(0x1010), 0x01020304u);
  uint8_t dst[4] = {};
  bus::readBlock(0x1010, dst, 4);
  EXPECT_EQ(std::memcmp(src, dst, 4), 0);
}

TEST(BusIrq, MaskNestsAndRestores) {
  uint32_t outer = bus::irqMask();
  uint32_t inner = bus::irqMask();
  EXPECT_EQ(bus::irqDepth(), 2);
  bus::irqRestore(inner);
  bus::irqRestore(outer);
  EXPECT_EQ(bus::irqDepth(), 0);
  EXPECT_THROW(bus::irqRestore(0), bus::Fault);
}

}  // namespace
