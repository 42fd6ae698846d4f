// The parametrised CRC against a bit-serial model and published check
// values, and the per-socket bad-list walk.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "BadListWalk.h"
#include "Crc.h"
#include "module/bb_fixture.h"

namespace {

// One bit at a time, straight from the definition: message bits (each byte
// reflected when refin) shifted through a width-bit register.
u32 BitSerialCrc(const Crc::Params& p, const u8* data, size_t n) {
  const u64 top = u64(1) << (p.width - 1);
  const u64 mask = (top << 1) - 1;
  u64 reg = p.init & mask;
  for (size_t i = 0; i < n; ++i) {
    for (int k = 0; k < 8; ++k) {
      const int bit = p.refin ? (data[i] >> k) & 1 : (data[i] >> (7 - k)) & 1;
      const bool out = ((reg & top) != 0) != (bit != 0);
      reg = (reg << 1) & mask;
      if (out) reg ^= p.poly & mask;
    }
  }
  if (p.refout) {
    u64 r = 0;
    for (u32 k = 0; k < p.width; ++k) r |= ((reg >> k) & 1) << (p.width - 1 - k);
    reg = r;
  }
  return u32((reg ^ p.xorout) & mask);
}

struct CrcCase {
  const char* name;
  Crc::Params p;
  u32 check;  // CRC of "123456789"
};

const CrcCase kCrcCases[] = {
    {"CRC-32", Crc::kCrc32, 0xCBF43926u},
    {"CRC-32/MPEG-2", Crc::kCrc32Mpeg2, 0x0376E6E7u},
    {"CRC-16/CCITT-FALSE", Crc::kCrc16Ccitt, 0x29B1u},
    {"CRC-16/ARC", Crc::kCrc16Arc, 0xBB3Du},
    {"CRC-32C", {32, 0x1EDC6F41u, 0xFFFFFFFFu, true, true, 0xFFFFFFFFu}, 0xE3069283u},
    {"CRC-16/XMODEM", {16, 0x1021u, 0, false, false, 0}, 0x31C3u},
    {"CRC-8", {8, 0x07u, 0, false, false, 0}, 0xF4u},
    {"CRC-8/MAXIM", {8, 0x31u, 0, true, true, 0}, 0xA1u},
    {"CRC-5/USB", {5, 0x05u, 0x1Fu, true, true, 0x1Fu}, 0x19u},
    {"CRC-3/GSM", {3, 0x3u, 0, false, false, 0x7u}, 0x4u},
    {"CRC-24/OPENPGP", {24, 0x864CFBu, 0xB704CEu, false, false, 0}, 0x21CF02u},
    // input reflected, output not, and the reverse
    {"CRC-12/UMTS", {12, 0x80Fu, 0, false, true, 0}, 0xDAFu},
};

TEST(Crc, CheckValuesAndBitSerialModelOnRandomBuffers) {
  const u8 digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  std::mt19937 rng(7);
  for (const CrcCase& c : kCrcCases) {
    SCOPED_TRACE(c.name);
    const Crc crc(c.p);
    EXPECT_EQ(crc.Compute(digits, sizeof digits), c.check);
    EXPECT_EQ(BitSerialCrc(c.p, digits, sizeof digits), c.check);
    for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(255), size_t(2048), size_t(4099)}) {
      std::vector<u8> buf(n);
      for (u8& b : buf) b = u8(rng());
      EXPECT_EQ(crc.Compute(buf.data(), n), BitSerialCrc(c.p, buf.data(), n)) << n << " bytes";
      // piecewise over an odd cut
      const size_t cut = n / 3;
      EXPECT_EQ(crc.Finish(crc.Update(crc.Update(crc.Start(), buf.data(), cut), buf.data() + cut, n - cut)),
                crc.Compute(buf.data(), n));
    }
  }
}

// ---- bad-list walk -----------------------------------------------------------

struct WalkTest : bbtest::Fixture {
  bbtest::BaseScheme& Make(u32 dev_blocks, const std::vector<u32>& bad) {
    auto p = bbtest::Params(&api);
    p.dev_blocks = dev_blocks;
    p.img_blocks = dev_blocks;
    scheme.emplace(p);
    scheme->Initialize();
    for (u32 b : bad) scheme->ReportBadBlock(0x4, b);  // DUT index 2 only
    return *scheme;
  }
  std::optional<bbtest::BaseScheme> scheme;
};

// Reference: step block by block.
u32 NthGood(const std::vector<u32>& bad, u32 dev, u32 n, u32 from, bool up) {
  auto isBad = [&](u32 b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); };
  for (long b = from; b >= 0 && b < long(dev); b += up ? 1 : -1)
    if (!isBad(u32(b)) && n-- == 0) return u32(b);
  return kNoGoodBlock;
}

TEST_F(WalkTest, UpAndDownAgreeWithAStepByStepWalk) {
  // unsorted as a scan of several lists may give them, with runs and both ends
  const std::vector<u32> bad = {0, 1, 5, 6, 7, 9, 63, 62, 60, 30, 31};
  Make(64, bad);
  for (u32 from : {0u, 1u, 5u, 8u, 29u, 59u, 61u, 63u})
    for (u32 n = 0; n < 66; ++n) {
      EXPECT_EQ(GoodBlockUp(*scheme, 2, n, from), NthGood(bad, 64, n, from, true)) << "up " << n << " from " << from;
      EXPECT_EQ(GoodBlockDown(*scheme, 2, n, from), NthGood(bad, 64, n, from, false))
          << "down " << n << " from " << from;
      // other sockets have no bad blocks
      EXPECT_EQ(GoodBlockUp(*scheme, 0, n, from), from + n < 64 ? from + n : kNoGoodBlock);
    }
  EXPECT_EQ(GoodBlockDown(*scheme, 2, 0, 64), kNoGoodBlock);  // top past the device
  EXPECT_TRUE(ListedBad(*scheme, 2, 62));
  EXPECT_FALSE(ListedBad(*scheme, 2, 61));
  EXPECT_FALSE(ListedBad(*scheme, 1, 62));
  EXPECT_EQ(ListedBadBetween(*scheme, 2, 5, 31), 6u);
}

}  // namespace
