// The V310 sectors' 4-bit BCH code: the parity bytes by their vectors, then
// against a bit-serial division by the generator on random sectors; the
// bits outside the parity left alone.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "mtk_model.h"
#include "schemes/codes/code_bytes.h"
#include "schemes/tables_filesystem/BBMgr_MTK_KPZ_V310.h"

namespace {

using code_bytes::Bytes;
using code_bytes::Hex;

// The sector with its parity placed bit-serially.
Bytes Placed(Bytes sector) {
  mtk_model::PlaceBch4(sector.data());
  return sector;
}

Bytes Coded(Bytes sector) {
  BBMgr_MTK_KPZ_V310::make_ecc_512_4bit_v31(sector.data());
  return sector;
}

Bytes Spare8To15(const Bytes& s) { return Bytes(s.begin() + 520, s.end()); }

TEST(V310Bch, KnownVectors) {
  Bytes bit0(528, 0), lastMessageBit(528, 0);
  bit0[0] = 0x01;
  lastMessageBit[512 + 7] = 0x80;  // the lowest power: r = x^52 mod g
  struct Case {
    const char* what;
    Bytes sector;
    Bytes spare;  // bytes 8-15 after coding
  } cases[] = {
      {"erased", Bytes(528, 0xFF), Hex("26 20 98 1B 87 6E FC FF ")},
      {"bit 0 of byte 0", bit0, Hex("2E E9 E9 94 B3 1F 0E 00 ")},
      {"bit 7 of spare byte 7", lastMessageBit, Hex("A2 C4 20 5C 1D 56 0D 00 ")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Spare8To15(Coded(c.sector)), c.spare) << c.what;
    EXPECT_EQ(Spare8To15(Placed(c.sector)), c.spare) << c.what << " (bit-serial)";
  }
  EXPECT_TRUE(BBMgr_MTK_KPZ_V310::BCHECC_Init());
}

TEST(V310Bch, MatchesTheBitSerialDivisionOnRandomSectors) {
  std::mt19937 rng(310);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    Bytes s = code_bytes::Random(rng, 528);
    if (round % 3 == 1) {
      std::fill(s.begin(), s.begin() + 520, 0);
      s[rng() % 520] = static_cast<u8>(1u << (rng() % 8));
    }
    const Bytes coded = Coded(s);
    EXPECT_EQ(coded, Placed(s));
    // Only spare bytes 8-13 and the low half of 14 change.
    for (u32 i = 0; i < 528; ++i) {
      if (i < 520 || i == 527) {
        EXPECT_EQ(coded[i], s[i]) << i;
      }
    }
    EXPECT_EQ(coded[526] & 0xF0, s[526] & 0xF0);
  }
}

TEST(V310Bch, SpareByte15AndTheHighHalfOf14AreNotCovered) {
  std::mt19937 rng(3);
  const Bytes s = code_bytes::Random(rng, 528);
  Bytes other = s;
  other[527] ^= 0xA5;
  other[526] ^= 0x50;
  const Bytes a = Coded(s), b = Coded(other);
  EXPECT_EQ(Bytes(a.begin() + 520, a.begin() + 526), Bytes(b.begin() + 520, b.begin() + 526));
  EXPECT_EQ(a[526] & 0x0F, b[526] & 0x0F);
  Bytes message = s;
  message[519] ^= 0x01;  // spare byte 7 is covered
  EXPECT_NE(Spare8To15(Coded(message)), Spare8To15(a));
}

}  // namespace
