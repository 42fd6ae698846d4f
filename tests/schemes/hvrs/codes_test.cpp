// The codes of the HVRS pages: the CRC-16 and the BCH parity against known
// vectors and against the test's bit-serial encoders on random data, the
// encoder's record and table, and the GF(2^13) routines against plain
// polynomial arithmetic.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hvrs_model.h"
#include "schemes/multipartition/slots_fixture.h"
#include "schemes/skip_partition/BBMgr_Skip_MPF_HVRS.h"

namespace {

std::vector<u8> Bytes(std::initializer_list<int> v) { return std::vector<u8>(v.begin(), v.end()); }

std::vector<u8> Random(std::mt19937& rng, size_t n) {
  std::vector<u8> out(n);
  for (u8& b : out) b = static_cast<u8>(rng());
  return out;
}

std::vector<u8> Parity(const std::vector<u8>& sector) {
  std::vector<u8> p(13);
  Compute512_ECC_TYPE_18(sector.data(), p.data());
  return p;
}

// The scheme's CalcCRC, on a constructed scheme.
struct HvrsCrc : slotstest::Fixture {
  u16 CalcCrc(const std::vector<u8>& data) {
    if (scheme == nullptr) Make(0xED);
    return static_cast<BBMgr_MPF_HVSR*>(scheme)->CalcCRC(data.data(), static_cast<u32>(data.size()));
  }
};

TEST_F(HvrsCrc, KnownInputs) {
  EXPECT_EQ(hvrs_model::Crc16(reinterpret_cast<const u8*>("abc"), 3), 0x6B11);
  struct Case {
    const char* what;
    std::vector<u8> data;
    u16 crc;  // stored low byte first
  } cases[] = {
      {"abc", Bytes({'a', 'b', 'c'}), 0x6B11},
      {"empty list page head", Bytes({0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x00}), 0xF734},
      {"list of block 5", Bytes({0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x01, 0x00, 0x05}), 0x32BE},
      {"nothing", {}, 0x4F4E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // CalcCRC answers the two bytes exchanged.
    EXPECT_EQ(CalcCrc(c.data), static_cast<u16>(c.crc << 8 | c.crc >> 8));
    EXPECT_EQ(hvrs_model::Crc16(c.data.data(), c.data.size()), c.crc);
  }
}

TEST_F(HvrsCrc, MatchesBitSerialOnRandomData) {
  std::mt19937 rng(7);
  for (size_t n : {1u, 7u, 8u, 9u, 63u, 2020u, 2048u}) {
    const std::vector<u8> data = Random(rng, n);
    const u16 want = hvrs_model::Crc16(data.data(), n);
    EXPECT_EQ(CalcCrc(data), static_cast<u16>(want << 8 | want >> 8)) << n << " bytes";
  }
}

TEST(HvrsCodes, BchParityOfKnownSectors) {
  std::vector<u8> list(512, 0xFF);
  const u8 head[] = {0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x00, 0x34, 0xF7};
  std::copy(std::begin(head), std::end(head), list.begin());
  struct Case {
    const char* what;
    std::vector<u8> sector;
    std::vector<u8> parity;
  } cases[] = {
      {"512 x 0xFF", std::vector<u8>(512, 0xFF),
       Bytes({0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A})},
      {"empty list page, sector 0", list,
       Bytes({0x90, 0x1C, 0x3A, 0x0D, 0x2D, 0x49, 0x15, 0x0F, 0x80, 0x6D, 0x90, 0x32, 0x8C})},
      {"zeros", std::vector<u8>(512, 0x00), std::vector<u8>(13, 0x00)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Parity(c.sector), c.parity);
    EXPECT_EQ(hvrs_model::Bch(c.sector.data(), 512), c.parity);
  }
}

TEST(HvrsCodes, BchMatchesBitSerialOnRandomSectors) {
  std::mt19937 rng(11);
  codeparams cp{};
  decparams dp{};
  ASSERT_TRUE(initialize_BCH(&cp, &dp));
  for (int i = 0; i < 40; ++i) {
    std::vector<u8> sector = Random(rng, 512);
    if (i == 1) sector.assign(512, 0);
    if (i == 2) sector[511] = 0x01, std::fill(sector.begin(), sector.end() - 1, 0);
    const std::vector<u8> want = hvrs_model::Bch(sector.data(), 512);
    EXPECT_EQ(Parity(sector), want) << "sector " << i;
    std::vector<u8> checks(13);
    bch_compute_checks(&cp, sector.data(), checks.data());
    EXPECT_EQ(checks, want) << "sector " << i;
  }
}

TEST(HvrsCodes, EncoderRecordAndTable) {
  codeparams cp{};
  decparams dp{};
  ASSERT_TRUE(initialize_BCH(&cp, &dp));
  const std::vector<u32> fields = {cp.m,          cp.two_t,      cp.parity_bits, cp.two_t_plus_1,   cp.t,
                                   cp.data_bits,  cp.code_bits,  cp.flag,        cp.code_bytes,     cp.data_bytes,
                                   cp.parity_bytes, cp.code_bytes_again, cp.data_bytes_again, cp.table_entries,
                                   cp.entry_bytes, cp.bits_per_step, cp.field_order};
  EXPECT_EQ(fields, (std::vector<u32>{13, 16, 104, 17, 8, 4096, 4200, 1, 525, 512, 13, 525, 512, 256, 13, 8, 8191}));
  EXPECT_EQ(std::vector<u8>(cp.generator, cp.generator + 13),
            Bytes({0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13, 0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23}));
  EXPECT_EQ((std::vector<u32>{dp.m, dp.t, dp.field_order}), (std::vector<u32>{13, 8, 8191}));
  ASSERT_NE(cp.table, nullptr);
  EXPECT_EQ(std::vector<u8>(cp.table, cp.table + 13), std::vector<u8>(13, 0));
  EXPECT_EQ(std::vector<u8>(cp.table + 13, cp.table + 26), std::vector<u8>(cp.generator, cp.generator + 13));
  for (u32 v : {2u, 0x80u, 0xA5u, 0xFFu}) {
    const u8 byte = static_cast<u8>(v);
    EXPECT_EQ(std::vector<u8>(cp.table + 13 * v, cp.table + 13 * v + 13), hvrs_model::Bch(&byte, 1)) << v;
  }
  EXPECT_FALSE(build_bch_encoder(nullptr));
  EXPECT_FALSE(initialize_BCH(&cp, nullptr));
}

// Carry-less product reduced by x^13 + x^4 + x^3 + x + 1, bit by bit.
u32 PlainMul(u32 a, u32 b) {
  u32 p = 0;
  for (int i = 0; i < 13; ++i)
    if (b >> i & 1) p ^= a << i;
  for (int i = 25; i >= 13; --i)
    if (p >> i & 1) p ^= 0x201Bu << (i - 13);
  return p;
}

TEST(HvrsCodes, FieldRoutines) {
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) {
    const u32 a = rng() & 0x1FFF, b = rng() & 0x1FFF;
    ASSERT_EQ(gfmul_explicit(a, b), PlainMul(a, b)) << a << " * " << b;
  }
  u32 x = 1;
  for (u32 i = 0; i < 8191 + 3; ++i) {
    ASSERT_EQ(alphapower_explicit(i), x) << "alpha^" << i;
    x = PlainMul(x, 2);
  }
  struct Case {
    u32 a, n, want;
  } cases[] = {{0x1234, 0, 1}, {0x1234, 1, 0x1234}, {2, 13, 0x1B}, {0, 5, 0}, {0x0ABC, 8191, 1}, {2, 8192, 2}};
  for (const Case& c : cases) EXPECT_EQ(gfpow_explicit(c.a, c.n), c.want) << c.a << "^" << c.n;
  EXPECT_TRUE(make_gf_tables(13) && make_gf_explicit(13) && build_gf(13));
  EXPECT_FALSE(make_gf_tables(15) || make_gf_explicit(12) || build_gf(0));
}

TEST(HvrsCodes, ByteArrayRoutines) {
  std::vector<u8> a = Bytes({0x81, 0x42, 0x24});
  xor_chunks_n(a.data(), Bytes({0xFF, 0x00, 0x0F}).data(), 3);
  EXPECT_EQ(a, Bytes({0x7E, 0x42, 0x2B}));
  struct Case {
    u32 bits, keep;
    std::vector<u8> want;
  } cases[] = {
      {0, 24, Bytes({0x81, 0x42, 0x24})},  {1, 24, Bytes({0x02, 0x84, 0x48})}, {4, 24, Bytes({0x14, 0x22, 0x40})},
      {8, 24, Bytes({0x42, 0x24, 0x00})},  {12, 24, Bytes({0x22, 0x40, 0x00})}, {24, 24, Bytes({0, 0, 0})},
      {1, 13, Bytes({0x00, 0x04, 0x48})},  {0, 16, Bytes({0x00, 0x42, 0x24})},
  };
  for (const Case& c : cases) {
    std::vector<u8> v = Bytes({0x81, 0x42, 0x24});
    shift_chunkarray_left_limited(v.data(), 3, c.bits, c.keep);
    EXPECT_EQ(v, c.want) << "shift " << c.bits << " keep " << c.keep;
    if (c.keep == 24) {
      std::vector<u8> w = Bytes({0x81, 0x42, 0x24});
      shift_chunkarray_left(w.data(), 3, c.bits);
      EXPECT_EQ(w, c.want) << "shift " << c.bits;
    }
  }
}

}  // namespace
