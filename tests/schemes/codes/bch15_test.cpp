// The boot-ROM BCH code over GF(2^15): its tables, its vectors, pages that
// are code words of a generator the test builds itself, and the routine
// against long division bit by bit.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "code_bytes.h"
#include "schemes/controller_ecc/BBMgr_BootRom.h"
#include "schemes/controller_ecc/BBMgr_Monahans_with_BCH_ECC.h"

namespace {

using code_bytes::Bytes;
using code_bytes::Hex;
using code_bytes::Random;

// GF(2^15) with x^15 + x + 1, worked by shifts.
u32 Mul(u32 a, u32 b) {
  u32 r = 0;
  while (b) {
    if (b & 1) r ^= a;
    b >>= 1;
    a <<= 1;
    if (a & 0x8000) a ^= 0x8003;
  }
  return r;
}

// The generator from its definition: the product of (x + alpha^r) over the
// cyclotomic cosets of 1 .. 32 mod 32767.
const std::vector<int>& TestGenerator() {
  static const std::vector<int> g = [] {
    std::set<u32> roots;
    for (u32 r = 1; r <= 32; ++r) {
      for (u32 c = r, k = 0; k < 15; ++k, c = 2 * c % 32767) roots.insert(c);
    }
    std::vector<u32> alpha(32767);
    alpha[0] = 1;
    for (u32 i = 1; i < 32767; ++i) alpha[i] = Mul(alpha[i - 1], 2);
    std::vector<u32> poly{1};
    for (u32 r : roots) {
      std::vector<u32> next(poly.size() + 1, 0);
      for (size_t i = 0; i < poly.size(); ++i) {
        next[i + 1] ^= poly[i];
        next[i] ^= Mul(poly[i], alpha[r]);
      }
      poly = next;
    }
    std::vector<int> bits;
    for (u32 c : poly) bits.push_back(static_cast<int>(c));
    return bits;
  }();
  return g;
}

// u(x) x^240 mod g(x) of the polynomial whose coefficient of x^(n - 1 - i)
// is bits[i], one bit a step; zero exactly when u(x) is a multiple of g(x).
std::vector<int> Remainder(const std::vector<int>& bits) {
  const std::vector<int>& g = TestGenerator();
  const int d = static_cast<int>(g.size()) - 1;
  std::vector<int> r(d, 0);
  for (int u : bits) {
    const int f = u ^ r[d - 1];
    for (int j = d - 1; j > 0; --j) r[j] = r[j - 1] ^ (f & g[j]);
    r[0] = f;
  }
  return r;
}

// Bytes read from bit 0 up, the first bit the highest power.
std::vector<int> Stream(const Bytes& d) {
  std::vector<int> bits;
  for (u8 b : d) {
    for (int k = 0; k < 8; ++k) bits.push_back(b >> k & 1);
  }
  return bits;
}

Bytes Parity(const Bytes& data) {
  Bytes out(31, 0x5C);
  CalBootRomEcc(data.data(), out.data());
  EXPECT_EQ(out[30], 0x5C);
  return Bytes(out.begin(), out.begin() + 30);
}

TEST(BootRomBch, Tables) {
  const BCH bch;
  EXPECT_EQ(std::vector<int>(BCH::pp, BCH::pp + 16), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(BCH::exp2IntConversionTable[0], 1);
  EXPECT_EQ(BCH::exp2IntConversionTable[15], 3);
  EXPECT_EQ(BCH::exp2IntConversionTable[32767], 0);
  EXPECT_EQ(bch.Log(1), 0);
  EXPECT_EQ(bch.Log(0), BCH::kZero);
  for (int i = 0; i < BCH::kZero; i += 97) ASSERT_EQ(bch.Log(BCH::exp2IntConversionTable[i]), i);
  // The roots: 240 exponents ascending, the cosets of 1 .. 32.
  EXPECT_EQ(BCH::root[0], 1);
  for (int i = 1; i < BCH::kParityBits; ++i) ASSERT_LT(BCH::root[i - 1], BCH::root[i]);
  const std::vector<int>& g = TestGenerator();
  ASSERT_EQ(g.size(), 241u);
  for (int i = 0; i <= 240; ++i) {
    ASSERT_TRUE(g[i] == 0 || g[i] == 1) << "x^" << i;
    ASSERT_EQ(bch.Generator(i), g[i]) << "x^" << i;
  }
  struct Case {
    const char* what;
    int got, want;
  } exponentForm[] = {
      {"0 + a", bch.add(BCH::kZero, 5), 5},
      {"a + a = 0", bch.add(5, 5), BCH::kZero},
      {"1 + alpha = alpha^15", bch.add(0, 1), 15},
      {"a * 0", BCH::multiply(7, BCH::kZero), BCH::kZero},
      {"wraps", BCH::multiply(32766, 2), 1},
  };
  for (const auto& c : exponentForm) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(BootRomBch, KnownVectors) {
  Bytes first(2080, 0);
  first[0] = 0x01;
  struct Case {
    const char* what;
    Bytes data;
    Bytes want;
  } cases[] = {
      {"2080 zero bytes", Bytes(2080, 0), Bytes(30, 0)},
      {"2080 bytes FF", Bytes(2080, 0xFF),
       Hex("FC 87 5C 7F 5D A4 ED 53 9F 01 99 E8 14 12 E8 CF D7 1B 5D 58 12 3E F8 C1 6F 6C BE 08 C4 ED ")},
      {"only x^16879", first,
       Hex("00 55 0B AE 78 36 A7 5C 39 F8 C5 A7 94 29 B7 FD 80 E0 1D 57 27 ED D6 AE 04 31 E1 ED E9 F3 ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Parity(c.data), c.want);
    Bytes out0(30);
    CalBootRomEcc0(c.data.data(), out0.data());
    EXPECT_EQ(out0, c.want);
  }
}

// A page as the NR page holds it on an 8-bit device: 2080 message bytes,
// then the parity reversed; read from bit 0 up it must divide by g(x).
TEST(BootRomBch, PagesAreCodeWordsAndASingleFlipIsSeen) {
  std::mt19937 rng(123);
  for (int round = 0; round < 3; ++round) {
    Bytes page = Random(rng, 2080);
    const Bytes parity = Parity(page);
    for (int i = 0; i < 30; ++i) page.push_back(parity[29 - i]);
    const std::vector<int> zero(240, 0);
    ASSERT_EQ(Remainder(Stream(page)), zero);
    const size_t bit = rng() % (2110 * 8);
    page[bit / 8] ^= static_cast<u8>(1 << (bit % 8));
    EXPECT_NE(Remainder(Stream(page)), zero) << "bit " << bit;
  }
}

TEST(BootRomBch, RoutineAndEncodeEqualLongDivision) {
  std::mt19937 rng(124);
  const BCH bch;
  for (int round = 0; round < 3; ++round) {
    const Bytes data = Random(rng, 2080);
    const std::vector<int> bits = Stream(data);
    const std::vector<int> r = Remainder(bits);
    Bytes want(30, 0);
    for (int q = 0; q < 30; ++q) {
      for (int k = 0; k < 8; ++k) want[q] = static_cast<u8>(want[q] | r[8 * q + 7 - k] << k);
    }
    EXPECT_EQ(Parity(data), want);
    // encode over the coefficient array (index = power).
    std::vector<int> message(BCH::kCodeBits, 1), parity(240, -1);
    for (size_t i = 0; i < 16640; ++i) message[BCH::kCodeBits - 1 - i] = bits[i];
    bch.encode(message.data(), parity.data());
    EXPECT_EQ(parity, r);
    EXPECT_EQ(std::vector<int>(message.begin(), message.begin() + 240), std::vector<int>(240, 0));
  }
}

}  // namespace
