// BinaryGaloisField: its tables as the field class defines them, Multiply
// (shift-and-reduce) against the tables.
#include <gtest/gtest.h>

#include <random>

#include "BinaryGaloisField.h"

namespace {

TEST(BinaryGaloisField, TablesOfGf1024) {
  const BinaryGaloisField f(10, 0x409);
  EXPECT_EQ(f.Size(), 1024u);
  EXPECT_EQ(f.Alpha(), 2u);
  EXPECT_EQ(f.Degree(), 10u);
  struct Case {
    const char* what;
    u32 got, want;
  } cases[] = {
      {"exp 0", f.Exp(0), 1},           {"exp 9", f.Exp(9), 0x200},
      {"exp 10 = x^3 + 1", f.Exp(10), 0x009}, {"exp 1022", f.Exp(1022), 0x204},
      {"exp 1023 wraps to 1", f.Exp(1023), 1}, {"log 1", f.Log(1), 1023},
      {"log 0 filler", f.Log(0), 1},    {"log 2", f.Log(2), 1},
      {"index 777", f.Index(777), 777}, {"alpha^(1023 + 5)", f.AlphaFromIndex(1028), 0x020},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
  // alpha generates the field: every nonzero element once.
  std::vector<int> seen(1024, 0);
  for (u32 i = 0; i < 1023; ++i) ++seen[f.Exp(i)];
  EXPECT_EQ(seen[0], 0);
  for (u32 v = 1; v < 1024; ++v) ASSERT_EQ(seen[v], 1) << v;
  for (u32 v = 2; v < 1024; ++v) ASSERT_EQ(f.Exp(f.Log(v)), v) << v;
}

TEST(BinaryGaloisField, MultiplyEqualsTheLogarithmProduct) {
  std::mt19937 rng(9);
  for (const auto& field : {BinaryGaloisField(9, 0x211), BinaryGaloisField(10, 0x409),
                            BinaryGaloisField(13, 0x201B), BinaryGaloisField(15, 0x8003)}) {
    SCOPED_TRACE(testing::Message() << "poly " << field.Poly());
    for (int n = 0; n < 2000; ++n) {
      const u32 a = rng() % field.Size(), b = rng() % field.Size();
      const u32 want = a && b ? field.AlphaFromIndex(field.Log(a) + field.Log(b)) : 0;
      ASSERT_EQ(field.Multiply(a, b), want) << a << " * " << b;
      ASSERT_EQ(field.MulAlpha(a, field.Log(b ? b : 1)), b ? want : a);
    }
  }
  // Only the low 16 bits of the first operand take part.
  const BinaryGaloisField f(10, 0x409);
  EXPECT_EQ(f.Multiply(0x10003, 5), f.Multiply(3, 5));
}

TEST(BinaryGaloisField, OrderIsTheTopBitPosition) {
  const struct {
    u32 x;
    int want;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {0x409, 10}, {0x8000, 15}, {0x80000000u, 31}, {0xFFFFFFFFu, 31}};
  for (const auto& c : cases) EXPECT_EQ(BinaryGaloisField::Order(c.x), c.want) << c.x;
}

}  // namespace
