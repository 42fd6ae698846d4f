/*
 * Tests how the bus picks a target by address, refuses bad ranges, repeats rounds of accesses and
 * nests interrupt masks. Ram stores values big-endian so that byte order can be checked, and Port
 * logs its accesses. Mappings belong to the bus and not to a test, so each test that maps targets
 * has to end with unmapAll, in TearDown or by itself.
 */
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
    // Most significant byte first: AB CD read with width 2 gives 0xAB, then 0xAB << 8 | 0xCD =
    // 0xABCD.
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
  // 0x1020 lies inside the 64 bytes mapped at 0x1000, so the overlapping range is refused.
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

// A port that counts each access and answers the running count; it takes
// repeated rounds as one call when it is the only target of the round.
struct Port : bus::Target {
  std::vector<uint32_t> log;  // offset << 16 | value written, or offset << 16 | 0xFFFF for a read
  int repCalls = 0;
  uint32_t read(uintptr_t off, unsigned) override {
    log.push_back(uint32_t(off) << 16 | 0xFFFF);
    return uint32_t(log.size());
  }
  void write(uintptr_t off, uint32_t value, unsigned) override { log.push_back(uint32_t(off) << 16 | value); }
  void rep16(const bus::RepAccess* round, size_t n, size_t count) override {
    ++repCalls;
    // The base class breaks the rounds into single read and write calls, so they still reach the
    // log.
    bus::Target::rep16(round, n, count);
  }
};

TEST(BusRep, RoundsAreTheSingleAccessesInOrder) {
  Port p, q;
  bus::map(0x1000, 16, &p);
  bus::map(0x2000, 16, &q);
  const uint8_t bytes[3] = {1, 2, 3};
  const uint16_t words[3] = {0x100, 0x200, 0x300};
  uint16_t got[3] = {}, other[3] = {};
  const bus::RepAccess round[3] = {bus::RepAccess::write(0x1002, bytes), bus::RepAccess::read(0x1004, got),
                                   bus::RepAccess::write(0x1006, words)};
  bus::rep16(round, 3, 3);
  EXPECT_EQ(p.repCalls, 1);
  // 0x20001 is the value 1 written at offset 2, and 0x4FFFF is a read at offset 4.
  const std::vector<uint32_t> want = {0x20001, 0x4FFFF, 0x60100, 0x20002, 0x4FFFF, 0x60200,
                                      0x20003, 0x4FFFF, 0x60300};
  EXPECT_EQ(p.log, want);
  // A read answers the log's size with itself included. The reads are accesses 2, 5 and 8, hence 2
  // in the first round and 8 in the third.
  EXPECT_EQ(got[0], 2);
  EXPECT_EQ(got[2], 8);
  // Across two models the round is made access by access.
  const bus::RepAccess split[2] = {bus::RepAccess::read(0x1000, got), bus::RepAccess::read(0x2000, other)};
  bus::rep16(split, 2, 3);
  EXPECT_EQ(p.repCalls, 1);
  EXPECT_EQ(q.repCalls, 0);
  EXPECT_EQ(p.log.size(), 12u);
  EXPECT_EQ(other[2], 3);
  // A count of 0 makes no access, so the log stays at 9 + 3 = 12 entries.
  bus::writeRep16(0x1008, words, 0);
  EXPECT_EQ(p.log.size(), 12u);
  const bus::RepAccess tooLong[bus::kMaxRepAccesses + 1] = {};
  EXPECT_THROW(bus::rep16(tooLong, bus::kMaxRepAccesses + 1, 1), bus::Fault);
  EXPECT_THROW(bus::readRep16(0x3000, got, 1), bus::Fault);
  bus::unmapAll();
}

TEST(BusIrq, MaskNestsAndRestores) {
  uint32_t outer = bus::irqMask();
  uint32_t inner = bus::irqMask();
  EXPECT_EQ(bus::irqDepth(), 2);
  bus::irqRestore(inner);
  bus::irqRestore(outer);
  EXPECT_EQ(bus::irqDepth(), 0);
  // Both masks are undone by now, so one more restore has nothing to match and faults.
  EXPECT_THROW(bus::irqRestore(0), bus::Fault);
}

}  // namespace
