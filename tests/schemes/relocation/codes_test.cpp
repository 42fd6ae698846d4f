// The AtmelECC member's sector code: its vectors, and on random sectors the
// routines against the code computed bit by bit from its definition.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reference.h"
#include "schemes/controller_ecc/BBMgr_Monahans_AtmelECC.h"

namespace {

using Bytes = std::vector<u8>;
using A = BBMgr_Monahans_AtmelECC;

Bytes Sector(u8 fill, int byte = -1, int bit = 0) {
  Bytes s(512, fill);
  if (byte >= 0) s[static_cast<size_t>(byte)] = static_cast<u8>(1u << bit);
  return s;
}

Bytes Six(const Bytes& sector) {
  Bytes out(7, 0xEE);  // one byte more: the routine writes six
  A::ECC_Monahans_2_3BByte(sector.data(), out.data());
  EXPECT_EQ(out[6], 0xEE);
  out.resize(6);
  return out;
}

TEST(AtmelSectorCode, Vectors) {
  const struct {
    const char* name;
    Bytes sector;
    Bytes code;
  } cases[] = {
      {"zeros", Sector(0x00), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"erased", Sector(0xFF), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"bit 0 of byte 0", Sector(0, 0, 0), {0xAA, 0xA9, 0xAB, 0xFF, 0xFF, 0xFF}},
      {"bit 0 of byte 1", Sector(0, 1, 0), {0xAA, 0xAA, 0xAB, 0xFF, 0xFF, 0xFF}},
      {"bit 7 of byte 511", Sector(0, 511, 7), {0xFF, 0xFF, 0xFF, 0x55, 0x56, 0x57}},
  };
  for (const auto& c : cases) EXPECT_EQ(Six(c.sector), c.code) << c.name;
  u8 three[3];
  const Bytes block = Sector(0, 0, 0);
  A::Compute256(block.data(), three);
  EXPECT_EQ(Bytes(three, three + 3), (Bytes{0xAA, 0xAA, 0xAB}));
}

TEST(AtmelSectorCode, MatchesTheBitwiseCodeOnRandomSectors) {
  std::mt19937 rng(7);
  for (int n = 0; n < 300; ++n) {
    Bytes s(512);
    for (auto& b : s) b = static_cast<u8>(rng());
    // A few sparse sectors: single and double bit patterns.
    if (n % 3 == 0) {
      std::fill(s.begin(), s.end(), 0);
      s[rng() % 512] ^= static_cast<u8>(1u << (rng() % 8));
      s[rng() % 512] ^= static_cast<u8>(1u << (rng() % 8));
    }
    const Bytes kept = s;
    ASSERT_EQ(Six(s), reference::AtmelSix(s.data())) << n;
    ASSERT_EQ(s, kept) << "the sector is left as it is";
    u8 three[3];
    A::Compute256(s.data(), three);
    const auto r = reference::ThreeByte(s.data());
    ASSERT_EQ(Bytes(three, three + 3), Bytes(r.begin(), r.end())) << n;
  }
}

TEST(AtmelSectorCode, ByteSwapExchangesThePairsOfOneBlock) {
  Bytes b(258);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<u8>(i);
  A::Byte256Swap(b.data());
  for (size_t i = 0; i < 256; ++i) ASSERT_EQ(b[i], static_cast<u8>(i ^ 1)) << i;
  EXPECT_EQ(b[256], 0);
  EXPECT_EQ(b[257], 1);
}

}  // namespace

namespace {

// The tests' own codes give the known vectors, so that the whole jobs check
// the devices against the codes themselves.
TEST(ReferenceCodes, KnownVectors) {
  EXPECT_EQ(reference::MonahansSix(Sector(0, 0, 0).data(), false), (Bytes{0x55, 0x55, 0x15, 0, 0, 0}));
  EXPECT_EQ(reference::MonahansSix(Sector(0, 1, 0).data(), false), (Bytes{0x45, 0x55, 0x15, 0x04, 0, 0}));
  EXPECT_EQ(reference::MonahansSix(Sector(0, 511, 7).data(), false), (Bytes{0, 0, 0x80, 0xAA, 0xAA, 0x0A}));
  EXPECT_EQ(reference::MonahansSix(Sector(0, 1, 0).data(), true), (Bytes{0x55, 0x55, 0x15, 0, 0, 0}));
  EXPECT_EQ(reference::MonahansSix(Sector(0xFF).data(), true), Bytes(6, 0));

  // 2080 bytes FF and their stored parity (reversed) form a code word; one
  // flipped bit does not.
  const Bytes parity = {0xFC, 0x87, 0x5C, 0x7F, 0x5D, 0xA4, 0xED, 0x53, 0x9F, 0x01, 0x99, 0xE8, 0x14, 0x12, 0xE8,
                        0xCF, 0xD7, 0x1B, 0x5D, 0x58, 0x12, 0x3E, 0xF8, 0xC1, 0x6F, 0x6C, 0xBE, 0x08, 0xC4, 0xED};
  Bytes word(2110, 0xFF);
  for (size_t i = 0; i < 30; ++i) word[2080 + i] = parity[29 - i];
  EXPECT_TRUE(reference::BchCodeWord(word.data()));
  word[1000] ^= 0x10;
  EXPECT_FALSE(reference::BchCodeWord(word.data()));
}

}  // namespace
