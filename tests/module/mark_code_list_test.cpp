#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BBMarkCodeList.h"
#include "bb_fixture.h"

namespace {

using bbtest::BaseScheme;
using bbtest::Params;
using Marks = std::map<u32, u16>;  // entries other than 0

struct Geometry {
  u8 width;
  u32 main_words, spare_words;
};

struct Settings {
  std::optional<u32> valid, offset, masks, position;
};

struct MarkTest : bbtest::Fixture {
  BaseScheme& Scheme(const Geometry& g) {
    auto p = Params(&api);
    p.data_width = g.width;
    p.main_words = g.main_words;
    p.spare_words = g.spare_words;
    scheme.emplace(p);
    return *scheme;
  }
  void Apply(const Settings& s) {
    const std::pair<const char*, std::optional<u32>> all[] = {
        {SpecialBBMarkList::kSettingValid, s.valid},
        {SpecialBBMarkList::kSettingOffset, s.offset},
        {SpecialBBMarkList::kSettingMasks, s.masks},
        {SpecialBBMarkList::kSettingPosition, s.position}};
    for (const auto& [name, value] : all) {
      if (value)
        api.setSetting(name, *value);
      else
        api.removeSetting(name);
    }
  }
  static Marks NonZero(const SpecialBBMarkList& l) {
    Marks m;
    for (u32 i = 0; i < l.Count(); ++i)
      if (l.Codes()[i] != 0) m[i] = l.Codes()[i];
    return m;
  }
  std::optional<BaseScheme> scheme;
};

constexpr Geometry k8Large{8, 2048, 64};
constexpr Geometry k8Small{8, 512, 16};
constexpr Geometry k16Small{16, 256, 8};
constexpr Geometry k16Large{16, 1024, 32};

TEST_F(MarkTest, SettingsBuilder) {
  struct Case {
    const char* what;
    Geometry g;
    SpecialBBMarkList::LENGTH_RULE_E rule;
    Settings s;
    u32 count;
    Marks marks;
  } cases[] = {
      {"8-bit large page", k8Large, SpecialBBMarkList::LEN_SPARE_BYTES, {}, 64, {{0, 3}, {63, 15}}},
      {"8-bit large page, marker offset 5", k8Large, SpecialBBMarkList::LEN_SPARE_BYTES,
       {1, 5, {}, {}}, 64, {{0, 3}, {5, 3}, {63, 15}}},
      {"offset without valid is ignored", k8Large, SpecialBBMarkList::LEN_SPARE_BYTES,
       {0, 9, {}, {}}, 64, {{0, 3}, {63, 15}}},
      {"8-bit 512-byte page", k8Small, SpecialBBMarkList::LEN_SPARE_BYTES, {}, 16,
       {{0, 3}, {5, 3}, {15, 15}}},
      {"8-bit masks have no effect", k8Small, SpecialBBMarkList::LEN_SPARE_BYTES, {1, 2, 2, {}},
       16, {{0, 3}, {2, 3}, {5, 3}, {15, 15}}},
      {"16-bit 512-byte page", k16Small, SpecialBBMarkList::LEN_SPARE_BYTES, {}, 16,
       {{0, 1}, {5, 1}, {15, 15}}},
      {"16-bit, offset 3, high bytes", k16Small, SpecialBBMarkList::LEN_SPARE_BYTES, {1, 3, 2, {}},
       16, {{0, 5}, {3, 5}, {5, 5}, {15, 15}}},
      {"16-bit, offset 3, low bytes", k16Small, SpecialBBMarkList::LEN_SPARE_BYTES, {1, 3, 1, {}},
       16, {{0, 3}, {3, 3}, {5, 3}, {15, 15}}},
      {"16-bit, other masks compare words", k16Small, SpecialBBMarkList::LEN_SPARE_BYTES,
       {1, 3, 7, {}}, 16, {{0, 1}, {3, 1}, {5, 1}, {15, 15}}},
      {"16-bit, masks without valid", k16Small, SpecialBBMarkList::LEN_SPARE_BYTES, {0, 3, 1, {}},
       16, {{0, 1}, {5, 1}, {15, 15}}},
      {"16-bit large page", k16Large, SpecialBBMarkList::LEN_SPARE_BYTES, {1, 1, 2, {}}, 64,
       {{0, 5}, {1, 5}, {63, 15}}},
      {"fixed length", k8Small, SpecialBBMarkList::LEN_FIXED_64, {}, 64,
       {{0, 3}, {5, 3}, {63, 15}}},
      {"other page size keeps the spare bytes", {8, 1024, 32}, SpecialBBMarkList::LEN_SPARE_BYTES,
       {}, 32, {{0, 3}, {31, 15}}},
      {"no spare area gets the fixed length", {8, 1024, 0}, SpecialBBMarkList::LEN_SPARE_BYTES, {},
       64, {{0, 3}, {63, 15}}},
      {"offset on the entry before the end", k8Large, SpecialBBMarkList::LEN_SPARE_BYTES,
       {1, 62, {}, {}}, 64, {{0, 3}, {62, 3}, {63, 15}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Apply(c.s);
    SpecialBBMarkList list;
    list.BuildFromSettings(Scheme(c.g), c.rule, "Caller");
    ASSERT_TRUE(list.Built());
    EXPECT_EQ(list.Count(), c.count);
    EXPECT_EQ(NonZero(list), c.marks);
  }
}

TEST_F(MarkTest, OffsetsThatTheListCannotHoldAreRejected) {
  struct Case {
    Geometry g;
    Settings s;
    bool position;
    const char* message;
  } cases[] = {
      {k8Large, {1, 63, {}, {}}, false, "Invalid setting for \"Bad Block Marker Offset\""},
      {k8Large, {1, 0xFFFFFFFF, {}, {}}, false, "Invalid setting for \"Bad Block Marker Offset\""},
      {k16Small, {1, 15, 1, {}}, false, "Invalid setting for \"Bad Block Marker Offset\""},
      {k8Large, {{}, {}, {}, 63}, true, "Invalid setting for \"BB Mark position\""},
      {k16Large, {{}, {}, {}, 126}, true, "Invalid setting for \"BB Mark position\""},
  };
  for (const auto& c : cases) {
    Apply(c.s);
    SpecialBBMarkList list;
    BaseScheme& s = Scheme(c.g);
    const auto e = ErrorOf([&] {
      if (c.position)
        list.BuildPosition(s, "Caller");
      else
        list.BuildFromSettings(s, SpecialBBMarkList::LEN_SPARE_BYTES, "Caller");
    });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.file, "Caller");
    EXPECT_EQ(e.message, c.message);
    EXPECT_FALSE(list.Built());
  }
  EXPECT_EQ(api.liveAllocations(), 0u);
}

TEST_F(MarkTest, FixedLists) {
  struct Case {
    const char* what;
    SpecialBBMarkList::FIXED_E kind;
    Geometry g;
    u32 count;
    Marks marks;
  } cases[] = {
      {"generic 8-bit", SpecialBBMarkList::FIXED_GENERIC_MPF, k8Small, 9, {{0, 3}, {5, 3}, {6, 15}}},
      {"generic 16-bit", SpecialBBMarkList::FIXED_GENERIC_MPF, k16Small, 9,
       {{0, 1}, {5, 1}, {6, 15}}},
      {"Infinion 8-bit", SpecialBBMarkList::FIXED_INFINION_MPF, k8Large, 55,
       {{0, 3}, {52, 3}, {53, 3}, {54, 15}}},
      {"Infinion 16-bit", SpecialBBMarkList::FIXED_INFINION_MPF, k16Large, 55,
       {{0, 1}, {26, 1}, {27, 1}, {28, 15}}},
      {"NFC 8-bit", SpecialBBMarkList::FIXED_NFC_MPF, k8Large, 64, {{0, 3}, {53, 3}, {54, 15}}},
      {"NFC 16-bit", SpecialBBMarkList::FIXED_NFC_MPF, k16Small, 64, {{0, 1}, {5, 1}, {6, 15}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t host_before = api.liveAllocations();
    const size_t heap_before = ose::heap_live();
    {
      SpecialBBMarkList list;
      list.BuildFixed(Scheme(c.g), c.kind, "Caller");
      EXPECT_EQ(list.Count(), c.count);
      EXPECT_EQ(NonZero(list), c.marks);
      const bool module_heap = c.kind == SpecialBBMarkList::FIXED_NFC_MPF;
      EXPECT_EQ(api.liveAllocations(), host_before + (module_heap ? 0 : 1));
      EXPECT_EQ(ose::heap_live(), heap_before + (module_heap ? 1 : 0));
    }
    EXPECT_EQ(api.liveAllocations(), host_before);
    EXPECT_EQ(ose::heap_live(), heap_before);
  }
}

TEST_F(MarkTest, PositionBuilder) {
  struct Case {
    const char* what;
    Geometry g;
    std::optional<u32> position;
    Marks marks;
  } cases[] = {
      {"8-bit 512-byte page default", k8Small, {}, {{5, 3}, {63, 15}}},
      {"8-bit large page default", k8Large, {}, {{0, 3}, {63, 15}}},
      {"8-bit position 10", k8Large, 10, {{0, 3}, {10, 3}, {63, 15}}},
      {"8-bit last position", k8Small, 62, {{5, 3}, {62, 3}, {63, 15}}},
      {"16-bit position counts bytes", k16Small, 11, {{0, 1}, {5, 1}, {63, 15}}},
      {"16-bit last word", k16Large, 125, {{0, 1}, {62, 1}, {63, 15}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Apply({{}, {}, {}, c.position});
    SpecialBBMarkList list;
    list.BuildPosition(Scheme(c.g), "Caller");
    EXPECT_EQ(list.Count(), 64u);
    EXPECT_EQ(NonZero(list), c.marks);
  }
}

TEST_F(MarkTest, BuildersErrOnOtherBusWidths) {
  for (int builder = 0; builder < 3; ++builder) {
    SpecialBBMarkList list;
    BaseScheme& s = Scheme({32, 512, 16});
    const auto e = ErrorOf([&] {
      if (builder == 0) list.BuildFromSettings(s, SpecialBBMarkList::LEN_FIXED_64, "Caller");
      if (builder == 1) list.BuildFixed(s, SpecialBBMarkList::FIXED_NFC_MPF, "Caller");
      if (builder == 2) list.BuildPosition(s, "Caller");
    });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, "device data width specified niether 16 nor 8!?");
  }
}

TEST_F(MarkTest, ASecondBuildKeepsTheFirstList) {
  Apply({1, 7, {}, {}});
  SpecialBBMarkList list;
  BaseScheme& s = Scheme(k8Large);
  list.BuildFromSettings(s, SpecialBBMarkList::LEN_SPARE_BYTES, "Caller");
  u16* first = list.Codes();
  Apply({1, 9, {}, {}});
  list.BuildFromSettings(s, SpecialBBMarkList::LEN_FIXED_64, "Caller");
  list.BuildPosition(s, "Caller");
  EXPECT_EQ(list.Codes(), first);
  EXPECT_EQ(NonZero(list), (Marks{{0, 3}, {7, 3}, {63, 15}}));
}

TEST_F(MarkTest, AllocationFailureIsError553) {
  api.failMallocAt(1);
  SpecialBBMarkList list;
  const auto e = ErrorOf(
      [&] { list.BuildFromSettings(Scheme(k8Large), SpecialBBMarkList::LEN_SPARE_BYTES, "Caller"); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.message, "No Enough Memory!");
  EXPECT_FALSE(list.Built());
}

TEST_F(MarkTest, CompareMaskPerCode) {
  const std::pair<u16, u16> cases[] = {{1, 0x0000}, {2, 0x0000}, {3, 0xFF00}, {4, 0xFF00},
                                       {5, 0x00FF}, {6, 0x00FF}, {0, 0xFFFF}, {7, 0xFFFF}};
  for (const auto& [code, mask] : cases) EXPECT_EQ(SpecialBBMarkList::CompareMask(code), mask) << code;
}

}  // namespace
