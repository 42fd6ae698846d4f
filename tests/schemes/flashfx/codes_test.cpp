// The codes of the FlashFX schemes against their bit-by-bit definitions:
// known vectors, then random buffers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "reference.h"
#include "schemes/tables_filesystem/BBMgr_Datalight_v3.h"

namespace {

using ffxref::Bytes;

Bytes OneBit(u32 byte, u32 bit, u32 n = 512) {
  Bytes b(n, 0);
  b[byte] = static_cast<u8>(1u << bit);
  return b;
}

std::vector<Bytes> RandomBlocks(u32 n, u32 count, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> out(count, Bytes(n));
  for (Bytes& b : out)
    for (u8& v : b) v = static_cast<u8>(rng());
  return out;
}

TEST(FlashFxCodes, DclEccGenerateVectors) {
  struct Case {
    Bytes data;
    u32 code;
  };
  const Case cases[] = {
      {OneBit(0, 0), 0xAAAAAAAA},
      {OneBit(511, 7), 0xAA555555},
      {Bytes(512, 0x00), 0xFFFFFFFF},
      {Bytes(512, 0xFF), 0xFFFFFFFF},  // an even count of one bits
      {OneBit(1, 0), 0xAAAAAA6A},  // P3 set: pair 3 flips
  };
  for (const Case& c : cases) EXPECT_EQ(BBMgrDatalight_v3::DclEccGenerate(c.data.data(), 512), c.code);
}

TEST(FlashFxCodes, DclEccGenerateMatchesTheLineParities) {
  for (u32 n : {512u, 256u, 3u, 2048u}) {
    for (const Bytes& b : RandomBlocks(n, 40, n)) ASSERT_EQ(BBMgrDatalight_v3::DclEccGenerate(b.data(), n), ffxref::Dcl(b.data(), n)) << n;
  }
}

}  // namespace
