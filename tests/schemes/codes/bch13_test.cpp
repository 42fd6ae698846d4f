// Binary generators, the table-driven remainder and the BCH codes over
// GF(2^13): the generators against the forms the routines are given in, the
// remainder against long division, the routines against their vectors and
// against bit-serial registers written from their definitions.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "code_bytes.h"
#include "reference_codes.h"
#include "BinaryRemainder.h"
#include "schemes/controller_ecc/BBMgr_ICERA_4bitECC.h"
#include "schemes/controller_ecc/BBMgr_Skip_MX51.h"
#include "schemes/controller_ecc/BBMgr_Skip_iMX51_2Kpage.h"

namespace {

using code_bytes::Bytes;
using code_bytes::Hex;
using code_bytes::Random;
using reference_codes::FromText;
using reference_codes::kGen4;
using reference_codes::kGen8;
using reference_codes::LongDivision;
using reference_codes::NaiveIcera;
using reference_codes::NaiveMx51;

// Reads the text from its last digit, which holds the coefficients of x^0 to x^3; each digit
// before it stands four powers higher. In a 14-digit text the first digit starts at x^52, so a
// leading 1 gives degree 52 and a leading 3 gives degree 53.
BinaryPoly FromHex(const std::string& hex) {
  BinaryPoly p;
  u32 bit = 0;
  for (auto it = hex.rbegin(); it != hex.rend(); ++it, bit += 4) {
    const u32 nibble = static_cast<u32>(std::stoul(std::string(1, *it), nullptr, 16));
    for (u32 b = 0; b < 4; ++b) {
      if (nibble >> b & 1) p.Flip(bit + b);
    }
  }
  return p;
}




// Each odd exponent here brings a minimal polynomial of degree 13, so t = 8 gives 8 * 13 = 104 and
// t = 4 gives 52. An even exponent such as 2 or 6 is a conjugate of 1 or 3 and shares its
// polynomial, which must be multiplied in only once. Exponent 0 adds the factor x + 1:
// 14523043AB86AB xor itself shifted left by one is 3CF650C4FC8BFD, of degree 53.
TEST(BinaryGenerator, ProductsOfMinimalPolynomials) {
  struct Case {
    const char* what;
    u32 poly;
    std::vector<u32> exponents;
    BinaryPoly want;
    int degree;
  } cases[] = {
      {"0x201B, t = 8", 0x201B, ExponentsUpTo(16), FromHex("115F914E07B0C138741C5C4FB23"), 104},
      {"0x201B, t = 4", 0x201B, ExponentsUpTo(8), FromHex("14523043AB86AB"), 52},
      {"0x25AF, t = 4", 0x25AF, ExponentsUpTo(8), FromHex("1000061B19E2E9"), 52},
      {"0x201B, {0, 1, 3, 5, 7}", 0x201B, {0, 1, 3, 5, 7}, FromHex("3CF650C4FC8BFD"), 53},
      {"0x201B, the even exponents add nothing", 0x201B, {1, 3, 5, 7}, FromHex("14523043AB86AB"), 52},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BinaryPoly g = BinaryGenerator(BinaryGaloisField(13, c.poly), c.exponents);
    EXPECT_TRUE(g == c.want);
    EXPECT_EQ(g.Degree(), c.degree);
  }
}

TEST(BinaryGenerator, MatchesTheFormsTheRoutinesAreGiven) {
  const BinaryGaloisField f(13, 0x201B);
  EXPECT_TRUE(BinaryGenerator(f, ExponentsUpTo(16)) ==
              FromText("11000100110111110010001110100011100000101110000111001000001100001101111000000"
                       "1110010100010011111101010001"));
  EXPECT_TRUE(BinaryGenerator(f, ExponentsUpTo(8)) ==
              FromText("11010101011000011101010111000010000011000100101000101"));
  // The ICERA feedback mask: bit k is the coefficient of x^(51-k).
  const u64 mask = 0x974798D860000ull;
  BinaryPoly fromMask;
  // The mask has no room for the leading term, so x^52 is set apart from the loop. Its highest
  // bit, 51, gives the constant term, and its lowest set bit, 17, gives x^34.
  fromMask.Flip(52);
  for (u32 k = 0; k < 52; ++k) {
    if (mask >> k & 1) fromMask.Flip(51 - k);
  }
  EXPECT_TRUE(BinaryGenerator(BinaryGaloisField(13, 0x25AF), ExponentsUpTo(8)) == fromMask);
}


// Lists the message in the order the register takes it, highest power first: bytes from their top
// bit, or from their bottom bit when reflected. A tail uses the low tailBits of the last byte in
// both forms. With 0x06 and a tail of 3, plain gives 1, 1, 0 and reflected gives 0, 1, 1. A
// nonzero tail needs at least one byte in d.
std::vector<int> MessageBits(const Bytes& d, u32 tailBits, bool reflected) {
  std::vector<int> bits;
  const size_t whole = d.size() - (tailBits ? 1 : 0);
  for (size_t i = 0; i < whole; ++i) {
    for (int b = 0; b < 8; ++b) bits.push_back(d[i] >> (reflected ? b : 7 - b) & 1);
  }
  for (u32 b = 0; b < tailBits; ++b) bits.push_back(d.back() >> (reflected ? b : tailBits - 1 - b) & 1);
  return bits;
}

template <int Words>
void CheckRemainder(const BinaryPoly& g, std::mt19937& rng) {
  for (bool reflected : {false, true}) {
    const BinaryRemainder<Words> code(g, reflected);
    for (int round = 0; round < 12; ++round) {
      const size_t n = rng() % 90;
      // An empty message has no last byte to take a tail from. Otherwise a tail of 1 to 7 replaces
      // the last whole byte, and 0 keeps all n bytes whole.
      const u32 tail = n ? rng() % 8 : 0;
      SCOPED_TRACE(testing::Message() << (reflected ? "reflected" : "plain") << ", " << n << " bytes, tail " << tail);
      const Bytes d = Random(rng, n);
      typename BinaryRemainder<Words>::Register r;
      code.Feed(r, d.data(), n - (tail ? 1 : 0));
      if (tail) code.FeedBits(r, d.back(), tail);
      ASSERT_TRUE(code.Remainder(r) == LongDivision(g, MessageBits(d, tail, reflected)));
    }
  }
}

TEST(BinaryRemainderTable, EqualsLongDivision) {
  std::mt19937 rng(5);
  // Degrees on both sides of the register's word boundaries.
  for (int degree : {1, 13, 52, 63, 64, 65, 104, 127, 128, 129, 240, 255}) {
    SCOPED_TRACE(testing::Message() << "degree " << degree);
    BinaryPoly g;
    for (int i = 1; i < degree; ++i) {
      if (rng() & 1) g.Flip(i);
    }
    // Both end terms are forced: the leading one makes the degree exactly the one under test, and
    // the random terms between them leave it alone.
    g.Flip(0);
    g.Flip(degree);
    // A register of Words 64-bit words holds a remainder of up to 64 * Words bits. Degree 64
    // therefore runs in all three sizes, 65 in two and 129 only in the largest.
    if (degree <= 64) CheckRemainder<1>(g, rng);
    if (degree <= 128) CheckRemainder<2>(g, rng);
    CheckRemainder<4>(g, rng);
  }
}

TEST(Bch13, KnownVectors) {
  // 512 erased bytes and an 8-byte tag make the 520 bytes that the 8-byte routine is also given in
  // its plain cases.
  Bytes table(512, 0xFF);
  const Bytes mainTag = {'B', 'b', 't', '0', 0x01, 0xFF, 0xFF, 0xFF};
  table.insert(table.end(), mainTag.begin(), mainTag.end());
  Bytes mirror(512, 0xFF);
  const Bytes mirrorTag = {'1', 't', 'b', 'B', 0x01, 0xFF, 0xFF, 0xFF};
  mirror.insert(mirror.end(), mirrorTag.begin(), mirrorTag.end());
  using Routine = void (*)(const unsigned char*, unsigned char*);
  const Routine mx51 = BBMgr_Skip_MX51::ECC_Skip_MX51_14BYTE;
  const Routine imx51 = BBMgr_Skip_iMX51_2Kpage::ECC_Skip_iMX51_8BYTE;
  // want sets how much output is checked. The 14-byte routine has 16 bytes there, because it also
  // writes two zero bytes after its code, so its caller must provide room for 16.
  struct Case {
    const char* what;
    Routine routine;
    Bytes data;
    Bytes want;
  } cases[] = {
      {"524 erased bytes", mx51, Bytes(524, 0xFF), Hex("FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 ")},
      {"524 zero bytes", mx51, Bytes(524, 0), Hex("34 C6 10 DA 92 29 EC 4C 8F FE A0 EC FF 1D 00 00 ")},
      {"520 zero bytes", imx51, Bytes(520, 0), Hex("FB 9B 27 E6 89 1E FF CF ")},
      {"520 erased bytes", imx51, Bytes(520, 0xFF), Hex("FF FF FF FF FF FF FF FF ")},
      {"empty main table", imx51, table, Hex("53 63 F5 8A C1 18 FF 8F ")},
      {"empty mirror table", imx51, mirror, Hex("25 50 13 AD 3D 2D FF 4F ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The filler differs from the 00 and FF that fill much of the expected codes, so a byte left
    // unwritten shows up too.
    Bytes out(c.want.size() + 1, 0x5C);
    c.routine(c.data.data(), out.data());
    EXPECT_EQ(Bytes(out.begin(), out.end() - 1), c.want);
    EXPECT_EQ(out.back(), 0x5C) << "no byte past the code";
  }
  struct IceraCase {
    const char* what;
    Bytes data;
    unsigned int want[2];
  } icera[] = {
      {"528 zero bytes", Bytes(528, 0), {0, 0}},
      {"528 erased bytes", Bytes(528, 0xFF), {0x9E481FF8u, 0x000C77F8u}},
  };
  for (const auto& c : icera) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned int> words(132);
    // Byte i goes to bits 8 * (i % 4) and up of word i / 4, so byte 5 lands in bits 8 to 15 of
    // word 1. Shifting keeps this layout the same on any host.
    for (size_t i = 0; i < c.data.size(); ++i) words[i / 4] |= static_cast<unsigned int>(c.data[i]) << (8 * (i % 4));
    // Starting from ones proves that a zero parity is really written.
    unsigned int out[2] = {1, 1};
    BBMgr_ICERA_4bitECC::CalculateParity(words.data(), 528, out);
    EXPECT_EQ(out[0], c.want[0]);
    EXPECT_EQ(out[1], c.want[1]);
  }
}



TEST(Bch13, Mx51RoutinesEqualBitSerialRegistersOnRandomChunks) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const Bytes d14 = Random(rng, 524);
    u8 out14[16];
    // The routine takes a const pointer; the copy shows whether the data were written all the
    // same.
    const Bytes before = d14;
    BBMgr_Skip_MX51::ECC_Skip_MX51_14BYTE(d14.data(), out14);
    ASSERT_EQ(Bytes(out14, out14 + 16), NaiveMx51(d14, kGen8, true));
    ASSERT_EQ(d14, before);
    const Bytes d8 = Random(rng, 520);
    u8 out8[8];
    BBMgr_Skip_iMX51_2Kpage::ECC_Skip_iMX51_8BYTE(d8.data(), out8);
    ASSERT_EQ(Bytes(out8, out8 + 8), NaiveMx51(d8, kGen4, false));
  }
}


