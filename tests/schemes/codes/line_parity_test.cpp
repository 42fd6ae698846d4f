// The line-parity core against the definition, bit by bit: P_j over the bits
// whose address has bit j set, Q_j over the others.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "code_bytes.h"
#include "LineParity.h"

namespace {

using code_bytes::Bytes;
using code_bytes::Random;

// bitAt(a) is the bit at address a, for a < bits.
template <class BitAt>
line_parity::Parities Naive(u32 bits, BitAt bitAt) {
  line_parity::Parities r{0, 0};
  for (u32 a = 0; a < bits; ++a) {
    if (!bitAt(a)) continue;
    for (u32 j = 0; j < 14; ++j) {
      if (a >> j & 1)
        r.p ^= 1u << j;
      else
        r.q ^= 1u << j;
    }
  }
  return r;
}


void ExpectSame(line_parity::Parities got, line_parity::Parities want) {
  EXPECT_EQ(got.p, want.p);
  EXPECT_EQ(got.q, want.q);
}

// Sizes the codes use (3, 256, 512, 1024, 2048) and ones that end inside a
// 64-bit word or a group of eight words.
const u32 kSizes[] = {1, 3, 7, 8, 9, 63, 64, 65, 200, 256, 512, 520, 1000, 1024, 2047, 2048};

TEST(LineParityCore, BytesMatchTheDefinition) {
  std::mt19937 rng(11);
  for (u32 n : kSizes) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(testing::Message() << n << " bytes, round " << round);
      Bytes d = Random(rng, n);
      if (round == 3) d.assign(n, 0);
      if (round == 3) d[n - 1] = 0x80;  // the highest address alone
      ExpectSame(line_parity::OfBytes(d.data(), n),
                 Naive(8 * n, [&](u32 a) { return d[a / 8] >> (a % 8) & 1; }));
    }
  }
}

TEST(LineParityCore, WordsPutBitKOfValueMAtAddress16MPlusK) {
  std::mt19937 rng(12);
  for (u32 count : {1u, 3u, 4u, 5u, 31u, 32u, 33u, 256u, 1024u}) {
    SCOPED_TRACE(testing::Message() << count << " values");
    std::vector<u16> w(count);
    for (auto& v : w) v = static_cast<u16>(rng());
    ExpectSame(line_parity::OfWords(w.data(), count),
               Naive(16 * count, [&](u32 a) { return w[a / 16] >> (a % 16) & 1; }));
  }
}

TEST(LineParityCore, LanesAreTheEvenAndOddBitsOfEachWord) {
  struct Case {
    const char* what;
    bool highByteFirst;
  } cases[] = {{"low byte first (8-bit device)", false}, {"high byte first (bus words)", true}};
  std::mt19937 rng(13);
  for (const auto& c : cases) {
    for (u32 n : {2u, 6u, 8u, 10u, 256u, 512u, 2048u}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << n << " bytes");
      const Bytes d = Random(rng, n);
      auto word = [&](u32 i) {
        return c.highByteFirst ? d[2 * i] << 8 | d[2 * i + 1] : d[2 * i] | d[2 * i + 1] << 8;
      };
      const auto got = line_parity::OfLanes(d.data(), n, c.highByteFirst);
      for (unsigned lane = 0; lane < 2; ++lane) {
        SCOPED_TRACE(lane ? "odd lane" : "even lane");
        // Lane byte i, bit k = bit 2k + lane of word i.
        ExpectSame(lane ? got.odd : got.even, Naive(4 * n, [&](u32 a) {
                     return word(a / 8) >> (2 * (a % 8) + lane) & 1;
                   }));
      }
    }
  }
}

}  // namespace
