// The Hamming codes of the controller schemes: the Monahans 6-byte code
// (three owners, both bus widths) and the i.MX NFC sector and spare codes
// (two owners, the 16-bit-value form), by their vectors and against the
// definitions worked bit by bit.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "code_bytes.h"
#include "reference_codes.h"
#include "schemes/controller_ecc/BBMgr_GMPF_NFC_IMX_ECC_BBT.h"
#include "schemes/controller_ecc/BBMgr_Monahans.h"
#include "schemes/controller_ecc/BBMgr_Monahans_InternalECC_V2.h"
#include "schemes/controller_ecc/BBMgr_Skip_DPS.h"
#include "schemes/controller_ecc/BBMgr_Skip_MX31.h"
#include "schemes/tables_filesystem/BBMgr_Datalight_v3_MVECC.h"

namespace {

using code_bytes::Bytes;
using code_bytes::Hex;
using code_bytes::OneBit;
using code_bytes::Random;
using reference_codes::NaiveSector;
using reference_codes::NaiveSpare;


using SixByte = void (*)(const unsigned char*, unsigned char*, unsigned char);
const SixByte kSixByteOwners[] = {ECC_Monahans_6BYTE, BBMgr_Monahans_InternalECC_V2::ECC_Monahans_6BYTE,
                                  BBMgrDatalight_v3MVECC::ECC_Monahans_6BYTE};

Bytes Monahans(SixByte routine, const Bytes& sector, unsigned char type) {
  Bytes out(7, 0x5C);
  routine(sector.data(), out.data(), type);
  EXPECT_EQ(out[6], 0x5C) << "nothing past the sixth byte";
  EXPECT_EQ(out[5] & 0xF0, 0) << "bits 4-7 of the sixth byte";
  return Bytes(out.begin(), out.begin() + 6);
}

TEST(MonahansSixByte, KnownVectors) {
  struct Case {
    const char* what;
    Bytes sector;
    unsigned char type;
    Bytes want;
  } cases[] = {
      {"all zero", Bytes(512, 0), 1, Bytes(6, 0)},
      {"erased", Bytes(512, 0xFF), 1, Bytes(6, 0)},
      {"erased, 16-bit", Bytes(512, 0xFF), 2, Bytes(6, 0)},
      {"8-bit, bit 0 of byte 0", OneBit(512, 0, 0), 1, Hex("55 55 15 00 00 00 ")},
      {"8-bit, bit 0 of byte 1", OneBit(512, 1, 0), 1, Hex("45 55 15 04 00 00 ")},
      {"8-bit, bit 7 of byte 511", OneBit(512, 511, 7), 1, Hex("00 00 80 AA AA 0A ")},
      {"16-bit, bit 0 of byte 1 (low byte of word 0)", OneBit(512, 1, 0), 2, Hex("55 55 15 00 00 00 ")},
      {"16-bit, bit 0 of byte 0", OneBit(512, 0, 0), 2, Hex("45 55 15 04 00 00 ")},
  };
  for (const auto& c : cases) {
    for (SixByte routine : kSixByteOwners) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(Monahans(routine, c.sector, c.type), c.want);
    }
  }
}

// From the definition: words, lanes, line parities of each lane, the stream.
Bytes NaiveMonahans(const Bytes& s, int type) {
  int p[2][11] = {}, q[2][11] = {};
  for (int i = 0; i < 256; ++i) {
    const int w = type == 2 ? s[2 * i] << 8 | s[2 * i + 1] : s[2 * i] | s[2 * i + 1] << 8;
    for (int lane = 0; lane < 2; ++lane) {
      for (int k = 0; k < 8; ++k) {
        const int bit = w >> (2 * k + lane) & 1;
        const int a = 8 * i + k;
        for (int j = 0; j < 11; ++j) (a >> j & 1 ? p : q)[lane][j] ^= bit;
      }
    }
  }
  std::vector<int> stream;
  for (int j = 0; j < 11; ++j) stream.insert(stream.end(), {q[0][j], q[1][j]});
  for (int j = 0; j < 11; ++j) stream.insert(stream.end(), {p[0][j], p[1][j]});
  Bytes out(6, 0);
  for (size_t i = 0; i < stream.size(); ++i) out[i / 8] = static_cast<u8>(out[i / 8] | stream[i] << (i % 8));
  return out;
}