TEST(Bch13, IceraParityEqualsTheBitSerialRegisterAtEveryLength) {
  std::mt19937 rng(77);
  // The fragment sizes, lengths that end inside a word, and lengths past the
  // 8139-bit cut (1017 bytes and 3 bits), where the words beyond are unread.
  for (int len : {528, 520, 521, 523, 1, 4, 1016, 1017, 1018, 1100, 4096}) {
    SCOPED_TRACE(testing::Message() << "len " << len);
    // Rounds up to whole words: 521 bytes need 131. The spare bytes of the last word stay random,
    // so a routine that read them would differ from the reference.
    std::vector<unsigned int> words((static_cast<size_t>(len) + 3) / 4);
    for (auto& w : words) w = static_cast<unsigned int>(rng());
    unsigned int got[2], want[2];
    BBMgr_ICERA_4bitECC::CalculateParity(words.data(), len, got);
    NaiveIcera(words, len, want);
    EXPECT_EQ(got[0], want[0]);
    EXPECT_EQ(got[1], want[1]);
    // The 52 parity bits fill the first word and the low 20 bits of the second, so the upper 12
    // bits must be zero.
    EXPECT_EQ(got[1] >> 20, 0u);
  }
  // With no data the pointer may be null, yet both words must still be set to zero.
  unsigned int out[2] = {7, 7};
  BBMgr_ICERA_4bitECC::CalculateParity(nullptr, 0, out);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 0u);
}

}  // namespace
