// Reed-Solomon codes: generators, the GF(2^9) NFC spare code (calc_ecc,
// calc_spare, ComputeNFC_ECC_IMX35) and the GF(2^10) map chunk code, checked
// by their vectors, by zero syndromes of the code words they produce, and
// against encoders written step by step from their definitions with a field
// multiplication of the test's own.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "code_bytes.h"
#include "reference_codes.h"
#include "ReedSolomon.h"
#include "schemes/controller_ecc/BBMgr_GMPF_NFC_IMX35_BBT.h"
#include "schemes/controller_ecc/BBMgr_MixedStyleMPF.h"

namespace {

using code_bytes::Bytes;
using code_bytes::Cat;
using code_bytes::Hex;
using code_bytes::Random;
using reference_codes::Field;
using reference_codes::kGf512;
using reference_codes::kGf1024;
using reference_codes::NaiveChunk;
using reference_codes::NaiveNfcRs;
using reference_codes::NfcSymbols;

TEST(ReedSolomonGenerator, ProductsOfTheRootFactors) {
  struct Case {
    const char* what;
    u32 degree, poly, fcr, roots;
    std::vector<u32> wantPowers;  // g_0 .. g_(roots-1) as powers of alpha
    const Field& field;
  } cases[] = {
      {"GF(2^9) spare code", 9, 0x211, 1, 8, {36, 427, 227, 130, 112, 121, 209, 400}, kGf512},
      {"GF(2^10) system block, fcr 0", 10, 0x409, 0, 6, {15, 976, 308, 603, 303, 966}, kGf1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto g = ReedSolomonGenerator(BinaryGaloisField(c.degree, c.poly), c.fcr, c.roots);
    ASSERT_EQ(g.size(), c.roots + 1);
    EXPECT_EQ(g.back(), 1u);
    for (u32 i = 0; i < c.roots; ++i) EXPECT_EQ(g[i], c.field.Pow(c.wantPowers[i])) << "g" << i;
  }
  const std::vector<u32> chunk = {836, 587, 58, 928, 663, 323, 51, 510, 1};
  EXPECT_EQ(ReedSolomonGenerator(BBMgr_MixedStyleMPF::ChunkField(), 1, 8), chunk);
}

// Code words of the encoder, for every root count it holds: the message
// symbols from the highest power, then r_(roots-1) .. r_0, vanish at the
// roots alpha^fcr .. alpha^(fcr+roots-1).
TEST(ReedSolomonEncoder, CodeWordsVanishAtTheRoots) {
  std::mt19937 rng(51);
  for (u32 fcr : {0u, 1u}) {
    for (u32 roots : {1u, 3u, 4u, 5u, 6u, 8u}) {
      SCOPED_TRACE(testing::Message() << "fcr " << fcr << ", " << roots << " roots");
      const ReedSolomonEncoder code(BinaryGaloisField(10, 0x409), fcr, roots);
      ReedSolomonEncoder::Register r;
      std::vector<u32> word;
      for (int s = 0; s < 300; ++s) {
        word.push_back(rng() % 1024);
        code.Feed(r, word.back());
      }
      for (int j = static_cast<int>(roots) - 1; j >= 0; --j) word.push_back(code.Parity(r, static_cast<u32>(j)));
      for (u32 i = 0; i < roots; ++i) EXPECT_EQ(kGf1024.Eval(word, kGf1024.Pow(fcr + i)), 0u) << "alpha^" << fcr + i;
    }
  }
}

TEST(ReedSolomonGenerator, ListedPolynomialsArePrimitive) {
  // alpha = x must run through every nonzero element of each listed field.
  for (u32 d = 2; d <= 16; ++d) {
    const u32 poly = BBMgr_MixedStyleMPF::kPrimitivePolys[d - 2];
    ASSERT_EQ(BinaryGaloisField::Order(poly), static_cast<int>(d));
    const Field f{poly, d};
    u32 v = 1, order = 0;
    do {
      v = f.Mul(v, 2);
      ++order;
    } while (v != 1 && order <= (1u << d));
    EXPECT_EQ(order, (1u << d) - 1) << "degree " << d;
  }
}

TEST(NfcTables, FilledByTheirRules) {
  EXPECT_EQ(dec2gf[0], 1u);
  EXPECT_EQ(dec2gf[9], 0x011u);  // x^9 = x^4 + 1
  EXPECT_EQ(dec2gf[510], kGf512.Pow(510));
  EXPECT_EQ(dec2gf[511], 1u);
  EXPECT_EQ(gf2dec[0], 0u);
  EXPECT_EQ(gf2dec[1], 511u);
  for (u32 i = 1; i < 511; ++i) ASSERT_EQ(gf2dec[dec2gf[i]], i) << i;
}

Bytes CalcEcc(const Bytes& msg) {
  Bytes spare(16, 0x5C);
  EXPECT_EQ(calc_ecc(msg.data(), spare.data()), 0);
  EXPECT_EQ(Bytes(spare.begin(), spare.begin() + 7), Bytes(7, 0x5C)) << "spare bytes 0-6 untouched";
  return Bytes(spare.begin() + 7, spare.end());
}

TEST(NfcSpareCode, KnownVectors) {
  const Bytes ff512(512, 0xFF);
  struct Case {
    const char* what;
    Bytes msg;
    Bytes want;
  } cases[] = {
      {"empty table, Bbt0", Cat({ff512, Hex("42 62 74 30 01 FF FF ")}), Hex("C8 7C A1 AC F5 D9 62 B7 EB ")},
      {"empty table, 1tbB", Cat({ff512, Hex("31 74 62 42 01 FF FF ")}), Hex("C8 2B 8B C6 30 9A EB 9B 35 ")},
      {"519 x FF", Bytes(519, 0xFF), Bytes(9, 0xFF)},
      {"519 x 00", Bytes(519, 0), Hex("0F BD B0 78 C0 40 41 B5 28 ")},
      {"FC first", Cat({Hex("FC "), Bytes(518, 0xFF)}), Hex("9A 58 04 03 FD F3 4E E1 AA ")},
      {"F3 first", Cat({Hex("F3 "), Bytes(518, 0xFF)}), Hex("49 00 95 1C E4 8E FD 05 A3 ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.msg.size(), 519u);
    EXPECT_EQ(CalcEcc(c.msg), c.want);
    // ComputeNFC_ECC_IMX35 with 0xFF after the message, at either sector.
    for (int offset : {0, 528}) {
      Bytes page(1056, 0x00);
      std::copy(c.msg.begin(), c.msg.end(), page.begin() + offset);
      page[offset + 519] = 0xFF;
      u8 out[10];
      out[9] = 0x5C;
      BBMgr_GMPF_NFC_IMX35_BBT::ComputeNFC_ECC_IMX35(page.data(), out, offset);
      EXPECT_EQ(Bytes(out, out + 9), c.want) << "offset " << offset;
      EXPECT_EQ(out[9], 0x5C);
    }
  }
}

TEST(NfcSpareCode, RoutinesEqualTheStepByStepEncoder) {
  std::mt19937 rng(31);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    Bytes sector = Random(rng, 528);
    const Bytes msg(sector.begin(), sector.begin() + 519);
    // calc_ecc never reads past the 519th byte.
    EXPECT_EQ(CalcEcc(msg), NaiveNfcRs(msg, false));
    // ComputeNFC_ECC_IMX35 takes bits 0-5 of the inverted byte 519 too.
    const Bytes before = sector;
    u8 out[9];
    BBMgr_GMPF_NFC_IMX35_BBT::ComputeNFC_ECC_IMX35(sector.data(), out, 0);
    EXPECT_EQ(Bytes(out, out + 9), NaiveNfcRs(sector, true)) << "byte 519 = " << int(sector[519]);
    EXPECT_EQ(sector, before);
  }
}

// The code word: message symbols from the highest power, then r7 .. r0
// unpacked from the inverted parity bytes.
TEST(NfcSpareCode, CodeWordsHaveZeroSyndromes) {
  std::mt19937 rng(32);
  for (int round = 0; round < 10; ++round) {
    const Bytes msg = Random(rng, 519);
    const Bytes parity = CalcEcc(msg);
    std::vector<u32> word = NfcSymbols(msg, false);
    for (int j = 0; j < 8; ++j) {
      u32 v = 0;
      for (int b = 0; b < 9; ++b) v |= static_cast<u32>(~parity[(9 * j + b) / 8] >> ((9 * j + b) % 8) & 1) << b;
      word.push_back(v);
    }
    for (u32 i = 1; i <= 8; ++i) EXPECT_EQ(kGf512.Eval(word, kGf512.Pow(i)), 0u) << "alpha^" << i;
    word[rng() % word.size()] ^= 1;
    u32 nonzero = 0;
    for (u32 i = 1; i <= 8; ++i) nonzero |= kGf512.Eval(word, kGf512.Pow(i));
    EXPECT_NE(nonzero, 0u) << "a changed symbol shows";
  }
}

TEST(NfcSpareCode, CalcSparePacksHighestRegisterFirstAndStoresInverted) {
  unsigned int r[8] = {0x1FF, 0, 0x155, 0x0AA, 1, 0x100, 0x0F0, 0x003};  // r[0] .. r[7]
  // 72-bit stream r7, r6, .., r0 from bit 0 of each, inverted.
  std::vector<int> stream;
  for (int j = 7; j >= 0; --j) {
    for (int b = 0; b < 9; ++b) stream.push_back(r[j] >> b & 1);
  }
  Bytes want(9, 0);
  for (int i = 0; i < 72; ++i) want[i / 8] = static_cast<u8>(want[i / 8] | stream[i] << (i % 8));
  for (auto& b : want) b = static_cast<u8>(~b);
  struct Case {
    const char* what;
    int flag, t;
    bool stores;
    bool threeArguments;
  } cases[] = {
      {"flag 0, t = 4", 0, 4, true, false},
      {"without the flag", 0, 4, true, true},
      {"nonzero flag packs without storing", 1, 4, false, false},
      {"t = 0 is refused", 0, 0, false, false},
      {"t = 9 would overrun the register list", 0, 9, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes sector(540, 0x5C);
    if (c.threeArguments)
      calc_spare(c.t, r, sector.data());
    else
      calc_spare(c.flag, c.t, r, sector.data());
    Bytes expect(540, 0x5C);
    if (c.stores) std::copy(want.begin(), want.end(), expect.begin() + 519);
    EXPECT_EQ(sector, expect);
  }
}

Bytes Chunk(const Bytes& d) {
  Bytes out(11, 0x5C);
  BBMgr_MixedStyleMPF::ChunkParity(d.data(), out.data());
  EXPECT_EQ(out[10], 0x5C);
  return Bytes(out.begin(), out.begin() + 10);
}

TEST(ChunkCode, KnownVectors) {
  struct Case {
    const char* what;
    Bytes data;
    Bytes want;
  } cases[] = {
      {"512 x 00", Bytes(512, 0), Bytes(10, 0)},
      {"512 x FF", Bytes(512, 0xFF), Hex("3F 27 56 F5 29 D8 61 D9 9D 14 ")},
      {"FC first", Cat({Hex("FC "), Bytes(511, 0xFF)}), Hex("DB E7 BD 62 62 64 6D AA 1B 80 ")},
      {"F3 second", Cat({Hex("FF F3 "), Bytes(510, 0xFF)}), Hex("5B 02 1C 80 15 C9 49 BE E9 63 ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Chunk(c.data), c.want);
  }
}

TEST(ChunkCode, EqualsLongDivisionAndGivesZeroSyndromes) {
  std::mt19937 rng(41);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const Bytes d = Random(rng, 512);
    const Bytes p = Chunk(d);
    ASSERT_EQ(p, NaiveChunk(d));
    std::vector<u32> word(d.begin(), d.end());
    for (int j = 7; j >= 0; --j) {
      u32 v = 0;
      for (int b = 0; b < 10; ++b) v |= static_cast<u32>(p[(10 * j + b) / 8] >> ((10 * j + b) % 8) & 1) << b;
      word.push_back(v);
    }
    for (u32 i = 1; i <= 8; ++i) EXPECT_EQ(kGf1024.Eval(word, kGf1024.Pow(i)), 0u) << "alpha^" << i;
  }
}

}  // namespace
