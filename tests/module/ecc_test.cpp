/*
 * Checks the sector ECC routines against a slow reference that computes each parity bit straight
 * from its definition. NaiveParity gathers the parities, a layout table states where each one sits
 * in the code bytes, and Pack assembles them for comparison with the fast routines. Fixed vectors
 * pin the simple patterns, and seeded random buffers cover the rest. EccGen3 and make_ecc_512
 * leave their result in the shared ecc_gen, so the helpers copy it out before another call can
 * overwrite it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "ecc.h"

namespace {

using Bytes = std::vector<u8>;

// Straight from the definition: bit address a = 8 * byte + bit; P_j over the
// bits whose address has bit j set, Q_j over those with bit j clear.
struct NaiveParity {
  int p[12] = {};
  int q[12] = {};
  // addressBits must match the buffer, 12 for 512 bytes and 11 for 256, and may not exceed the 12
  // array slots. Bit address 37, for example, is bit 5 of byte 4.
  NaiveParity(const u8* data, int bytes, int addressBits) {
    for (int a = 0; a < bytes * 8; ++a) {
      const int bit = data[a / 8] >> (a % 8) & 1;
      for (int j = 0; j < addressBits; ++j) {
        if (a >> j & 1)
          p[j] ^= bit;
        else
          q[j] ^= bit;
      }
    }
  }
  int Get(char kind, int j) const { return kind == 'P' ? p[j] : q[j]; }
};

// Names one position of a code: a parity and its index, or a constant zero for which j is ignored.
struct Bit {
  char kind;  // 'P', 'Q' or '0'
  int j;
};

// Packs bits given most significant first into consecutive bytes.
Bytes Pack(const NaiveParity& n, const std::vector<Bit>& bits) {
  // Assumes the layout length is a multiple of 8; the tables here have 24 entries. Entry 9, for
  // example, lands in byte 1, bit 6.
  Bytes out(bits.size() / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i) {
    const int v = bits[i].kind == '0' ? 0 : n.Get(bits[i].kind, bits[i].j);
    out[i / 8] = static_cast<u8>(out[i / 8] | v << (7 - i % 8));
  }
  return out;
}

const std::vector<Bit> kEccGen3Layout = {
    {'P', 6},  {'Q', 6},  {'P', 5}, {'Q', 5}, {'P', 4}, {'Q', 4}, {'P', 3}, {'Q', 3},
    {'P', 10}, {'Q', 10}, {'P', 9}, {'Q', 9}, {'P', 8}, {'Q', 8}, {'P', 7}, {'Q', 7},
    {'P', 2},  {'Q', 2},  {'P', 1}, {'Q', 1}, {'P', 0}, {'Q', 0}, {'P', 11}, {'Q', 11},
};

// Differs from the EccGen3 layout in the low half of the first byte, where the pairs for 4 and 3
// have P and Q exchanged. That is why one set bit gives 0x5A here and 0x55 there.
const std::vector<Bit> kMakeEcc512Layout = {
    {'P', 6},  {'Q', 6},  {'P', 5}, {'Q', 5}, {'Q', 4}, {'P', 4}, {'Q', 3}, {'P', 3},
    {'P', 10}, {'Q', 10}, {'P', 9}, {'Q', 9}, {'P', 8}, {'Q', 8}, {'P', 7}, {'Q', 7},
    {'P', 2},  {'Q', 2},  {'P', 1}, {'Q', 1}, {'P', 0}, {'Q', 0}, {'P', 11}, {'Q', 11},
};

const std::vector<Bit> kYaffsLayout = {
    {'Q', 7}, {'Q', 6}, {'Q', 5}, {'Q', 4}, {'Q', 3}, {'Q', 2},  {'Q', 1}, {'Q', 0},
    {'P', 4}, {'P', 3}, {'P', 2}, {'P', 1}, {'P', 0}, {'Q', 10}, {'Q', 9}, {'Q', 8},
    {'0', 0}, {'0', 0}, {'P', 10}, {'P', 9}, {'P', 8}, {'P', 7}, {'P', 6}, {'P', 5},
};

// Interleaves the two 3-byte codes into bytes 8 to 13, the bit of a directly above that of b; the
// other ten bytes stay 0xFF. Code bit 5, for example, goes to bits 5 and 4 of byte 9.
Bytes NaiveYaffs(const u8* a, const u8* b) {
  const Bytes ca = Pack(NaiveParity(a, 256, 11), kYaffsLayout);
  const Bytes cb = Pack(NaiveParity(b, 256, 11), kYaffsLayout);
  Bytes out(16, 0xFF);
  for (int i = 0; i < 24; ++i) {
    const int byte = 8 + i / 4;
    const int hi = 7 - 2 * (i % 4);
    // Both bits must be cleared first, because the output starts as 0xFF and OR alone could never
    // store a zero.
    out[byte] = static_cast<u8>((out[byte] & ~(3 << (hi - 1))) |
                                (ca[i / 8] >> (7 - i % 8) & 1) << hi |
                                (cb[i / 8] >> (7 - i % 8) & 1) << (hi - 1));
  }
  return out;
}

Bytes Gen3(const Bytes& d, bool invert) {
  EccGen3(d.data(), invert);
  return Bytes(ecc_gen, ecc_gen + 3);
}

// Takes the sector by value, so the caller's data stays the same whatever the routine does through
// the pointer.
Bytes Make512(Bytes d) {
  make_ecc_512(d.data());
  return Bytes(ecc_gen, ecc_gen + 3);
}

// A negative byte index leaves the sector all zero; otherwise exactly one bit is set.
Bytes Sector(int byte = -1, int bit = 0) {
  Bytes d(512, 0);
  if (byte >= 0) d[byte] = static_cast<u8>(1 << bit);
  return d;
}

Bytes Random(std::mt19937& rng, size_t n) {
  Bytes d(n);
  for (auto& b : d) b = static_cast<u8>(rng());
  return d;
}

TEST(Ecc512, KnownVectors) {
  // Bit address 0 has no address bit set, so each Q is 1 and each P is 0, giving 01 pairs or 0x55.
  // Address 4095 is the reverse and gives 0xAA. An all-ones sector puts an even number of ones
  // into each parity, so its code equals that of an empty one.
  struct Case {
    const char* what;
    Bytes data;
    Bytes gen3, gen3Inverted, make512;
  } cases[] = {
      {"all zero", Sector(), {0, 0, 0}, {0xFF, 0xFF, 0xFF}, {0, 0, 0}},
      {"bit 0 of byte 0", Sector(0, 0), {0x55, 0x55, 0x55}, {0xAA, 0xAA, 0xAA}, {0x5A, 0x55, 0x55}},
      {"bit 7 of byte 511", Sector(511, 7), {0xAA, 0xAA, 0xAA}, {0x55, 0x55, 0x55}, {0xA5, 0xAA, 0xAA}},
      {"all ones", Bytes(512, 0xFF), {0, 0, 0}, {0xFF, 0xFF, 0xFF}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Gen3(c.data, false), c.gen3);
    EXPECT_EQ(Gen3(c.data, true), c.gen3Inverted);
    EXPECT_EQ(Make512(c.data), c.make512);
  }
}

TEST(Ecc512, MatchesBitByBitDefinitionOnRandomSectors) {
  // The standard fixes the output of mt19937, so this seed gives the same sectors on every run.
  std::mt19937 rng(20240611);
  for (int n = 0; n < 200; ++n) {
    const Bytes d = Random(rng, 512);
    const NaiveParity naive(d.data(), 512, 12);
    const Bytes want3 = Pack(naive, kEccGen3Layout);
    ASSERT_EQ(Gen3(d, false), want3) << "buffer " << n;
    Bytes inverted = want3;
    for (auto& b : inverted) b = static_cast<u8>(~b);
    ASSERT_EQ(Gen3(d, true), inverted) << "buffer " << n;
    ASSERT_EQ(Make512(d), Pack(naive, kMakeEcc512Layout)) << "buffer " << n;
  }
}

TEST(Ecc512, EverySingleBitGivesItsOwnAddress) {
  // P bits of a lone set bit spell its address: the basis of single-bit correction.
  for (int a = 0; a < 4096; a += 37) {
    const Bytes code = Gen3(Sector(a / 8, a % 8), false);
    const u32 c = static_cast<u32>(code[0]) | code[1] << 8 | code[2] << 16;
    u32 addr = 0;
    // Bit positions of P0 to P11 in the 24-bit value built with code[0] lowest. P0 is bit 3 of
    // code[2], hence 16 + 3 = 19.
    const int pPos[12] = {19, 21, 23, 1, 3, 5, 7, 9, 11, 13, 15, 17};
    for (int j = 0; j < 12; ++j) addr |= (c >> pPos[j] & 1) << j;
    ASSERT_EQ(addr, static_cast<u32>(a));
  }
}

TEST(Ecc512, EccGenSLeavesTheSharedResultAlone) {
  std::mt19937 rng(7);
  Bytes d = Random(rng, 512);
  const Bytes zero = Sector();
  // Puts a known 0, 0, 0 into ecc_gen, so that a write by EccGen_S would show.
  EccGen3(zero.data(), false);
  u8 out[4] = {0, 0, 0, 0x5C};
  EccGen_S(d.data(), out);
  // Must come before the next check, since Gen3 overwrites ecc_gen.
  EXPECT_EQ(Bytes(ecc_gen, ecc_gen + 3), Bytes({0, 0, 0}));
  EXPECT_EQ(Bytes(out, out + 3), Gen3(d, true));
  // The fourth byte is a guard: the routine may write three bytes only.
  EXPECT_EQ(out[3], 0x5C);
}

TEST(Yaffs, KnownVectors) {
  struct Case {
    const char* what;
    bool inA;
    Bytes code;
  } cases[] = {
      {"bit 0 of byte 0 in stream a", true, {0xAA, 0xAA, 0x00, 0x2A, 0x00, 0x00}},
      {"bit 0 of byte 0 in stream b", false, {0x55, 0x55, 0x00, 0x15, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes a(256, 0), b(256, 0);
    (c.inA ? a : b)[0] = 1;
    u8 out[16];
    // Filled with a value other than 0xFF, so the expected 0xFF bytes prove that the routine
    // writes all 16.
    std::memset(out, 0x11, sizeof out);
    yaffs_ECCCalculate(a.data(), b.data(), out);
    Bytes want(16, 0xFF);
    std::copy(c.code.begin(), c.code.end(), want.begin() + 8);
    EXPECT_EQ(Bytes(out, out + 16), want);
  }
}

TEST(Yaffs, MatchesBitByBitDefinitionOnRandomStreams) {
  std::mt19937 rng(99);
  for (int n = 0; n < 100; ++n) {
    const Bytes a = Random(rng, 256), b = Random(rng, 256);
    u8 out[16];
    yaffs_ECCCalculate(a.data(), b.data(), out);
    ASSERT_EQ(Bytes(out, out + 16), NaiveYaffs(a.data(), b.data())) << "streams " << n;
  }
}

TEST(Yaffs, StreamSplitTakesWordsFromBufferBytesLowFirst) {
  // Word i = byte 2i + 256 * byte 2i+1; odd stream gets bits 15, 13, .., 1.
  std::mt19937 rng(3);
  const Bytes raw = Random(rng, 512);
  std::array<u16, 256> words;
  std::memcpy(words.data(), raw.data(), raw.size());
  u8 odd[256], even[256];
  stream_split(words.data(), odd, even);
  for (int i = 0; i < 256; ++i) {
    const u32 w = raw[2 * i] | raw[2 * i + 1] << 8;
    u32 o = 0, e = 0;
    // Bit k of the odd stream comes from word bit 2k + 1 and bit k of the even stream from 2k. A
    // word of 0x0002 therefore gives odd 1 and even 0.
    for (int k = 0; k < 8; ++k) {
      o |= (w >> (2 * k + 1) & 1) << k;
      e |= (w >> (2 * k) & 1) << k;
    }
    ASSERT_EQ(odd[i], o) << i;
    ASSERT_EQ(even[i], e) << i;
  }
}

TEST(Yaffs, SixByteCodeIsSplitThenInterleaved) {
  std::mt19937 rng(5);
  const Bytes raw = Random(rng, 512);
  std::array<u16, 256> words;
  std::memcpy(words.data(), raw.data(), raw.size());
  u8 odd[256], even[256];
  stream_split(words.data(), odd, even);
  u8 out[16];
  EccGen_6Byte(words.data(), out);
  // The odd stream takes the place of a and the even one of b; swapping them would exchange the
  // two bits of each pair in the code.
  EXPECT_EQ(Bytes(out, out + 16), NaiveYaffs(odd, even));
}

}  // namespace
