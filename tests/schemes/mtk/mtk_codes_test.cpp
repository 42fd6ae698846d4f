// The MTK FTL codes and spare layouts: the codes by their vectors and
// against the line parities worked bit by bit on random data; the spare
// layouts on erased and random pages of three geometries, each field
// recomputed here and every other spare byte found as it was.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "MtkFtl.h"
#include "mtk_model.h"
#include "schemes/codes/code_bytes.h"
#include "schemes/tables_filesystem/BBMgr_MTK_KPZ.h"

namespace {

using code_bytes::Bytes;
using code_bytes::Hex;
using code_bytes::OneBit;
using code_bytes::Random;


using mtk_model::Ref256;
using mtk_model::Ref8;
using mtk_model::RefGetECCVal;

// Runs a code into a buffer with guard bytes after it.
template <class Code>
Bytes Run(Code code, const Bytes& data, size_t n) {
  Bytes out(n + 2, 0x5C);
  code(out.data(), data.data());
  EXPECT_EQ(out[n], 0x5C) << "nothing written past the code";
  EXPECT_EQ(out[n + 1], 0x5C) << "nothing written past the code";
  out.resize(n);
  return out;
}

Bytes GetECCVal(const Bytes& d) {
  return Run([](u8* o, const u8* s) { BBMgr_MTK_KPZ::GetECCVal(s, o); }, d, 4);
}
Bytes Ecc256(const Bytes& d) { return Run(BBMgr_MTK_KPZ::make_ecc_256_ECC2, d, 3); }
Bytes Ecc8(const Bytes& d) { return Run(BBMgr_MTK_KPZ::make_ecc_8_ECC2, d, 2); }

TEST(MtkCodes, KnownVectors) {
  struct Case {
    const char* what;
    Bytes (*code)(const Bytes&);
    Bytes data;
    Bytes want;
  } cases[] = {
      {"GetECCVal, zero", GetECCVal, Bytes(512, 0), Hex("00 00 00 00 ")},
      {"GetECCVal, erased", GetECCVal, Bytes(512, 0xFF), Hex("00 00 00 00 ")},
      {"GetECCVal, bit 0 of byte 0", GetECCVal, OneBit(512, 0, 0), Hex("FF 0F 00 00 ")},
      {"GetECCVal, bit 7 of byte 511", GetECCVal, OneBit(512, 511, 7), Hex("00 00 FF 0F ")},
      {"256, zero", Ecc256, Bytes(256, 0), Hex("7F F7 FF ")},
      {"256, erased", Ecc256, Bytes(256, 0xFF), Hex("7F F7 FF ")},
      {"256, bit 0 of byte 0", Ecc256, OneBit(256, 0, 0), Hex("00 07 FF ")},
      {"256, bit 7 of byte 255", Ecc256, OneBit(256, 255, 7), Hex("7F F0 00 ")},
      {"8, zero", Ecc8, Bytes(8, 0), Hex("7F 7F ")},
      {"8, erased", Ecc8, Bytes(8, 0xFF), Hex("7F 7F ")},
      {"8, bit 0 of byte 0", Ecc8, OneBit(8, 0, 0), Hex("00 7F ")},
      {"8, bit 7 of byte 7", Ecc8, OneBit(8, 7, 7), Hex("3F 40 ")},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code(c.data), c.want) << c.what;
}

TEST(MtkCodes, MatchTheParitiesWorkedBitByBit) {
  std::mt19937 rng(23);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // Single bits and sparse data too: a mixed-up parity index hides in
    // dense random data only half of the time.
    Bytes d = Random(rng, 512);
    if (round % 4 == 1) d = OneBit(512, rng() % 512, static_cast<int>(rng() % 8));
    if (round % 4 == 2)
      for (auto& b : d) b &= static_cast<u8>(rng() & rng());
    EXPECT_EQ(GetECCVal(d), RefGetECCVal(d.data()));
    const Bytes first(d.begin(), d.begin() + 256), last(d.begin() + 256, d.end());
    EXPECT_EQ(Ecc256(first), Ref256(first.data()));
    EXPECT_EQ(Ecc256(last), Ref256(last.data()));
    const Bytes eight(d.begin() + 8 * (round % 64), d.begin() + 8 * (round % 64) + 8);
    EXPECT_EQ(Ecc8(eight), Ref8(eight.data()));
  }
}

// --- spare layouts ---

struct Geometry {
  const char* what;
  u32 main, spare;
};

const Geometry kGeometries[] = {
    {"2048 + 64", 2048, 64},
    {"512 + 16", 512, 16},
    {"4096 + 128 (one sector)", 4096, 128},
};

// A page and its spare, with the spare as the image left it; the routine
// writes into a copy with guard bytes after it.
struct Spare {
  Bytes page, before, after;
};

Spare Build(const Geometry& g, const Bytes& page, const Bytes& spare, int layout, bool isData, u32 value,
            bool writeValue) {
  Spare s{page, spare, spare};
  s.after.resize(g.spare + 4, 0x5C);
  const mtk_ftl::PageGeometry pg{g.main, g.spare};
  if (layout == 1)
    mtk_ftl::SetSpareAreaValues(page.data(), s.after.data(), pg, isData, value, writeValue);
  else
    mtk_ftl::SetSpareAreaValues_Ver2(page.data(), s.after.data(), pg, isData);
  for (u32 i = g.spare; i < g.spare + 4; ++i) EXPECT_EQ(s.after[i], 0x5C) << "spare byte " << i << " past the end";
  s.after.resize(g.spare);
  return s;
}