TEST(MonahansSixByte, EveryOwnerEqualsTheDefinitionOnBothBusWidths) {
  std::mt19937 rng(121);
  for (int round = 0; round < 20; ++round) {
    const Bytes s = Random(rng, 512);
    for (unsigned char type : {1, 2}) {
      const Bytes want = NaiveMonahans(s, type);
      for (SixByte routine : kSixByteOwners) ASSERT_EQ(Monahans(routine, s, type), want) << "type " << int(type);
    }
  }
}


std::vector<unsigned short> AsValues(const Bytes& d) {
  std::vector<unsigned short> w(256);
  for (int m = 0; m < 256; ++m) w[m] = static_cast<unsigned short>(d[2 * m] | d[2 * m + 1] << 8);
  return w;
}

TEST(NfcHamming, KnownVectors) {
  struct Case {
    const char* what;
    Bytes data;
    unsigned long want;
  } sectors[] = {
      {"erased sector", Bytes(512, 0xFF), 0xFFFFFF},
      {"zero sector", Bytes(512, 0), 0xFFFFFF},
      {"bit 0 of byte 0", OneBit(512, 0, 0), 0xAAAAAA},
      {"bit 7 of byte 511", OneBit(512, 511, 7), 0x555555},
  },
    spares[] = {
        {"erased spare", Bytes(3, 0xFF), 0x03FF},
        {"zero spare", Bytes(3, 0), 0x03FF},
        {"bit 7 of byte 2", Hex("00 00 80 "), 0x0255},
    };
  for (auto c : sectors) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BBMgr_Skip_MX31::make_ecc_512byte(c.data.data()), c.want);
    EXPECT_EQ(BBMgr_GMPF_NFC_IMX_ECC_BBT::make_ecc_512byte(c.data.data()), c.want);
    EXPECT_EQ(BBMgr_Skip_DPS::make_ecc_256word(AsValues(c.data).data()), c.want);
  }
  for (auto c : spares) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BBMgr_Skip_MX31::make_ecc_3byte(c.data.data()), c.want);
    EXPECT_EQ(BBMgr_GMPF_NFC_IMX_ECC_BBT::make_ecc_3byte(c.data.data()), c.want);
  }
}

TEST(NfcHamming, CodesEqualTheDefinitionAndTheWordFormTheByteForm) {
  std::mt19937 rng(140);
  for (int round = 0; round < 50; ++round) {
    Bytes d = Random(rng, 512);
    const unsigned long want = NaiveSector(d);
    ASSERT_EQ(BBMgr_Skip_MX31::make_ecc_512byte(d.data()), want);
    ASSERT_EQ(BBMgr_GMPF_NFC_IMX_ECC_BBT::make_ecc_512byte(d.data()), want);
    ASSERT_EQ(BBMgr_Skip_DPS::make_ecc_256word(AsValues(d).data()), want);
    Bytes spare(d.begin(), d.begin() + 3);
    ASSERT_EQ(BBMgr_Skip_MX31::make_ecc_3byte(spare.data()), NaiveSpare(spare));
    ASSERT_EQ(BBMgr_GMPF_NFC_IMX_ECC_BBT::make_ecc_3byte(spare.data()), NaiveSpare(spare));
  }
}

TEST(NfcHamming, ParityCodeSplitsAByte) {
  struct Case {
    unsigned char b;
    unsigned long want[9];
  } cases[] = {
      {0x00, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0xFF, {1, 1, 1, 1, 1, 1, 1, 1, 0}},
      {0x81, {1, 0, 0, 0, 0, 0, 0, 1, 0}},
      {0x16, {0, 1, 1, 0, 1, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    for (auto routine : {BBMgr_Skip_MX31::parity_code, BBMgr_GMPF_NFC_IMX_ECC_BBT::parity_code}) {
      unsigned long out[10];
      out[9] = 77;
      routine(c.b, out);
      EXPECT_EQ(std::vector<unsigned long>(out, out + 9), std::vector<unsigned long>(c.want, c.want + 9)) << int(c.b);
      EXPECT_EQ(out[9], 77u);
    }
  }
}

}  // namespace