// The spare the layout must give, composed field by field.
Bytes Expected(const Geometry& g, const Spare& s, int layout, bool isData, u32 value, bool writeValue) {
  return mtk_model::RefSpare(s.page.data(), g.main, s.before, layout, isData, value, writeValue);
}

TEST(MtkSpareLayouts, ErasedPageOfThisBuildsGeometry) {
  const Bytes page(2048, 0xFF), spare(64, 0xFF);
  struct Case {
    const char* what;
    int layout;
    bool isData;
    std::vector<std::pair<u32, Bytes>> fields;  // (offset, bytes); all other bytes FF
  } cases[] = {
      {"layout 1, metadata", 1, false, {{44, Bytes(16, 0)}, {62, Hex("E9 FF ")}}},
      {"layout 1, data, value 0x12345678",
       1,
       true,
       {{4, Hex("78 56 34 12 ")}, {8, Bytes(4, 0)}, {24, Bytes(4, 0)}, {40, Bytes(4, 0)}, {56, Bytes(4, 0)}}},
      {"layout 2, metadata",
       2,
       false,
       {{8, Hex("7F F7 FF 7F F7 FF ")}, {24, Hex("7F F7 FF 7F F7 FF ")}, {40, Hex("7F F7 FF 7F F7 FF ")},
        {56, Hex("7F F7 FF 7F F7 FF ")}}},
      {"layout 2, data",
       2,
       true,
       {{8, Hex("7F F7 FF 7F F7 FF 7F 7F ")}, {24, Hex("7F F7 FF 7F F7 FF 7F 7F ")},
        {40, Hex("7F F7 FF 7F F7 FF 7F 7F ")}, {56, Hex("7F F7 FF 7F F7 FF 7F 7F ")}}},
  };
  for (const auto& c : cases) {
    Bytes want(64, 0xFF);
    for (const auto& f : c.fields)
      for (size_t k = 0; k < f.second.size(); ++k) want[f.first + k] = f.second[k];
    EXPECT_EQ(Build(kGeometries[0], page, spare, c.layout, c.isData, 0x12345678, true).after, want) << c.what;
  }
}

TEST(MtkSpareLayouts, RandomPagesEveryFieldRecomputed) {
  std::mt19937 rng(120);
  for (const auto& g : kGeometries) {
    for (int layout : {1, 2}) {
      for (bool isData : {false, true}) {
        for (bool writeValue : {false, true}) {
          SCOPED_TRACE(std::string(g.what) + ", layout " + std::to_string(layout) + (isData ? ", data" : ", metadata") +
                       (writeValue ? ", value" : ", no value"));
          const Bytes page = Random(rng, g.main), spare = Random(rng, g.spare);
          const u32 value = static_cast<u32>(rng());
          const Spare s = Build(g, page, spare, layout, isData, value, writeValue);
          EXPECT_EQ(s.after, Expected(g, s, layout, isData, value, writeValue));
        }
      }
    }
  }
}

// A 2048-byte page with a spare area too small for the four-sector fields:
// the fields that fit are written, nothing past the spare area.
TEST(MtkSpareLayouts, ShortSpareWritesOnlyWhatFits) {
  const Geometry g{"2048 + 32", 2048, 32};
  std::mt19937 rng(7);
  const Bytes page = Random(rng, 2048), spare = Random(rng, 32);
  struct Case {
    int layout;
    bool isData;
    std::vector<u32> sectorsWritten;  // sectors whose code fits
  } cases[] = {{1, true, {0, 1}}, {2, true, {0, 1}}, {2, false, {0, 1}}, {1, false, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << (c.isData ? ", data" : ", metadata"));
    const Spare s = Build(g, page, spare, c.layout, c.isData, 0xA5A5A5A5u, true);
    Bytes want = spare;
    for (u32 i : c.sectorsWritten) {
      const u8* sector = page.data() + 512 * i;
      const u32 base = 16 * i + 8;
      Bytes code = c.layout == 1 ? RefGetECCVal(sector) : Ref256(sector);
      if (c.layout == 2) {
        const Bytes second = Ref256(sector + 256), eight = Ref8(spare.data() + base - 8);
        code.insert(code.end(), second.begin(), second.end());
        if (c.isData) code.insert(code.end(), eight.begin(), eight.end());
      }
      for (size_t k = 0; k < code.size(); ++k) want[base + k] = code[k];
    }
    if (c.layout == 1 && c.isData) {
      for (u32 k = 4; k < 8; ++k) want[k] = 0xA5;
    }
    if (c.layout == 1 && !c.isData) {
      // The sector codes at 44-59 lie past the spare; only the sum is written.
      u32 sum = 0;
      for (u32 w = 0; w < 15; ++w) sum += want[2 * w] + 256u * want[2 * w + 1];
      want[30] = static_cast<u8>(sum), want[31] = static_cast<u8>(sum >> 8);
    }
    EXPECT_EQ(s.after, want);
  }
}

}  // namespace
